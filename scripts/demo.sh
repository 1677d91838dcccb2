#!/bin/sh
# make demo: the window on a local share service, with the links to paste.
# Without a display, the same road through linkhaul-cli (scripts/demo-cli.sh).
set -eu

BUILD_DIR=${1:-build}
APP="$BUILD_DIR/src/app/linkhaul"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset): the window cannot open,"
    echo "so the demo walks the same road through linkhaul-cli instead."
    exec sh scripts/demo-cli.sh "$BUILD_DIR"
fi

. scripts/demo-sim.sh

cat <<'TEXT'

linkhaul-sim plays the share service on loopback; the window talks to it.
Paste a link into 解析链接, its code (if any) into 提取密码, and press 解析.

  a plain share             https://pan.baidu.com/s/1OpenDemo
  a coded short link        https://pan.baidu.com/s/1LinkhaulDemo               code lh26
  the same, long form       https://pan.baidu.com/share/init?surl=LinkhaulDemo  code lh26
  folders and many files    in LinkhaulDemo, double-click "many files" (1,234 entries);
                            right-click > 返回上级 goes back up
  a captcha every time      https://pan.baidu.com/s/1CaptchaDemo                answer LH26
                            tick rows, right-click > 解析选中 (or Ctrl+F1) and type the
                            answer under the picture; the addresses replace the log
  a missing share           https://pan.baidu.com/s/1GoneDemo
  an expired share          https://pan.baidu.com/s/1ExpiredDemo

Shares in the page templates the service uses today (same steps):
  locals.mset, coded        https://pan.baidu.com/s/1MsetDemo                   code ms26
  locals-data               https://pan.baidu.com/s/1LocalsDemo
  a try block               https://pan.baidu.com/s/1TryDemo

Saving into your own netdisk: mene > 导入 Cookie 文件… and pick
sim/catalogue/demo-cookies.txt (a made-up session), open a share (again: the page
gives its token to logged-in visitors), tick rows, right-click > 保存到我的网盘…
and keep /我的资源. mene > 设置… changes the user agent and the folder offered.

Tick 监控剪辑版 and copy a link anywhere: it lands in the link box.
Close the window to end the demo.

TEXT
"$APP"
