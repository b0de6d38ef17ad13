#!/usr/bin/env bash
# Builds the release Debian package with the production settings in
# ${BUILD_DIR:-build-release} and checks it with Debian's tools; prints the
# package's path last. Extra arguments go to cmake (for example another
# -DFAIRWIND_UPDATER_PUBKEY_FILE=...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir="${BUILD_DIR:-build-release}"

# The changelog, metadata and manual page carry the last commit's date, so one
# source gives one package.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
  export SOURCE_DATE_EPOCH
fi

# Debian's hardening flags, as its own packages are built with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
# Settings left in the folder's cache by an earlier run (a loopback origin, say)
# are dropped: the release carries the production settings unless this run's
# arguments say otherwise. The objects stay, so an unchanged source rebuilds
# nothing.
rm -f "$build_dir/CMakeCache.txt"
BUILD_DIR="$build_dir" scripts/build.sh \
  -DFAIRWIND_BUILD_TESTS=OFF -DFAIRWIND_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@"

(cd "$build_dir" && cpack -G DEB >/dev/null)
deb="$(ls -t "$build_dir"/*.deb | head -n 1)"
scripts/check-package.sh "$deb"
echo "$deb"
