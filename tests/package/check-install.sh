#!/bin/sh
# Installs the build into a scratch prefix and checks what lands there: the
# exact list of files, the desktop entry and AppStream data against their
# validators, both man pages rendering without a warning, the terminal tool's
# page naming each of its options, and both installed programs' version and
# licence.
# Usage: check-install.sh BUILD_DIR EXPECTED_LIST VERSION
# shellcheck source=check-common.sh
. "$(dirname "$0")/check-common.sh"

prefix=$scratch/prefix
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/found"
diff -u "$expected" "$scratch/found" || fail "the installed files are not those of $expected"

share=$prefix/share
desktop-file-validate "$share/applications/org.quarbit.Linkhaul.desktop" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net --strict --explain "$share/metainfo/org.quarbit.Linkhaul.metainfo.xml" ||
    fail "appstreamcli validate"
appstreamcli validate-tree --no-net --strict "$prefix" || fail "appstreamcli validate-tree"
grep -q "<release version=\"$version\"" "$share/metainfo/org.quarbit.Linkhaul.metainfo.xml" ||
    fail "the metainfo has no release entry for $version"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$share/metainfo/org.quarbit.Linkhaul.metainfo.xml" ||
    fail "the metainfo does not name the licence"

# The pages use the window's own (Chinese) labels, so they are read in UTF-8.
for page in linkhaul linkhaul-cli; do
    file=$share/man/man1/$page.1.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) ||
        fail "man -l $page.1.gz failed"
    [ -z "$warnings" ] || fail "man warns on $page.1.gz: $warnings"
    # Wide enough that no option name is hyphenated across lines.
    LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$file" >"$scratch/$page.txt" 2>/dev/null
    grep -q "Quarbit Linkhaul $version" "$scratch/$page.txt" || fail "$page.1 does not show $version"
done

cli=$prefix/bin/linkhaul-cli
for word in $("$cli" --help | grep -o -e '--[a-z-]*' -e ' -[a-z]\b' -e '\b\(open\|ls\|links\)\b' | sort -u); do
    grep -q -e "$word" "$scratch/linkhaul-cli.txt" || fail "linkhaul-cli.1 does not describe $word"
done

check_version "$prefix/bin/linkhaul"
check_version "$cli"

exit $failed
