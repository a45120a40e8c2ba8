#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a plain build, an
# address+undefined sanitizer build, and a thread sanitizer build for the tests
# that cross threads (label "threads"). Tests labelled "slow" (several passes
# over gigabytes) run in the plain build only.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS="${JOBS:-2}"

run_build() {  # dir, ctest args, cmake args...
  local dir="$1"; shift
  local ctest_args="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" $ctest_args)
}

run_build build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_build build-asan "-LE slow" -DCMAKE_BUILD_TYPE=Debug -DPELLORIN_SANITIZE=address,undefined
if [ "${PELLORIN_SKIP_TSAN:-0}" != "1" ]; then
  run_build build-tsan "-L threads" -DCMAKE_BUILD_TYPE=Debug -DPELLORIN_SANITIZE=thread
fi
