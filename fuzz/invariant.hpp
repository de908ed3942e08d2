#pragma once
// A target's own check that failed: libFuzzer keeps the input that made it abort.

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}
