#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (as root).
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libssl-dev libsodium-dev libbrotli-dev libicu-dev
  libgtk-3-dev libgdk-pixbuf-2.0-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev libkeybinder-3.0-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev openssl minisign
  clang-19 libclang-rt-19-dev clang-tidy-19
  libjavascriptcoregtk-4.1-dev
  xvfb xauth openbox xcompmgr xdotool x11-utils dbus-x11 dbus-daemon trayer weston xwayland
  libgdk-pixbuf2.0-bin lintian desktop-file-utils appstream file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
