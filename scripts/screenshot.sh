#!/usr/bin/env bash
# Remakes docs/window.png: the window after a rewrite, offscreen, against a local fake of the
# translation service (tools/screenshot.cpp). Uses the test build (build-test/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${BUILD_PACKAGES[@]}" libcpp-httplib-dev libssl-dev fonts-wqy-microhei
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DSORVANE_TESTS=ON -DSORVANE_SANITIZE=ON >/dev/null
cmake --build build-test -j"$(nproc)" --target screenshot
mkdir -p docs
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 NO_PROXY=127.0.0.1 \
    build-test/tools/screenshot docs/window.png
