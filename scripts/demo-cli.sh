#!/bin/sh
# The demo without a display: a share walked end to end through linkhaul-cli
# against a local linkhaul-sim. Exits 0 only when every step worked.
set -eu

BUILD_DIR=${1:-build}
CLI="$BUILD_DIR/src/cli/linkhaul-cli"
LINK=https://pan.baidu.com/s/1LinkhaulDemo
CODE=lh26
CAPTCHA_ANSWER=LH26   # the demo catalogue fixes every captcha's answer

step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }
fail() { printf '\ndemo failed: %s\n' "$*" >&2; exit 1; }

. scripts/demo-sim.sh
echo "linkhaul-sim is playing the share service on loopback:"
echo "LINKHAUL_CONNECT_TO=$LINKHAUL_CONNECT_TO"
echo "LINKHAUL_CA_FILE=$LINKHAUL_CA_FILE"

cli() { "$CLI" "$@"; }

MESSAGE="链接: $LINK 提取码: $CODE 复制这段内容后打开百度网盘手机App，操作更方便哦"
step linkhaul-cli open "'$MESSAGE'"
cli open "$MESSAGE" || fail "open a pasted message"

step linkhaul-cli ls --code $CODE $LINK /文档
cli ls --code $CODE $LINK /文档 || fail "ls"

cli --json ls --code $CODE $LINK /文档 >"$WORK/docs.json" || fail "ls --json"
IDS=$(sed -n 's/^{"fs_id":\([0-9]*\),.*/\1/p' "$WORK/docs.json" | head -2 | tr '\n' ' ')
FIRST_ID=${IDS%% *}
FIRST_SIZE=$(sed -n "s/^{\"fs_id\":$FIRST_ID,.*\"size\":\([0-9]*\),.*/\1/p" "$WORK/docs.json")
[ -n "$FIRST_ID" ] && [ -n "$FIRST_SIZE" ] || fail "no file ids in /文档"

step "linkhaul-cli links --code $CODE $LINK $IDS  # answering the captcha with $CAPTCHA_ANSWER"
# shellcheck disable=SC2086
printf '%s\n%s\n' $CAPTCHA_ANSWER $CAPTCHA_ANSWER |
    cli links --code $CODE --captcha-image "$WORK/captcha.png" $LINK $IDS >"$WORK/links.txt" ||
    fail "links"
cat "$WORK/links.txt"
[ "$(wc -l <"$WORK/links.txt")" -eq 2 ] || fail "expected two addresses"

step "linkhaul-cli links --packed --code $CODE $LINK $IDS"
# shellcheck disable=SC2086
printf '%s\n%s\n' $CAPTCHA_ANSWER $CAPTCHA_ANSWER |
    cli links --packed --code $CODE --captcha-image "$WORK/captcha.png" $LINK $IDS ||
    fail "links --packed"

step "linkhaul-cli get --code $CODE -o \$WORK/files $LINK $FIRST_ID  # the file itself"
printf '%s\n' $CAPTCHA_ANSWER |
    cli get --code $CODE --captcha-image "$WORK/captcha.png" -o "$WORK/files" $LINK "$FIRST_ID" \
        >"$WORK/got.txt" || fail "get"
cat "$WORK/got.txt"
NAME=$(sed -n 's/^downloaded //p' "$WORK/got.txt")
[ -n "$NAME" ] || fail "get named no file"
GOT=$(wc -c <"$WORK/files/$NAME")
echo "downloaded $GOT bytes; the listing said $FIRST_SIZE"
[ "$GOT" -eq "$FIRST_SIZE" ] || fail "size mismatch"

TODAY=https://pan.baidu.com/s/1MsetDemo
step linkhaul-cli open --code ms26 $TODAY "  # a page in today's template"
cli open --code ms26 $TODAY || fail "open a locals.mset page"

step linkhaul-cli --cookies sim/catalogue/demo-cookies.txt save --to /我的资源 --code ms26 $TODAY /课程 /课件.pptx
cli --cookies sim/catalogue/demo-cookies.txt save --to /我的资源 --code ms26 $TODAY /课程 /课件.pptx ||
    fail "save"

printf '\ndemo passed: opened, listed, got addresses (with a captcha), downloaded a file\n'
printf 'and saved a share of today'"'"'s template into a netdisk.\n'
