#!/usr/bin/env bash
# Checks a Debian package of the program with Debian's own tools: lintian
# reports no error (warnings are printed), and the desktop entry and AppStream
# metadata it installs pass desktop-file-validate and appstreamcli.
set -euo pipefail
deb="$(realpath "$1")"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

# lintian warns when run as root, which CI and packaging machines often are.
lintian --fail-on error --display-info "$deb" 2> >(grep -v "running with root privileges" >&2)
for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry"
done
appstreamcli validate-tree --no-net "$root"
echo "Package checks passed: $(basename "$deb")"
