#!/usr/bin/env bash
# Runs clang-tidy-14 (checks in .clang-tidy) on the C++ files changed against
# BASE (default: where this branch left main), committed or not, with the
# compile commands of a configured build (build/, or $ONDREL_BUILD_DIR). A
# changed header is checked through the .cpp file of the same name.
# Exits non-zero when clang-tidy reports anything.
#   tools/tidy.sh [BASE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREL_BUILD_DIR:-$root/build}
cd "$root"
base=${1:-$(git merge-base HEAD main 2>/dev/null || echo HEAD)}
db=$build/compile_commands.json
if [[ ! -f "$db" ]]; then
  echo "no $db: configure a build first (tools/build.sh)" >&2
  exit 2
fi
command -v clang-tidy-14 >/dev/null || { echo "clang-tidy-14 is missing (apt-get install clang-tidy-14)" >&2; exit 2; }

mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h')
# One compile command per changed file (a file built into several programs
# is checked once), in a compile database of their own.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%s\n' "${changed[@]}" | python3 -c '
import json, os, re, sys
root, db, out = sys.argv[1:4]
wanted = set()
for line in sys.stdin:
    f = line.strip()
    if f:
        wanted.add(os.path.join(root, f[:-2] + ".cpp" if f.endswith(".h") else f))
seen, keep = set(), []
for e in json.load(open(db)):
    path = os.path.normpath(os.path.join(e["directory"], e["file"]))
    if path in wanted and path not in seen:
        seen.add(path)
        # The precompiled headers are made by GCC: clang reads the headers themselves.
        e["command"] = re.sub(r" -Winvalid-pch| -include \S*cmake_pch\.hxx", "", e["command"])
        keep.append(e)
json.dump(keep, open(os.path.join(out, "compile_commands.json"), "w"))
print("\n".join(sorted(seen)))
' "$root" "$db" "$tmp" >"$tmp/files"
mapfile -t files <"$tmp/files"
if ((${#files[@]} == 0)) || [[ -z "${files[0]}" ]]; then
  echo "tidy: no compiled C++ file changed against $base"
  exit 0
fi
echo "tidy: ${#files[@]} file(s) changed against $base"
# GCC's own warning options in the compile commands mean nothing to clang.
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy-14 -p "$tmp" --quiet --extra-arg=-Wno-unknown-warning-option \
    2> >(grep -vE ' warnings?( and [0-9]+ errors?)? generated\.$' >&2)
echo "tidy: clean"
