#!/bin/sh
# Runs one fuzz target: writes its seed corpus into WORK/seeds, then fuzzes
# with the target's options (fuzz_NAME.options beside the program) and any
# libFuzzer options given, keeping new inputs in WORK/corpus and findings in
# WORK/findings. Prints one line: the executions and the coverage reached,
# or the end of the log when the run found something.
#   run_fuzz.sh [--fresh] PROGRAM WORK [libFuzzer options...]
# --fresh empties WORK/corpus first (fuzz-smoke: the same runs every time).
# A long run: run_fuzz.sh build/fuzz/fuzz/fuzz_patch /tmp/patch -max_total_time=600
set -eu
fresh=0
if [ "$1" = "--fresh" ]; then fresh=1; shift; fi
program=$1
work=$2
shift 2
name=$(basename "$program")
options=$(cat "$program.options" 2>/dev/null || true)
[ "$fresh" = 1 ] && rm -rf "$work/corpus"
rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
if ! "$program" --seeds="$work/seeds" >"$work/log" 2>&1; then
  cat "$work/log"
  echo "$name: the seed corpus could not be written" >&2
  exit 1
fi
# The readers' own messages (toasts, log lines) go nowhere: close_fd_mask=2
# keeps libFuzzer's and the sanitizers' reports.
# shellcheck disable=SC2086
if ! "$program" $options -close_fd_mask=2 -timeout=10 -print_final_stats=1 -artifact_prefix="$work/findings/" \
    "$@" "$work/corpus" "$work/seeds" >"$work/log" 2>&1; then
  tail -n 40 "$work/log"
  echo "$name: FINDING; input and log in $work/findings/ and $work/log" >&2
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
last=$(grep -E '^#[0-9]+' "$work/log" | tail -n 1 | sed 's/^#[0-9]* *[A-Z]* *//; s/ *exec\/s.*//')
echo "$name: $runs executions, no finding ($last)"
