# Sourced by ./run and ./test: installs the Debian packages the build needs
# when any is missing (through sudo when not root).
HARROWDIG_PACKAGES=(cmake make g++ qt6-base-dev libgl-dev zlib1g-dev libdeflate-dev libspng-dev libsquish-dev libgtest-dev libbenchmark-dev
                    fonts-liberation clang libclang-rt-dev)
# What ./test needs besides: the Windows cross build and Wine to run it.
HARROWDIG_TEST_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev googletest
                         wine64 wine)

harrowdig_install_deps() {
    local missing=()
    for p in "${HARROWDIG_PACKAGES[@]}" "$@"; do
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
