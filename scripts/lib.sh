# Shared by the scripts in this folder: installs what the build needs and builds the project.
# Source it; it defines functions only.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ensure_packages PACKAGE...: installs the Debian packages that are missing (as root), or says
# exactly what to install and stops.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Missing: ${missing[*]}. Install CMake, Ninja, a C++17 compiler and Qt 6.4 or newer (Core and Test)." >&2
        exit 1
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]} ..." >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

base_packages=(cmake ninja-build g++ qt6-base-dev)

# build DIR CMAKE-OPTION...: configures (once) and builds the project in DIR; the build's
# output is shown only when it fails.
build() {
    local dir=$1
    shift
    local log="$dir/build.log"
    mkdir -p "$dir"
    if ! { [ -f "$dir/build.ninja" ] || cmake -S "$root" -B "$dir" -G Ninja "$@"; } >"$log" 2>&1 \
        || ! cmake --build "$dir" >>"$log" 2>&1; then
        cat "$log" >&2
        echo "Build failed (log: $log)" >&2
        exit 1
    fi
}
