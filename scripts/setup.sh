#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every Debian package Sowilak needs to build, run, test and
# package itself. Safe to run again: apt-get skips what is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev libgl-dev qt6-translations-l10n
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libpixman-1-dev libdeflate-dev
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core
  icoutils imagemagick libjpeg-turbo-progs libpng-tools
  desktop-file-utils appstream dpkg-dev file groff-base librsvg2-bin
  hyperfine time ccache libspng-dev icoextract linux-perf
  nlohmann-json3-dev nettle-dev python3-jsonschema libmsi-dev libglib2.0-dev msitools wixl
  bubblewrap binutils-mingw-w64-x86-64 xclip lintian rpm rpmlint
  tumbler dbus devscripts libglib2.0-bin shared-mime-info
  libxcursor-dev libxfixes-dev libx11-dev x11-apps python3-pil python3-gi gir1.2-gtk-3.0
  wine64 bash-completion zsh fish libfm-qt12
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
