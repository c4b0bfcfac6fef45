#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs each fuzz target for a bounded time (fuzz/run.sh), builds
# and checks the Debian package (scripts/check-package.sh), then every test. Fails when any
# part fails; all always run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${OCR_PACKAGES[@]}" \
    "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSORVANE_TESTS=ON -DSORVANE_SANITIZE=ON
cmake --build build-test -j"$(nproc)"
# Fuzzing first, so that the test runner's summary closes the output.
status=0
bash fuzz/run.sh || status=1
bash scripts/check-package.sh || status=1
(cd build-test && ctest --output-on-failure) || status=1
exit "$status"
