#!/usr/bin/env bash
# Builds and runs every test: a Release build (gcc) and a Debug build with
# AddressSanitizer + UndefinedBehaviorSanitizer (clang), which also builds the
# libFuzzer targets and runs each of them for a short while.
#   ./test.sh            both builds, all tests, all fuzzers
#   ./test.sh release    only the Release build and its tests
#   ./test.sh asan       only the sanitizer build, its tests and the fuzzers
# TS_FUZZ_SECONDS (default 20) sets each fuzzer's run time.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)
what=${1:-all}
fuzz_seconds=${TS_FUZZ_SECONDS:-20}
summary=()
# sources must be formatted as .clang-format says (scripts/format.sh rewrites them)
scripts/format.sh --check
summary+=("format: clean")
# no test may need a display: Qt parts draw offscreen, SDL sound goes nowhere
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy

run_ctest() {
  local dir=$1
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --no-tests=error
}

if [ "$what" = all ] || [ "$what" = release ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTS_WERROR=ON
  cmake --build build/release -j"$jobs"
  run_ctest build/release
  summary+=("release: passed")
fi

if [ "$what" = all ] || [ "$what" = asan ]; then
  CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DTS_SANITIZE=ON -DTS_FUZZ=ON -DTS_WERROR=ON -DTS_BENCH=OFF
  cmake --build build/asan -j"$jobs"
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  run_ctest build/asan
  summary+=("asan: passed")

  # Each fuzzer runs from its seed corpus (fuzz/<folder>/corpus/<target>) for a bounded time.
  fuzzers=()
  if [ -d build/asan/fuzzers ]; then
    mapfile -t fuzzers < <(find build/asan/fuzzers -maxdepth 1 -type f -executable | sort)
  fi
  if [ ${#fuzzers[@]} -gt 0 ]; then
    rm -rf build/asan/fuzz-work && mkdir -p build/asan/fuzz-work
    printf '%s\n' "${fuzzers[@]}" | xargs -P "$jobs" -I{} bash -c '
      f={}; name=$(basename "$f"); work=build/asan/fuzz-work/$name
      mkdir -p "$work/corpus"
      seeds=$(find fuzz -type d -path "*/corpus/$name" | head -n 1)
      [ -n "$seeds" ] && cp -r "$seeds"/. "$work/corpus/"
      if "$f" -max_total_time='"$fuzz_seconds"' -timeout=20 -rss_limit_mb=3072 \
           -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
        echo "fuzz $name: ok"
      else
        echo "fuzz $name: FAILED"; tail -n 60 "$work/log"; exit 255
      fi'
    summary+=("fuzz: ${#fuzzers[@]} targets passed")
  fi
fi

printf '%s\n' "${summary[@]}"
