# Sourced by the package checks: their arguments, a scratch folder removed on
# exit, and fail(), which notes a failure and lets the check go on so that
# one run reports every fault.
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
