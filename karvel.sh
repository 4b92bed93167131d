#!/usr/bin/env bash
# Builds Karvel++ and runs it, on Debian 12.
#
#   ./karvel.sh [converter arguments]   build (installing what is missing), then run the converter
#   ./karvel.sh --test                  build, then run the whole test suite
#
# Packages are installed only when missing (with sudo when not root); the
# build directory is kept, so a second run rebuilds only what changed.
# KARVEL_BUILD_DIR chooses the build directory, KARVEL_JOBS the parallelism.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${KARVEL_BUILD_DIR:-$here/build}"
jobs="${KARVEL_JOBS:-$(nproc)}"

build_packages=(cmake g++ qt6-base-dev qt6-base-dev-tools libgl-dev)
test_packages=(ffmpeg mkvtoolnix dvdauthor imagemagick libxml2-utils python3-numpy python3-pil
               clang libclang-rt-14-dev)

install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "karvel.sh: installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The build's own output goes to $build/build.log and is shown when it fails.
configure_and_build() {
    mkdir -p "$build"
    local log="$build/build.log"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "karvel.sh: configuring $build" >&2
        cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    fi
    cmake --build "$build" -j"$jobs" >"$log" 2>&1 || { tail -n 100 "$log" >&2; echo "karvel.sh: build failed, see $log" >&2; exit 1; }
}

if [ "${1:-}" = "--test" ]; then
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    configure_and_build
    ctest --test-dir "$build" --output-on-failure -j"$jobs"
else
    install_missing "${build_packages[@]}"
    configure_and_build
    exec "$build/karvel" "$@"
fi
