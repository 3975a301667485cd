#!/usr/bin/env bash
# Builds the PDF reader's fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time over the seed corpus. (The normal
# build runs the same target once over each seed file as part of the test suite.)
# Usage: fuzz/run-pdf-fuzz.sh [seconds, default 120] [jobs, default 1]
# Not part of ./test.sh. Crashing inputs are kept as build-fuzz/crash-*.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
jobs=${2:-1}

# clang and its libFuzzer runtime come from Debian; install them when missing.
runtime=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null | head -1 || true)
if ! command -v clang++ >/dev/null || [ -z "$runtime" ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y clang libclang-rt-dev || $sudo apt-get install -y clang libclang-rt-14-dev
fi

out=$root/build-fuzz
mkdir -p "$out/corpus"
# The target and the libraries under it, built with clang: the libraries with the fuzzer's
# coverage and the sanitizers, the target linked with libFuzzer (fuzz/CMakeLists.txt).
cmake -S "$root" -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$out/cmake" --target pdfparse_fuzz -j "${PELLARO6_JOBS:-4}" >/dev/null
cp "$out/cmake/bin/pdfparse_fuzz" "$out/pdfparse_fuzz"

cd "$out"
rm -f "$out"/fuzz*.log
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
./pdfparse_fuzz -max_total_time="$seconds" "${parallel[@]}" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus" "$root/fuzz/corpus/pdfparse" > "$out/fuzz.log" 2>&1 || true
grep -a -h -E '^Done|ERROR|SUMMARY' "$out/fuzz.log" || true
executions=0
logs=("$out/fuzz.log")
[ "$jobs" -gt 1 ] && logs=("$out"/fuzz-*.log)  # the workers' own logs; fuzz.log repeats them
for log in "${logs[@]}"; do
  n=$(grep -a 'stat::number_of_executed_units' "$log" | tail -1 | awk '{print $2}')
  executions=$((executions + ${n:-0}))
done
echo "executions: $executions"
echo "crashes:    $(ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-* 2>/dev/null | wc -l)"
