#!/usr/bin/env bash
# Builds the Debian package from a build tree with cpack, unpacks it with
# `dpkg -x` into a scratch root (no installation into the system, no root
# rights needed) and checks it there: the control fields and computed
# dependencies, the file list, both programs run from the unpacked copy
# (ondrel-cli --version and a generate; ondrel --version without a display),
# the desktop entry (desktop-file-validate), the manual pages (man -l with
# warnings on), the bash completion, lintian when it is installed, and that
# apt could install it here (a simulation).
# usage: package_test.sh BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
source=$(cd "$3" && pwd)

for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (dpkg-dev)"; exit 77; }
done
for tool in desktop-file-validate man; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing (tools/install-deps.sh installs it)"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

echo "== cpack -G DEB"
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log"
  echo "FAIL: cpack"
  exit 1
}
deb="$scratch/out/ondrel_${version}_$(dpkg --print-architecture).deb"
[[ -f $deb ]] || { ls -l "$scratch/out"; echo "FAIL: no $deb"; exit 1; }

echo "== control fields"
[[ $(dpkg-deb -f "$deb" Package) == ondrel ]] || fail "Package is $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version is $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Computed by dpkg-shlibdeps from what the programs link, plus the fonts.
names=$(sed 's/ *([^)]*)//g' <<<"$depends" | tr ',' '\n' | sed 's/^ *//; s/ *$//')
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libhdf5-103-1 libmatio11 zlib1g libzstd1 \
  libsnappy1v5 liblz4-1 libbrotli1 libdeflate0 fonts-dejavu-core fonts-liberation2; do
  grep -qFx "$dep" <<<"$names" || fail "Depends lacks $dep"
done

echo "== file list"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' | grep -v '/$' | sort >"$scratch/files"
for f in usr/bin/ondrel usr/bin/ondrel-cli usr/share/applications/ondrel.desktop \
  usr/share/icons/hicolor/256x256/apps/ondrel.png usr/share/man/man1/ondrel.1.gz usr/share/man/man1/ondrel-cli.1.gz \
  usr/share/bash-completion/completions/ondrel-cli usr/share/doc/ondrel/copyright usr/share/doc/ondrel/changelog.gz \
  usr/share/ondrel/Ondrel.png usr/share/ondrel/ack.jpg usr/share/ondrel/Author.txt usr/share/ondrel/sin-wave.png \
  usr/share/ondrel/help/index.html usr/share/ondrel/help/images/wave-sine.png; do
  grep -qx "$f" "$scratch/files" || fail "the package lacks $f"
done
# Everything lies in bin/ or share/: nothing flat in the prefix.
stray=$(grep -vE '^usr/(bin|share)/' "$scratch/files" || true)
[[ -z $stray ]] || fail "files outside usr/bin and usr/share: $stray"
# Every resource of the tree, in share/ondrel (the manual's pictures are this build's).
while IFS= read -r f; do
  grep -qx "usr/share/ondrel/$f" "$scratch/files" || fail "the package lacks usr/share/ondrel/$f"
done < <(cd "$source/resources" && find . -type f ! -path './help/images/*' | sed 's|^\./||')
grep -qi 'MIT License' <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/ondrel/copyright) ||
  fail "the copyright file lacks the licence"

echo "== unpacked with dpkg -x"
root="$scratch/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
out=$("$bin/ondrel-cli" --version) || fail "ondrel-cli --version failed"
[[ $out == "ondrel-cli (Ondrel) $version" ]] || fail "ondrel-cli --version says '$out'"
# Qt would fail on the X11 platform without a display: --version must not start it.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$bin/ondrel" --version) || fail "ondrel --version failed"
[[ $out == "ondrel (Ondrel) $version" ]] || fail "ondrel --version says '$out'"
env -u DISPLAY QT_QPA_PLATFORM=xcb "$bin/ondrel" --help | grep -q '^Usage: ondrel' || fail "ondrel --help"
written=$("$bin/ondrel-cli" generate sine --dest "$scratch/signals/" --format parquet --n 512 --frequency 440 | tail -n 1)
[[ -f $written ]] || fail "generate wrote no file ($written)"
"$bin/ondrel-cli" summary "$written" | grep -q 512 || fail "summary of the generated file"

echo "== desktop entry"
desktop-file-validate "$root/usr/share/applications/ondrel.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=ondrel' "$root/usr/share/applications/ondrel.desktop" || fail "Exec line"
grep -qx 'Icon=ondrel' "$root/usr/share/applications/ondrel.desktop" || fail "Icon line"

echo "== manual pages"
for page in ondrel ondrel-cli; do
  file="$root/usr/share/man/man1/$page.1.gz"
  text=$(MANWIDTH=100 man --warnings -l "$file" 2>"$scratch/man.err") || fail "man -l $page"
  [[ ! -s $scratch/man.err ]] && echo "$page(1): no warnings" || { cat "$scratch/man.err"; fail "warnings in $page(1)"; }
  grep -q "$version" <<<"$text" || fail "$page(1) lacks the version $version"
  grep -q 'SYNOPSIS' <<<"$text" || fail "$page(1) lacks a synopsis"
done
man -l "$root/usr/share/man/man1/ondrel-cli.1.gz" 2>/dev/null | grep -q 'exponentially_damped_discrete_sinusoid' ||
  fail "ondrel-cli(1) lacks the waveform keys"
man -l "$root/usr/share/man/man1/ondrel.1.gz" 2>/dev/null | grep -q 'XDG_CONFIG_HOME' ||
  fail "ondrel(1) does not say where the settings are"

echo "== bash completion"
complete_line() {
  # shellcheck disable=SC1091
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _ondrel_cli; echo "${COMPREPLY[*]}"' \
    _ "$root/usr/share/bash-completion/completions/ondrel-cli" "$@"
}
check_completion() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  [[ " $got " == *" $want "* ]] || fail "completion of '$*' gives '$got', not $want"
}
check_completion merge ondrel-cli me
check_completion --version ondrel-cli --v
check_completion sine ondrel-cli generate si
check_completion exponentially_damped_discrete_sinusoid ondrel-cli generate expo
check_completion --sine-frequency ondrel-cli generate sine --sine
check_completion --seed ondrel-cli generate gaussian --se
check_completion Parquet ondrel-cli generate sine --format P
check_completion fixed_point ondrel-cli generate sine --type fi
check_completion wav ondrel-cli convert a.h5 --to w
check_completion --skip-invalid ondrel-cli convert a.h5 --sk
check_completion exit-codes ondrel-cli help exi
check_completion --snr ondrel-cli generate sine --sn
[[ -z $(complete_line ondrel-cli generate sine --points) ]] || fail "sine takes no --points"

if command -v lintian >/dev/null 2>&1; then
  echo "== lintian"
  lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" || fail "lintian reports errors"
else
  echo "== lintian is not installed: not run"
fi

if command -v apt-get >/dev/null 2>&1; then
  echo "== apt-get install --simulate"
  apt-get install --simulate -qq "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt could not install it"; }
fi

if ((failures)); then
  echo "$failures checks failed"
  exit 1
fi
echo "package $(basename "$deb") passed"
