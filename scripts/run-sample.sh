#!/usr/bin/env bash
# Converts the bundled sample AVI to a DVD program stream and says where it went.
set -euo pipefail
build=${1:-build}
converter="$build/bin/quorlane-convert"
sample=samples/sample.avi
output="$build/sample-dvd.mpg"

if [[ ! -x "$converter" ]]; then
  echo "The command-line converter is not part of this build yet ($converter)." >&2
  exit 1
fi
if [[ ! -f "$sample" ]]; then
  echo "The bundled sample $sample is missing." >&2
  exit 1
fi
"$converter" -t dvd -o "$output" "$sample"
echo "Wrote $output"
