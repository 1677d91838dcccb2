#!/bin/sh
# make demo: the window on a local share service, with the links to paste.
# Without a display, the same road through linkhaul-cli (scripts/demo-cli.sh).
set -eu

BUILD_DIR=${1:-build}
APP="$BUILD_DIR/src/app/linkhaul"
SIM="$BUILD_DIR/sim/linkhaul-sim"
CATALOGUE=sim/catalogue/demo.json

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset): the window cannot open,"
    echo "so the demo walks the same road through linkhaul-cli instead."
    exec sh scripts/demo-cli.sh "$BUILD_DIR"
fi

WORK=$(mktemp -d)
SIM_PID=""
cleanup() {
    status=$?
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$SIM" --catalogue "$CATALOGUE" --http-port 0 --https-port 0 >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 100); do
    grep -q '^LINKHAUL_CONNECT_TO=' "$WORK/sim.out" 2>/dev/null && break
    sleep 0.1
done
LINKHAUL_CONNECT_TO=$(sed -n 's/^LINKHAUL_CONNECT_TO=//p' "$WORK/sim.out")
if [ -z "$LINKHAUL_CONNECT_TO" ]; then
    echo "demo failed: linkhaul-sim did not start: $(cat "$WORK/sim.err")" >&2
    exit 1
fi
export LINKHAUL_CONNECT_TO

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

Tick 监控剪辑版 and copy a link anywhere: it lands in the link box.
Close the window to end the demo.

TEXT
"$APP"
