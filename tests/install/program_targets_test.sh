#!/usr/bin/env bash
# Building a program's target builds the workers it starts: `cmake --build build --target framefit`
# gives a window that can analyse and measure. Read from make's dry run (-n, every step as if out
# of date: -B), which builds nothing; the Makefile generator only.
# Usage: program_targets_test.sh BUILD_DIR
set -euo pipefail

build=$1
[ -f "$build/Makefile" ] || { echo "skipped: not a Makefile build"; exit 77; }
failures=0
for program in framefit framefit-cli; do
  # make's own status says nothing here: a dry run stops where it would link what it did not make.
  steps=$(make -C "$build" -nB "$program" 2>&1 || true)
  for worker in framefit-worker framefit-measure-worker; do
    if ! grep -q "libexec/framefit/$worker\b" <<<"$steps"; then
      echo "FAIL: building $program does not build $worker" >&2
      failures=$((failures + 1))
    fi
  done
done
[ $failures -eq 0 ] && echo "ok: each program's target builds both workers"
exit $((failures > 0))
