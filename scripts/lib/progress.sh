# SPDX-License-Identifier: MIT
# Sourced by the scripts: how they tell what they do and how far they are. On a terminal a step's
# progress is one line that updates in place; elsewhere (a log, CI) it is plain lines, a few per
# step, so a long build never runs silent and never floods the log.
#   say TEXT             a line of its own: what the script does now
#   progress_filter WHAT reads a build's or a test run's output on standard input and shows
#                        "WHAT n/total" from ninja's "[n/total] ..." lines and from ctest's
#                        "n/total Test #k: ... Passed" lines; every other line (warnings,
#                        errors, tests that did not pass, the summary) is passed through

progress_script="$(basename "$0")"
if [ -t 1 ]; then progress_tty=1; else progress_tty=0; fi

say() {
    printf '%s: %s\n' "$progress_script" "$*"
}

progress_filter() {
    local what="$1" line step total shown=-1 last=0 open=0 tenth
    # Bash reads a pipe line by line as it comes (awk may wait for a full buffer). On a terminal
    # the line is redrawn for every step; elsewhere one line per tenth of the work or per 30 s.
    while IFS= read -r line; do
        if [[ "$line" =~ ^\ *Start\ +[0-9]+:\  ]]; then
            continue
        fi
        if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] ||
            [[ "$line" =~ ^\ *([0-9]+)/([0-9]+)\ Test\ +#[0-9]+:\ .*\ Passed\  ]]; then
            step=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
            if ((progress_tty)); then
                printf '\r\033[K%s: %s %d/%d' "$progress_script" "$what" "$step" "$total"
                open=1
            else
                tenth=$((total > 0 ? step * 10 / total : 0))
                if ((tenth != shown || SECONDS - last >= 30 || step == total)); then
                    printf '%s: %s %d/%d\n' "$progress_script" "$what" "$step" "$total"
                    shown=$tenth last=$SECONDS
                fi
            fi
            continue
        fi
        if ((open)); then
            printf '\n'
            open=0
        fi
        printf '%s\n' "$line"
    done
    if ((open)); then printf '\n'; fi
}
