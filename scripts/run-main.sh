#!/usr/bin/env bash
# Builds everything, then runs a scenario end to end (the bundled example
# unless a scenario folder is given): device-sim on loopback, tarvik-sim
# hosting the plug-in against it, the goods list the device received.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
source scripts/wine-session.sh
bash simulator/run-scenario.sh "$@"
