#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time: 30 s by default, or the seconds given as the first
# argument. The build folder is fuzz/out, or $SORVANE_FUZZ_BUILD. Runs grow a copy of the
# committed corpus inside the build folder, never fuzz/corpus itself. Fails when any target
# finds a crash, a leak, undefined behaviour or a time-out; the input is kept in
# <build>/artifacts for a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${SORVANE_FUZZ_BUILD:-fuzz/out}
targets=(reapi_answer txapi_answer ocr_token ocr_recognition settings_ini passage_plan source_text
         docx_part)

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
mkdir -p "$build/artifacts"

found=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    cp fuzz/corpus/"$target"/* "$corpus"/
    dict=fuzz/json.dict
    [[ $target == settings_ini ]] && dict=fuzz/ini.dict
    [[ $target == passage_plan || $target == source_text ]] && dict=fuzz/passage.dict
    [[ $target == docx_part ]] && dict=fuzz/docx.dict
    log="$build/$target.log"
    if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -dict="$dict" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$corpus" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no finding"
    else
        echo "fuzz $target: FOUND A FAULT; the end of $log:"
        tail -n 60 "$log"
        found+=("$target")
    fi
done

if ((${#found[@]})); then
    echo "fuzzing found faults in: ${found[*]}"
    exit 1
fi
