# Sourced by run-scenario.sh and wine-prefix.sh: own_folder NAME UNDER makes
# a new folder in UNDER that only this user may enter, as mktemp -d does,
# and sets the variable NAME to its path.
source "$(dirname "${BASH_SOURCE[0]}")/script-options.sh"
sourced_only
own_folder() {
    local -n own_folder_made=$1
    local under=$2 candidate tries
    own_folder_made=
    for ((tries = 0; tries < 100; tries++)); do
        candidate=$under/tmp.$$.$RANDOM$RANDOM
        if mkdir -m 700 -- "$candidate" 2>/dev/null; then
            own_folder_made=$candidate
            return 0
        fi
    done
    echo "cannot make a folder in $under" >&2
    return 1
}
