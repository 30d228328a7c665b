#!/usr/bin/env bash
# Installs the Debian packages Ondrel needs: with --run only what building and
# running the program takes; without it also everything the tests, the
# independent readers of the interop tests and the benchmarks use.
# Idempotent and quiet when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl-dev libxkbcommon-dev
  # Play: Qt Multimedia's QAudioSink; libqt6multimedia6 (pulled in) talks to
  # PulseAudio itself through libpulse0, so no separate backend plugin is needed.
  qt6-multimedia-dev
  libhdf5-dev libmatio-dev libcli11-dev libkissfft-dev libmuparser-dev
  libsnappy-dev libzstd-dev zlib1g-dev libdeflate-dev liblz4-dev libbrotli-dev
  fonts-dejavu-core fonts-liberation2
  help2man
)
if [[ "${1:-}" != "--run" ]]; then
  packages+=(
    clang-14 libclang-rt-14-dev clang-tidy-14 hdf5-tools
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-numpy python3-scipy python3-h5py python3-pandas
    octave xvfb xauth x11-utils imagemagick python3-pyatspi xdotool openbox qt6-base-private-dev
    nodejs npm
    dpkg-dev fakeroot desktop-file-utils man-db groff-base
    pulseaudio pulseaudio-utils
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# node/npm may come from outside Debian on some images; accept any working pair.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
