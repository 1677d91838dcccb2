#!/bin/sh
# Builds the Debian package into a scratch folder and checks it: the exact
# list of files with their modes and owners, the control fields (version,
# computed and declared dependencies), lintian without an error, and the
# unpacked linkhaul-cli reporting the version.
# Usage: check-deb.sh BUILD_DIR EXPECTED_LIST VERSION
# shellcheck source=check-common.sh
. "$(dirname "$0")/check-common.sh"

if ! "${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack failed"
    exit 1
fi
deb=$scratch/out/linkhaul_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
    ls "$scratch/out" >&2
    fail "cpack made no $(basename "$deb")"
    exit 1
fi

echo "== contents"
dpkg-deb -c "$deb" | tee "$scratch/listing"
awk '$1 !~ /^d/ { print $6 }' "$scratch/listing" | sed 's|^\./usr/||' | LC_ALL=C sort >"$scratch/found"
diff -u "$expected" "$scratch/found" || fail "the package's files are not those of $expected"
awk '{
    want = $1 ~ /^d/ ? "drwxr-xr-x" : ($6 ~ /^\.\/usr\/bin\// ? "-rwxr-xr-x" : "-rw-r--r--")
    if ($1 != want || $2 != "root/root") print $6 ": " $1 " " $2 ", want " want " root/root"
}' "$scratch/listing" >"$scratch/modes"
[ ! -s "$scratch/modes" ] || fail "modes or owners: $(cat "$scratch/modes")"

echo "== control"
dpkg-deb -f "$deb" | tee "$scratch/control"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' >"$scratch/depends"
for dep in fonts-wqy-microhei libc6 libstdc++6 libcurl4 libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -qx "$dep" "$scratch/depends" || fail "the package does not depend on $dep"
done
dpkg-deb -f "$deb" Recommends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' >"$scratch/recommends"
for dep in qt6-translations-l10n fonts-noto-color-emoji; do
    grep -qx "$dep" "$scratch/recommends" || fail "the package does not recommend $dep"
done

echo "== lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports an error"

dpkg-deb -x "$deb" "$scratch/root"
shown=$("$scratch/root/usr/bin/linkhaul-cli" --version) || fail "the unpacked linkhaul-cli --version failed"
[ "$shown" = "linkhaul-cli $version" ] || fail "the unpacked linkhaul-cli --version says '$shown', not $version"

exit $failed
