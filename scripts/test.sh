#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the whole suite in the normal build and
# under AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer. Any failure or sanitizer finding fails the run.
#   TAMBERLO_TEST_CONFIGS="release asan tsan"   the configurations to run (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh

jobs=$(nproc)
configs=${TAMBERLO_TEST_CONFIGS:-"release asan tsan"}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizers/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

run_config() {
    local name=$1 dir=$2 sanitizer=$3 label=$4 target=$5
    echo "=== $name build ==="
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBERLO_SANITIZER="$sanitizer"
    cmake --build "$dir" -j "$jobs" --target "$target"
    echo "=== $name tests ==="
    (cd "$dir" && ctest --output-on-failure -L "$label" -j "$jobs")
}

for config in $configs; do
    case $config in
        release) run_config "Release" build "" all all ;;
        asan)    run_config "ASan+UBSan" build-asan address all all ;;
        tsan)    run_config "TSan" build-tsan thread threads tamberlo_test_programs ;;
        *) echo "unknown configuration: $config" >&2; exit 2 ;;
    esac
done
