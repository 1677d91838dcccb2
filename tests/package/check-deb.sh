#!/bin/sh
# Builds the Debian package into a scratch folder and checks it: the exact
# list of files with their modes and owners, the control fields (version,
# computed and declared dependencies), lintian without an error or a
# hardening tag, both unpacked programs passing hardening-check (in a build
# that LINKHAUL_HARDENED=ON says is hardened), and their version and licence.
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
for dep in fonts-wqy-microhei libc6 libstdc++6 libcurl4 libqt6core6 libqt6gui6 libqt6widgets6 \
    libqt6keychain1; do
    grep -qx "$dep" "$scratch/depends" || fail "the package does not depend on $dep"
done
dpkg-deb -f "$deb" Recommends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' >"$scratch/recommends"
for dep in qt6-translations-l10n fonts-noto-color-emoji; do
    grep -qx "$dep" "$scratch/recommends" || fail "the package does not recommend $dep"
done

echo "== lintian"
lintian --fail-on error --display-info "$deb" >"$scratch/lintian" || fail "lintian reports an error"
cat "$scratch/lintian"

dpkg-deb -x "$deb" "$scratch/root"
grep -qx 'License: GPL-3+' "$scratch/root/usr/share/doc/linkhaul/copyright" ||
    fail "the copyright file does not name the licence"

echo "== hardening"
if [ "${LINKHAUL_HARDENED:-OFF}" = ON ]; then
    if grep -q ': hardening-' "$scratch/lintian"; then
        fail "lintian: $(grep -o 'hardening-[a-z-]*' "$scratch/lintian" | sort -u | tr '\n' ' ')"
    fi
    # Control-flow protection is left out: Debian 12's own start files
    # (Scrt1.o, crti.o) carry no CET marking, so no program linked there has
    # it, and its dpkg-buildflags does not ask for it.
    hardening-check --nocfprotection "$scratch/root/usr/bin/linkhaul" "$scratch/root/usr/bin/linkhaul-cli" ||
        fail "hardening-check finds the packaged programs unhardened"
else
    echo "not a hardened build type: skipped"
fi

check_version "$scratch/root/usr/bin/linkhaul"
check_version "$scratch/root/usr/bin/linkhaul-cli"

exit $failed
