#!/usr/bin/env bash
# Builds the Debian package of Ondrel: installs what building and packing
# need, builds a release of the programs (no tests) into ./build-package (or
# $ONDREL_BUILD_DIR) and runs CPack there. Runtime dependencies are computed by
# dpkg-shlibdeps. The last line printed is the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREL_BUILD_DIR:-$root/build-package}
"$root/tools/install-deps.sh" --run
if ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "Installing: dpkg-dev"
  $SUDO apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
fi
ONDREL_BUILD_DIR="$build" ONDREL_CMAKE_ARGS="-DONDREL_BUILD_TESTS=OFF -DONDREL_BUILD_BENCH=OFF ${ONDREL_CMAKE_ARGS:-}" \
  "$root/tools/build.sh" >&2
(cd "$build" && cpack -G DEB >&2)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
package="$build/ondrel_${version}_${arch}.deb"
[[ -f $package ]] || { echo "package.sh: cpack wrote no $package" >&2; exit 1; }
echo "$package"
