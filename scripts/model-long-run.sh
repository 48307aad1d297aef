#!/usr/bin/env bash
# The model tests' long draws (tests/transfer_model_test.cpp and
# tests/hostile_host_test.cpp), from other bases than the suite's: ten
# million drawn transfers in one load of the plug-in, a hundred thousand
# loads on hosts lacking services, and ten million loads of the plug-in on a
# hostile host, one round each (attach, handler, detach), so that every case
# has a real load of its own; those go to JOBS processes side by side (one
# fewer than the processors), each from a base of its own. A failing case
# prints its seed and how to replay it.
# TRANSFER_CASES, BINDING_CASES, HOSTILE_LOADS, JOBS and SEED change the
# draws; BUILD_DIR picks another build of the Windows side (default
# build/windows).
set -euo pipefail
source "$(dirname "$0")/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
transfers=${TRANSFER_CASES:-10000000}
bindings=${BINDING_CASES:-100000}
hostile=${HOSTILE_LOADS:-10000000}
jobs=${JOBS:-$(($(nproc) > 1 ? $(nproc) - 1 : 1))}
seed=${SEED:-2026}
source scripts/windows-targets.sh
build_windows_targets model_tests kvx_manager

bash bench/machine.sh
source scripts/wine-prefix.sh
shards=()
end() {
    local pid prefix
    for pid in "${shards[@]}"; do kill "$pid" 2>/dev/null || true; done
    for prefix in "${wine_run_folder:-}"/hostile/prefix-*; do
        [ -d "$prefix" ] || continue
        WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
        WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
    done
    wine_prefix_end
}
trap end EXIT
wine_prefix_start "$build/wineprefix"
status=0
model_tests() { WINEPATH="Z:$build/host/full" scripts/wine-run.sh "$WINEPREFIX" "$build/bin/model_tests.exe" "$@"; }
run() {
    local start=$SECONDS
    model_tests "$@" || status=1
    echo "($((SECONDS - start)) s)"
}
KVX_TRANSFER_MODEL_CASES=$transfers KVX_TRANSFER_MODEL_SEED=$seed run --gtest_filter=TransferModel.DrawnTransfers
KVX_BINDING_MODEL_CASES=$bindings KVX_BINDING_MODEL_SEED=$seed run --gtest_filter=BindingModel.*

# The hostile host's loads, shared out. A load asks much of Wine's server:
# each process has a prefix of its own in the run's folder, and so a server
# of its own, which ends with its last program; its output in a file.
out=$wine_run_folder/hostile
mkdir "$out"
start=$SECONDS
for ((shard = 0; shard < jobs; shard++)); do
    loads=$((hostile / jobs + (shard < hostile % jobs ? 1 : 0)))
    wine_prefix_copy "$build/wineprefix" "$out/prefix-$shard"
    WINEPREFIX=$out/prefix-$shard KVX_HOSTILE_HOST_LOADS=$loads KVX_HOSTILE_HOST_ROUNDS=1 \
        KVX_HOSTILE_HOST_SEED=$((seed + 1 + shard)) WINEPATH="Z:$build/host/full" \
        scripts/wine-run.sh "$out/prefix-$shard" "$build/bin/model_tests.exe" \
        --gtest_filter=HostileHost.DrawnHostsHeldAgainstTheModel >"$out/$shard" 2>&1 &
    shards+=("$!")
    wine_prefix_watch "$!"
done
for ((shard = 0; shard < jobs; shard++)); do
    wait "${shards[$shard]}" || { status=1; cat "$out/$shard"; }
    grep -h ' loads of ' "$out/$shard" || true
done
shards=()
for ((shard = 0; shard < jobs; shard++)); do WINEPREFIX=$out/prefix-$shard wineserver -w; done
echo "(hostile host: $hostile loads in $jobs processes, $((SECONDS - start)) s)"
exit $status
