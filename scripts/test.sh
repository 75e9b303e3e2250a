#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test suite; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows

echo "== page: install, build, unit and browser tests"
scripts/page-deps.sh
scripts/npm.sh run build
scripts/npm.sh test

echo "== include directions"
scripts/check-includes.sh

echo "== build"
scripts/build.sh build/release

echo "== unit tests"
ctest --test-dir build/release -L unit --output-on-failure -j "$(nproc)" --timeout 300

# One X server, one clipboard, one focus: the desktop tests run one at a time.
echo "== adapter and end-to-end tests (Xvfb, D-Bus, keyring)"
scripts/with-session.sh ctest --test-dir build/release -L 'adapter|e2e' --output-on-failure -j 1 --timeout 300

scripts/test-windows.sh

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/build.sh build/asan -DQV_SANITIZE='address;undefined' -DQV_BUILD_APP=OFF -DQV_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L unit --output-on-failure -j "$(nproc)"

echo "== unit tests under ThreadSanitizer"
scripts/build.sh build/tsan -DQV_SANITIZE=thread -DQV_BUILD_APP=OFF -DQV_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -L unit --output-on-failure -j "$(nproc)"

echo "all test suites passed"
