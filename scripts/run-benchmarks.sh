#!/usr/bin/env bash
# Runs every benchmark of bench/ in turn; each prints its own figures and ratios.
set -euo pipefail
build=${1:-build}
for bench in "$build"/bench/*; do
  [[ -x "$bench" && -f "$bench" ]] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
