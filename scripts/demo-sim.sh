# Sourced by the demo scripts: starts linkhaul-sim on free ports with the
# demo catalogue, exports LINKHAUL_CONNECT_TO and LINKHAUL_CA_FILE (its
# certificate, so the front ends trust it with their checks on) for it, and
# stops it (and removes $WORK) when the script exits. Needs BUILD_DIR set.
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

"$BUILD_DIR/sim/linkhaul-sim" --catalogue sim/catalogue/demo.json --http-port 0 --https-port 0 \
    --ca-file "$WORK/sim-ca.pem" >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
for _ in $(seq 100); do
    grep -q '^LINKHAUL_CA_FILE=' "$WORK/sim.out" 2>/dev/null && break
    sleep 0.1
done
LINKHAUL_CONNECT_TO=$(sed -n 's/^LINKHAUL_CONNECT_TO=//p' "$WORK/sim.out")
if [ -z "$LINKHAUL_CONNECT_TO" ]; then
    printf '\ndemo failed: linkhaul-sim did not start: %s\n' "$(cat "$WORK/sim.err")" >&2
    exit 1
fi
export LINKHAUL_CONNECT_TO
LINKHAUL_CA_FILE=$(sed -n 's/^LINKHAUL_CA_FILE=//p' "$WORK/sim.out")
export LINKHAUL_CA_FILE
