#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Completes partial words the way bash does and checks the offers.
# Usage: check.sh COMPLETIONS_DIR KVDRIVE BOOTSIM KORVID
set -u
dir=$1 kvdrive=$2 bootsim=$3 korvid=$4
failed=0
shopt -s extglob

expect() {  # expect FUNCTION "WORDS..." WANTED...
    local function=$1 words=$2
    shift 2
    read -ra COMP_WORDS <<<"$words"
    [[ $words == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    $function
    local want
    for want in "$@"; do
        if [[ " ${COMPREPLY[*]} " != *" $want "* ]]; then
            echo "FAILED: '$words' does not offer '$want' (offers: ${COMPREPLY[*]})"
            failed=1
        fi
    done
}

source "$dir/kvdrive"
source "$dir/bootsim"
source "$dir/korvid"

expect _kvdrive "$kvdrive --ver" --verify --verbose
expect _kvdrive "$kvdrive --l" --list-ports --logout
expect _kvdrive "$kvdrive --password-f" --password-file
expect _kvdrive "$kvdrive --device-type ATMega1" ATMega16 ATMega162
expect _kvdrive "$kvdrive -" -q -v -h --dry-run --json --device --device-list
expect _kvdrive "$kvdrive rec" records
expect _kvdrive "$kvdrive --ser" --serial --serial-series --serial-start
expect _kvdrive "$kvdrive records --s" --summary --since --serial --station
expect _kvdrive "$kvdrive records --result f" failed
expect _bootsim "$bootsim --noise" --noise --noise-on
expect _bootsim "$bootsim -" -v -h --exit-after-reset --split-reply-ms
expect _bootsim "$bootsim --device ATMega3" ATMega323
expect _korvid "korvid --p" --port: --password:
# Image options offer the files they take: ELF files as well as Intel HEX for kvdrive.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/app.elf" "$scratch/app.hex" "$scratch/app.eep"
expect _kvdrive "$kvdrive --flash $scratch/" "$scratch/app.elf" "$scratch/app.hex"
expect _kvdrive "$kvdrive --eeprom $scratch/" "$scratch/app.elf" "$scratch/app.eep"
expect _kvdrive "$kvdrive --elf $scratch/" "$scratch/app.elf"
expect _korvid "korvid --download:" --download:0 --download:1

# Every option the help declares is offered.
for option in $("$kvdrive" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    expect _kvdrive "$kvdrive --" "$option"
done
for option in $("$kvdrive" records --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    expect _kvdrive "$kvdrive records --" "$option"
done
# korvid's help ("--port:<value>    ...", CR LF lines) is made from its one list of options: the
# completion offers every one of them as it is typed ("--port:"), and nothing else. Without a
# display the program prints its help and ends before it starts its window.
korvid_help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$korvid" --help | tr -d '\r')
declared=$(grep -oE -- '^--[a-z]+(:<value>)?' <<<"$korvid_help" | sed 's/<value>$//' | sort)
if [[ -z $declared ]]; then
    echo "FAILED: korvid --help declares no option"
    failed=1
fi
expect _korvid "korvid --"
offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
if [[ $offered != "$declared" ]]; then
    echo "FAILED: korvid's completion offers"
    echo "$offered"
    echo "where korvid --help declares"
    echo "$declared"
    failed=1
fi
# Options whose help gives "0 or 1" complete to those two values.
for option in $(grep -E -- '0 or 1$' <<<"$korvid_help" | grep -oE -- '^--[a-z]+:'); do
    expect _korvid "korvid $option" "${option}0" "${option}1"
done

[[ $failed == 0 ]] && echo "completions offer every declared option"
exit $failed
