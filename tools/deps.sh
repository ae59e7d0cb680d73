# Sourced by ./run and ./test: the Debian packages each needs, and the
# installer of those missing (through sudo when not root).

# What the two programs and the demo game maker need to build and run.
HARROWDIG_RUN_PACKAGES=(cmake make ninja-build g++ qt6-base-dev libgl-dev fonts-liberation
                        zlib1g-dev libdeflate-dev libspng-dev libsquish-dev pkg-config
                        libavformat-dev libavcodec-dev libswresample-dev libswscale-dev
                        libavutil-dev
                        qt6-multimedia-dev)

# What ./test needs on top: the test and benchmark libraries, clang for the
# fuzz targets and sanitizers, the packaging tools and their checkers, and the
# display that tools/screenshots and tools/time-first-run use, and the Windows
# cross build with Wine to run it.
HARROWDIG_TEST_PACKAGES=(libgtest-dev libbenchmark-dev clang libclang-rt-dev
                         help2man desktop-file-utils dpkg-dev file lintian
                         xvfb xauth x11-utils
                         g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
                         googletest wine64 wine xdotool imagemagick)

# harrowdig_install_deps PACKAGE...: installs those not installed yet.
harrowdig_install_deps() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}
