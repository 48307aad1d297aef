#!/usr/bin/env bash
# machine.sh: the line that bench.sh, serial.sh and size.sh print first: the
# processor as lscpu names it, the load average, Wine's version and the tree
# measured.
set -euo pipefail
source "$(dirname "$0")/../scripts/script-options.sh"
answer_help_and_version "$0" "$@"
cd "$(dirname "$0")/.."
field() { lscpu | sed -n "s/^$1: *//p" | head -1; }
tree=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD 2>/dev/null || tree="$tree with changes"
echo "machine: $(field 'Model name') (family $(field 'CPU family'), model $(field Model)), $(nproc) processors;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg); $(wine --version); tree $tree"
