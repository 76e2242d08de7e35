#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Programs and verifies the largest fixture into a simulated ATMega16 at 115200 baud through
# kvdrive, resets it, and prints the job's lines and kvdrive's exit code.
# Usage: tools/kvdrive/demo.sh [BUILD_DIR]   (default build/default, already built)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/default}"
fixtures="$root/korvid/engine/tests/fixtures"
password="3A 91 5C 07 D2 "

coproc SIM { exec "$build/tools/bootsim/bootsim" --device ATMega16 --password "$password"; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
read -r -t 10 -u "${SIM[0]}" tag pty
[[ "$tag" == PTY ]] || { echo "bootsim did not start" >&2; exit 1; }

echo "Simulated ATMega16 on $pty"
echo "kvdrive --device $pty --baud 115200 --mhz 3686400 --password \"$password\" --flash table_m16.hex --eeprom table_m16.eep --verify --reset"
set +e
"$build/tools/kvdrive/kvdrive" --device "$pty" --baud 115200 --mhz 3686400 --password "$password" \
    --flash "$fixtures/table_m16.hex" --eeprom "$fixtures/table_m16.eep" --verify --reset
code=$?
set -e
echo "kvdrive exit code: $code"
exit "$code"
