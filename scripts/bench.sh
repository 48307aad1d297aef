#!/usr/bin/env bash
# Builds the benchmarks and runs them under Wine against the simulated host,
# in a prefix of the run's own made from the build's; prints the machine's
# description first.
# BUILD_DIR picks another build of the Windows side (default build/windows).
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
source scripts/windows-targets.sh
build_windows_targets kvx_bench

bash bench/machine.sh
source scripts/wine-prefix.sh
trap wine_prefix_end EXIT
wine_prefix_start "$build/wineprefix"
WINEPATH="Z:$build/host/full" scripts/wine-run.sh "$WINEPREFIX" "$build/bin/kvx_bench.exe" "$@"
