#!/bin/sh
# Installs every Debian package that building, testing, fuzzing,
# benchmarking, the demo and the Debian package (make package and its checks)
# need. Quiet and quick when everything is present already.
set -eu

PACKAGES="
g++ make cmake pkg-config git
clang-14 libclang-rt-14-dev time
qt6-base-dev qt6-qpa-plugins libgl-dev qt6-translations-l10n
libcurl4-openssl-dev libssl-dev openssl zlib1g-dev
libgtest-dev libgmock-dev
libcpp-httplib-dev nlohmann-json3-dev
rapidjson-dev
xvfb xauth fonts-wqy-microhei fonts-noto-color-emoji
curl zip unzip tinyproxy nginx aria2 tzdata
scdoc librsvg2-bin gzip dpkg-dev file lintian desktop-file-utils appstream man-db
"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done

[ -z "$missing" ] && exit 0

echo "installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq $missing >/dev/null
