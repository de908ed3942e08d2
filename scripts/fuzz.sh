#!/usr/bin/env bash
# Builds the decoder's libFuzzer target with clang into build/fuzz and runs it for a bounded
# time (FUZZ_SECONDS, default 60). Fails on a crash, a hang, a leak or a sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/fuzz"
seconds=${FUZZ_SECONDS:-60}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
mkdir -p "$out"

sources=("$root"/src/json/*.cpp "$root"/src/records/*.cpp "$root/src/util/numfmt.cpp"
         "$root/fuzz/records_decode_fuzz.cpp")
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" "${sources[@]}" -o "$out/fuzz_records_decode"

# A fresh working corpus each run, seeded from the committed one, so runs do not depend on
# what an earlier run left behind.
corpus="$out/corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
cp "$root"/fuzz/corpus/* "$corpus/"

# The progress lines go to a log; its end (the report, on a failure) is shown either way.
cd "$out"
status=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  "$out/fuzz_records_decode" "$corpus" \
    -dict="$root/fuzz/records.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/" >"$out/fuzz.log" 2>&1 || status=$?
if ((status)); then
  tail -n 80 "$out/fuzz.log"
  echo "fuzzing the decoder failed (status $status); the input is in $out/" >&2
  exit "$status"
fi
grep -E '^Done|^stat::' "$out/fuzz.log"
