#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks in Release mode and prints the table of
# the program's figures beside their floors, all measured in this one run. Arguments go to
# the benchmark program: --runs N sets the number of measured starts of each entry (default 31,
# at least 15); --recognition-only prints the offline recognition rows alone;
# --second-recognition-only the row of a second recognition with the engine kept;
# --comparison-only the copied-run comparison rows alone; --requests-only rows 7 to 7d alone
# (the long passage and the requests in flight); --pdf-only the text of a PDF alone;
# --command-line-only row 13 alone; --documents-only row 14 alone (a .docx chapter opened and
# saved); and --check-only the rows of the check against the sources alone.
# BENCH_BUILD_DIR names the build folder (default: build-bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# The recognition rows draw their pages in Noto Sans CJK and compare with the tesseract command.
# Row 15 compares with pdftotext.
install_missing "${BUILD_PACKAGES[@]}" "${OCR_PACKAGES[@]}" "${TEST_PACKAGES[@]}" tesseract-ocr \
    "${BENCH_PACKAGES[@]}"
build="${BENCH_BUILD_DIR:-build-bench}"
echo "Building the benchmarks in Release mode in $build/ ..." >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSORVANE_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target sorvane_bench >/dev/null
exec "$build/bench/sorvane_bench" "$@"
