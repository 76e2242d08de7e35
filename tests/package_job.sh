#!/bin/sh
# SPDX-License-Identifier: MIT
# One unattended korvid job against bootsim, both run from an installed tree: the simulated
# ATMega16 behind a link that COM1 of the settings names, korvid writing, verifying and resetting
# it (with --save, as a first run would: the password is checked against the stored one). Prints
# bootsim's written flash path last; exits with korvid's code (bootsim's when korvid
# succeeded but bootsim did not).
#   package_job.sh BIN_DIR FLASH_HEX EEPROM_HEX SCRATCH
# Run with the environment the caller chose (korvid's settings folder in KORVID_CONFIG_DIR).
set -u
bin="$1" flash="$2" eeprom="$3" scratch="$4"
link="$scratch/com1"
password="3A 91 5C 07 D2 "
rm -f "$link" "$scratch/programmed.hex"

"$bin/bootsim" --device ATMega16 --password "$password" --no-pace --exit-after-reset \
    --link "$link" --flash-out "$scratch/programmed.hex" >"$scratch/bootsim.out" 2>"$scratch/bootsim.err" &
sim=$!
tries=0
until [ -L "$link" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$sim" 2>/dev/null; then
        echo "bootsim did not start:" >&2
        cat "$scratch/bootsim.err" >&2
        kill "$sim" 2>/dev/null
        exit 3
    fi
    sleep 0.1
done

printf '[Ports]\nCOM1=%s\n' "$link" >"$KORVID_CONFIG_DIR/common.ini"
"$bin/korvid" --port:1 --baud:115200 --mhz:3686400 --hex:"$flash" --eep:"$eeprom" \
    --download:1 --verify:1 --reset:1 --password:"$password" --save
code=$?
if [ "$code" -ne 0 ]; then
    kill "$sim" 2>/dev/null
    wait "$sim"
    exit "$code"
fi
wait "$sim"
simCode=$?
[ "$simCode" -eq 0 ] || { cat "$scratch/bootsim.err" >&2; exit "$simCode"; }
echo "$scratch/programmed.hex"
