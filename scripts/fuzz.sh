#!/bin/sh
# make fuzz: runs each fuzz target for SECONDS over its seed corpus
# (fuzz/corpus/NAME, never written to) and what earlier runs found
# (BUILD_DIR/fuzz-corpus/NAME), then prints its executions and pace.
# A finding stops the run: its input is kept in BUILD_DIR/fuzz-findings/.
#   scripts/fuzz.sh BUILD_DIR SECONDS [NAME...]   (NAME: json-tree, url, ...)
# Extra libFuzzer flags may come in FUZZ_FLAGS.
set -eu

BUILD_DIR=$1
SECONDS_EACH=$2
shift 2
NAMES=${*:-$(ls fuzz/corpus)}

mkdir -p "$BUILD_DIR/fuzz-findings" "$BUILD_DIR/fuzz-logs"
for name in $NAMES; do
    target="$BUILD_DIR/fuzz/fuzz-$name"
    work="$BUILD_DIR/fuzz-corpus/$name"
    log="$BUILD_DIR/fuzz-logs/$name.log"
    mkdir -p "$work"
    flags="-max_len=4096"
    case $name in
        json-tree|share-page|script-literal) flags="$flags -dict=fuzz/json.dict" ;;
        # The builder holds each child's binary form, copied whole at every
        # level, so these cost size times depth: shorter inputs keep them
        # quick and still nest past the codec's depth limit.
        json-codec) flags="-max_len=1100 -dict=fuzz/json.dict" ;;
        json-builder) flags="-max_len=1100" ;;
    esac
    # The pace per CPU second as well: on a shared machine the wall-clock
    # pace says more about the neighbours than about the target.
    # shellcheck disable=SC2086
    if ! /usr/bin/time -f "%U %S" -o "$log.cpu" "$target" $flags \
        -max_total_time="$SECONDS_EACH" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$BUILD_DIR/fuzz-findings/$name-" ${FUZZ_FLAGS:-} \
        "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz-$name: FAILED (log: $log)"
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    pace=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cpu=$(tail -n 1 "$log.cpu" | awk -v runs="$runs" '{ t = $1 + $2; printf "%d", (t > 0 ? runs / t : 0) }')
    echo "fuzz-$name: $runs executions, $pace per second, $cpu per CPU second"
done
