#!/usr/bin/env bash
# The model tests' long draws (tests/transfer_model_test.cpp and
# tests/binding_model_test.cpp): ten million drawn transfers and a hundred
# thousand loads of the plug-in on hosts lacking services, from another base
# than the suite's. A failing case prints its seed and how to replay it.
# TRANSFER_CASES, BINDING_CASES and SEED change the draws; BUILD_DIR picks
# another build of the Windows side (default build/windows).
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
transfers=${TRANSFER_CASES:-10000000}
bindings=${BINDING_CASES:-100000}
seed=${SEED:-2026}
source scripts/windows-targets.sh
build_windows_targets model_tests kvx_manager

bash bench/machine.sh
source scripts/wine-prefix.sh
trap wine_prefix_end EXIT
wine_prefix_start "$build/wineprefix"
status=0
run() {
    local start=$SECONDS
    WINEPATH="Z:$build/host/full" scripts/wine-run.sh "$WINEPREFIX" "$build/bin/model_tests.exe" "$@" || status=1
    echo "($((SECONDS - start)) s)"
}
KVX_TRANSFER_MODEL_CASES=$transfers KVX_TRANSFER_MODEL_SEED=$seed run --gtest_filter=TransferModel.DrawnTransfers
KVX_BINDING_MODEL_CASES=$bindings KVX_BINDING_MODEL_SEED=$seed run --gtest_filter=BindingModel.*
exit $status
