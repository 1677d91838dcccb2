# Sourced by the package checks: their arguments, a scratch folder removed on
# exit, fail(), which notes a failure and lets the check go on so that one
# run reports every fault, and check_version().
# Arguments: BUILD_DIR EXPECTED_LIST VERSION
set -eu
build=$1
expected=$2
version=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# check_version PROGRAM: its --version names it, the version and the licence.
check_version() {
    want=$(printf '%s %s\nLicense GPL-3.0-or-later: GNU GPL version 3 or later' "$(basename "$1")" "$version")
    shown=$("$1" --version) || fail "$1 --version failed"
    [ "$shown" = "$want" ] || fail "$1 --version says '$shown', not '$want'"
}
