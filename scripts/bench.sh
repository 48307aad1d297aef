#!/usr/bin/env bash
# Builds the benchmarks and runs them under Wine against the simulated host,
# in the build's own prefix; prints the machine's description first.
# BUILD_DIR picks another build of the Windows side (default build/windows).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/windows}
case $build in /*) ;; *) build="$PWD/$build" ;; esac
bash scripts/setup.sh
[ -f "$build/CMakeCache.txt" ] || cmake --preset windows -B "$build" >/dev/null
out=$(cmake --build "$build" --target kvx_bench 2>&1) || { echo "$out"; exit 1; }

bash bench/machine.sh
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
scripts/wine-run.sh "$WINEPREFIX" cmd /c exit >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 </dev/null &
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
WINEPATH="Z:$build/host/full" scripts/wine-run.sh "$WINEPREFIX" "$build/bin/kvx_bench.exe" "$@"
