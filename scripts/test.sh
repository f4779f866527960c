#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the whole suite in the normal build and
# under AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer. Any failure or sanitizer finding fails the run. The sanitizer builds make only
# the programs their tests run; the normal build makes everything.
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
    shift 5
    echo "=== $name build ==="
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBERLO_SANITIZER="$sanitizer" "$@"
    cmake --build "$dir" -j "$jobs" --target "$target"
    echo "=== $name tests ==="
    (cd "$dir" && ctest --output-on-failure -L "$label" -j "$jobs")
}

# The address build compiles JUCE as the normal build does: after a normal build it takes that
# library instead of compiling its own.
juce_from_release=(-DTAMBERLO_JUCE_LIBRARY=)

for config in $configs; do
    case $config in
        release)
            run_config "Release" build "" all all
            juce_from_release=(-DTAMBERLO_JUCE_LIBRARY="$root/build/libtamberlo_juce.a") ;;
        asan)    run_config "ASan+UBSan" build-asan address all tamberlo_suite "${juce_from_release[@]}" ;;
        tsan)    run_config "TSan" build-tsan thread threads tamberlo_test_programs ;;
        *) echo "unknown configuration: $config" >&2; exit 2 ;;
    esac
done
