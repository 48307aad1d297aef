# Sourced first thing by every script: --help (-h) shows the script's
# opening comment, --version the project's version (from CMakeLists.txt),
# and the script ends there without running its job. Arguments after "--"
# are not looked at.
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
                "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt")"
            exit 0 ;;
        esac
    done
}
