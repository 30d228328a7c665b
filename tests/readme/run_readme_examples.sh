#!/usr/bin/env bash
# Runs the command examples of the README's "From scripts" section, in order,
# in an empty folder, so that the README cannot drift from the program.
# usage: run_readme_examples.sh README BUILD_DIR
set -euo pipefail
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build" "$work/build"
cd "$work"

# The indented lines of the section are its commands; "# ..." ends a comment.
mapfile -t commands < <(awk '
  /^## / { inside = ($0 == "## From scripts") ; next }
  inside && /^    [^ ]/ { sub(/^    /, ""); sub(/[ ]+# .*$/, ""); print }
' "$readme")
if ((${#commands[@]} == 0)); then
  echo "no examples found in $readme" >&2
  exit 1
fi
for cmd in "${commands[@]}"; do
  echo "\$ $cmd"
  if ! bash -c "$cmd" >"$work/out.txt" 2>&1; then
    cat "$work/out.txt"
    echo "FAILED: $cmd" >&2
    exit 1
  fi
  head -c 400 "$work/out.txt"; echo
done
echo "${#commands[@]} examples ran"
