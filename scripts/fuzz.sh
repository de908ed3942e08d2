#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz (fuzz/CMakeLists.txt: every parser of
# outside input, with AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a
# bounded time (FUZZ_SECONDS, default 15), several at once (FUZZ_JOBS, default half the cores).
# FUZZ_TARGETS names a subset. Fails on a crash, a hang, a leak or a sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/fuzz"
seconds=${FUZZ_SECONDS:-15}
cores=$(nproc 2>/dev/null || echo 2)
jobs=${FUZZ_JOBS:-$(( cores > 3 ? cores / 2 : 1 ))}
# clang 16 at least: the sources use std::source_location, which clang 14 cannot give with
# libstdc++.
cxx=${FUZZ_CXX:-$(command -v clang++-16 || command -v clang++)}

cmake -S "$root/fuzz" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" >/dev/null
cmake --build "$out" -j "$cores"

targets=(${FUZZ_TARGETS:-records_decode image_png image_jpeg image_gif image_webp image_tiff image_bmp image_ico
         svg_embedded svg_logo font preset invoke_body base64})

# The seeds: the tests' own small files (written by the image suite when it was built), the
# committed corpus, and a few small font files of the system.
seeds="$out/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
if [[ -x "$root/build/test/test_image" ]]; then
  PAGEMINT_FUZZ_SEEDS="$seeds" "$root/build/test/test_image" --gtest_filter='FuzzSeeds.*' >/dev/null
else
  echo "build/test/test_image is not built: the targets start from the committed corpus only" >&2
fi
for dir in "$root"/fuzz/corpus/*/; do
  mkdir -p "$seeds/$(basename "$dir")"
  cp "$dir"* "$seeds/$(basename "$dir")/"
done
mkdir -p "$seeds/font"
find /usr/share/fonts -name '*.ttf' -size -48k 2>/dev/null | sort | head -n 4 | xargs -r cp -t "$seeds/font"

# Memory and time per input as the application bounds them: a decode may take 512 MiB and the
# decode budget holds 1 GiB, so 2 GiB of resident memory (with the sanitizers' own) is a fault;
# an input that takes longer than 30 s is a hang.
run() {
  local name=$1 corpus="$out/corpus/$1" len=65536 extra=()
  rm -rf "$corpus" "$out/$name.status"
  mkdir -p "$corpus"
  [[ -d "$seeds/$name" ]] && cp "$seeds/$name"/* "$corpus/"
  [[ $name == font ]] && len=262144
  [[ $name == records_decode ]] && extra=(-dict="$root/fuzz/records.dict")
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/fuzz/lsan.supp":print_suppressions=0 \
    "$out/fuzz_$name" "$corpus" "${extra[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -max_len="$len" -print_final_stats=1 -artifact_prefix="$out/$name-" >"$out/$name.log" 2>&1
}

failed=()
for name in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  (status=0; run "$name" || status=$?; echo "$status" >"$out/$name.status") &
done
wait
for name in "${targets[@]}"; do
  [[ $(cat "$out/$name.status" 2>/dev/null) == 0 ]] || failed+=("$name")
done

for name in "${targets[@]}"; do
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$out/$name.log" | grep -oE '[0-9]+$' || echo '?')
  cov=$(grep -oE 'cov: [0-9]+' "$out/$name.log" | tail -n 1 | grep -oE '[0-9]+$' || echo '?')
  echo "fuzz_$name: $runs inputs in ${seconds} s, coverage $cov"
done
if ((${#failed[@]})); then
  for name in "${failed[@]}"; do
    echo "== fuzz_$name" >&2
    tail -n 60 "$out/$name.log" >&2
  done
  echo "fuzzing failed for: ${failed[*]}; the inputs are in $out/" >&2
  exit 1
fi
