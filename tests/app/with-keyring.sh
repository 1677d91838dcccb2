#!/bin/sh
# Runs a test with a desktop keyring of its own: a private D-Bus session
# holding GNOME's keyring daemon (the Secret Service), unlocked, its keyrings
# in a scratch folder that goes with it. Exits 77 (skipped) where either is
# missing.
set -eu
command -v dbus-run-session >/dev/null 2>&1 || exit 77
command -v gnome-keyring-daemon >/dev/null 2>&1 || exit 77
scratch=$(mktemp -d "${TMPDIR:-/tmp}/linkhaul-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run" \
    dbus-run-session -- sh -c '
        printf linkhaul | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        exec "$@"' sh "$@"
