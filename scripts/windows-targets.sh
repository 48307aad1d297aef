# Sourced by the scripts that run one program of the Windows side (bench.sh,
# model-long-run.sh), from the top folder: build_windows_targets TARGET ...
# installs what is missing, configures the build when it is not yet, and
# builds those targets, showing the build's output only when it fails. The
# build is BUILD_DIR (default build/windows), made absolute in $build.
source "$(dirname "${BASH_SOURCE[0]}")/script-options.sh"
sourced_only
build_windows_targets() {
    build=${BUILD_DIR:-build/windows}
    case $build in /*) ;; *) build="$PWD/$build" ;; esac
    bash scripts/setup.sh
    [ -f "$build/CMakeCache.txt" ] || cmake --preset windows -B "$build" >/dev/null
    local out
    out=$(cmake --build "$build" --target "$@" 2>&1) || { echo "$out"; exit 1; }
}
