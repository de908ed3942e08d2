#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pagemint::context {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers ("beta", "1"); empty for a release
  std::vector<std::string> build;  // build-metadata identifiers; ignored by precedence

  // Parses the strict form: numbers without leading zeros, non-empty dot-separated identifiers
  // of [0-9A-Za-z-], numeric pre-release identifiers without leading zeros. No "v" prefix, no
  // blanks. Fails with "Failed to parse version `{}`: {}".
  static Result<SemVer> parse(std::string_view text);

  // "0.5.0-beta.1", "1.2.3+build.5".
  std::string to_string() const;

  // The pre-release text ("beta.1"), empty for a release.
  std::string pre_release() const;
  // The build-metadata text, empty when there is none.
  std::string build_metadata() const;

  // Precedence: major, minor, patch numerically; a pre-release is lower than its release;
  // pre-release identifiers compare left to right, numeric ones numerically, alphanumeric ones
  // in byte order, numeric below alphanumeric, a shorter list lower when all before are equal.
  // Build metadata plays no part, so 1.0.0+a and 1.0.0+b are equivalent.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace pagemint::context
