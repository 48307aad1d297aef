# Sourced by the scripts that must see a stop at any moment (SIGINT or
# SIGTERM): own_folder NAME UNDER makes a new folder in UNDER that only this
# user may enter, as mktemp -d does, and sets the variable NAME to its path.
#
# Such scripts run no command substitution (nor process substitution)
# before their work is done, and this is mktemp -d without one: bash 5.2
# waits for a substitution's child without a job of its own, and a SIGINT
# that comes during that wait is taken for the child's, which, unless it
# dies of it, drops it: the trap never runs. And the child, which has the
# script's trap until it resets it, may run it in the middle of parsing its
# command and end with a syntax error. A value is read from a file instead.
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
