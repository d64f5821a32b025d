# Shared by the scripts in this folder: installs what the build needs and builds the project.
# Source it; it defines functions only. Set-up work shows one line per step on standard error;
# everything the step printed goes to a log file, shown only when the step fails.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The log of the set-up steps; each script points it into its own build folder.
setup_log="$root/build/setup.log"

# step MESSAGE COMMAND...: says "MESSAGE ... (log: ...)" on standard error and runs the command
# with its output appended to the log; on failure shows the end of the log and stops.
step() {
    local message=$1
    shift
    mkdir -p "$(dirname "$setup_log")"
    echo "$message ... (log: ${setup_log#"$root"/})" >&2
    printf '\n== %s: %s\n' "$(date '+%F %T')" "$message" >>"$setup_log"
    if ! "$@" >>"$setup_log" 2>&1 </dev/null; then
        tail -n 40 "$setup_log" >&2
        echo "Failed: $message (full log: $setup_log)" >&2
        exit 1
    fi
}

# quiet_step COMMAND...: runs the command with its output appended to the log, showing nothing
# unless it fails (for work that is usually quick, such as an incremental build).
quiet_step() {
    mkdir -p "$(dirname "$setup_log")"
    if ! "$@" >>"$setup_log" 2>&1 </dev/null; then
        tail -n 60 "$setup_log" >&2
        echo "Failed: $* (full log: $setup_log)" >&2
        exit 1
    fi
}

apt_install() {
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get install -y -q --no-install-recommends "$@"
}

# ensure_packages PACKAGE...: installs the Debian packages that are missing (as root), or says
# exactly what to install and stops.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Missing: ${missing[*]}. Install CMake 3.24 or newer, Ninja, a C++17 compiler and Qt 6.4 or newer (Core and Test)." >&2
        exit 1
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    step "Installing ${missing[*]}" apt_install "${missing[@]}"
}

base_packages=(cmake ninja-build g++ qt6-base-dev)
# gettext's own programs judge the PO files po and translate write and read.
test_packages=(gettext)

# log_into PRESET: sends the set-up log into that preset's build folder.
log_into() {
    setup_log="$(preset_dir "$1")/setup.log"
}

# build PRESET: configures the build folder of that preset in CMakePresets.json when it is new or
# when the preset (or an INIBALE_ variable it reads) changed since it was configured, then builds it.
# It runs in a subshell: the presets need the clone as working directory, and the caller keeps its
# own (scripts/inibale runs the tool where it was started). A failed step stops the caller too,
# through set -e.
build() (
    local preset=$1 dir
    dir=$(preset_dir "$preset")
    log_into "$preset"
    local stamp="$dir/configured-with"
    local wanted
    wanted=$(printf '%s\n' "$preset" "$(env | grep '^INIBALE_' | sort)" "$(sha256sum "$root/CMakePresets.json")")
    cd "$root"
    if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
        local fresh=()
        [ -f "$dir/CMakeCache.txt" ] && fresh=(--fresh)
        step "Configuring ${dir#"$root"/}/ (preset $preset)" cmake --preset "$preset" "${fresh[@]}"
        printf '%s\n' "$wanted" >"$stamp"
        step "Building ${dir#"$root"/}/" cmake --build --preset "$preset"
    else
        quiet_step cmake --build --preset "$preset"
    fi
)

# preset_dir PRESET: the build folder that preset configures (its binaryDir in CMakePresets.json).
preset_dir() {
    case $1 in
        release) echo "$root/build" ;;
        sanitize) echo "$root/build-sanitized" ;;
        *) echo "$root/build-$1" ;;
    esac
}
