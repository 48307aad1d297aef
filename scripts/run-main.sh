#!/usr/bin/env bash
# Builds everything and hosts the plug-in on the simulated host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
source scripts/wine-session.sh
WINEPATH="Z:$PWD/build/windows/host/full" scripts/wine-run.sh "$WINEPREFIX" build/windows/bin/tarvik-sim.exe "$@"
