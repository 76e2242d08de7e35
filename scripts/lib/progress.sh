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
    local what="$1"
    # On a terminal the line is redrawn at most every 0.2 s; elsewhere one line per tenth of the
    # work or per 30 s, whichever comes first.
    awk -v what="$what" -v tty="$progress_tty" -v name="$progress_script" '
        function now() { return systime() }
        BEGIN { lastShown = -1; lastTime = 0; shownLine = 0 }
        /^ *Start +[0-9]+: / { next }
        /^\[[0-9]+\/[0-9]+\]/ || /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed / {
            count = $1
            gsub(/[][]/, "", count)
            split(count, part, "/")
            done = part[1] + 0; total = part[2] + 0
            if (tty) {
                printf "\r\033[K%s: %s %d/%d", name, what, done, total
                fflush(); shownLine = 1
            } else {
                tenth = int(done * 10 / (total > 0 ? total : 1))
                if (tenth != lastShown || now() - lastTime >= 30 || done == total) {
                    printf "%s: %s %d/%d\n", name, what, done, total
                    fflush(); lastShown = tenth; lastTime = now()
                }
            }
            next
        }
        {
            if (shownLine) { printf "\n"; shownLine = 0 }
            print; fflush()
        }
        END { if (shownLine) printf "\n" }'
}
