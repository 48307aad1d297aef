# Sourced first thing by every script: --help (-h) shows the script's
# opening comment, --version the project's version (from CMakeLists.txt),
# and the script ends there without running its job. Arguments after "--"
# are not looked at. In sh too (scripts/wine-run.sh, which gives it its
# first argument alone: the others are its program's). Every script lies
# one folder below the top one.
answer_help_and_version() {
    local script=$1 argument
    shift
    for argument in "$@"; do
        case $argument in
        --) return 0 ;;
        -h | --help)
            sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//p}' "$script"
            exit 0 ;;
        --version)
            echo "$(basename "$script") $(sed -n 's/^project([^ ]* VERSION \([^ )]*\).*/\1/p' \
                "$(dirname "$script")/../CMakeLists.txt")"
            exit 0 ;;
        esac
    done
}

# sourced_only: the first line of a helper that scripts source; run
# directly with bash, it says so and ends with 2.
sourced_only() {
    [ -n "${BASH_VERSION:-}" ] && [ "${FUNCNAME[1]}" = main ] || return 0
    echo "${0##*/}: to be sourced by the scripts (source ${BASH_SOURCE[1]}), not run" >&2
    exit 2
}
sourced_only
