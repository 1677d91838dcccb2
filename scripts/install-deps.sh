#!/bin/sh
# Installs every Debian package that building, testing, fuzzing,
# benchmarking, the demo and the Debian package (make package and its checks)
# need. Quiet and quick when everything is present already.
set -eu

PACKAGES="
g++ make cmake pkg-config git
clang-14 libclang-rt-14-dev time
qt6-base-dev qt6-qpa-plugins libgl-dev qt6-translations-l10n qtkeychain-qt6-dev
libcurl4-openssl-dev libssl-dev openssl zlib1g-dev
libgtest-dev libgmock-dev
libcpp-httplib-dev nlohmann-json3-dev
rapidjson-dev
xvfb xauth fonts-wqy-microhei fonts-noto-color-emoji
curl zip unzip tinyproxy microsocks nginx aria2 tzdata gnome-keyring dbus-daemon
scdoc librsvg2-bin gzip dpkg-dev file lintian desktop-file-utils appstream man-db
"
# Installed without what they recommend: devscripts is here for
# hardening-check alone, and its recommendations are some ninety packages.
LEAN_PACKAGES="devscripts"

not_installed() {
    for p in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        case "$status" in
            *"install ok installed"*) ;;
            *) printf ' %s' "$p" ;;
        esac
    done
}
# shellcheck disable=SC2086
missing=$(not_installed $PACKAGES)
# shellcheck disable=SC2086
missing_lean=$(not_installed $LEAN_PACKAGES)

[ -z "$missing$missing_lean" ] && exit 0

echo "installing:$missing$missing_lean"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
[ -z "$missing" ] || $SUDO apt-get install -y -qq $missing >/dev/null
# shellcheck disable=SC2086
[ -z "$missing_lean" ] || $SUDO apt-get install -y -qq --no-install-recommends $missing_lean >/dev/null
