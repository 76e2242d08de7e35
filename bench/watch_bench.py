#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""kvdrive's watch mode: from a device's link appearing to the first password byte on its line
(not part of the tests).

Starts `kvdrive --watch FOLDER` with the P1 job (16 KiB flash and 512 B EEPROM, which each job
reads and checks before its port opens). Each run makes a pseudo-terminal, notes the monotonic
clock, links its slave side into the folder and waits on the master side for the first byte,
which must be the password's first one. The line then hangs up, so the job ends at once, and
the link goes before the next run. Reports the median, the spread and the load average before
and after.

Usage: bench/watch_bench.py [BUILD_DIR] [--runs N]
"""

import argparse
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from p1_images import PASSWORD, pattern, write_hex


def wait_for(stream, text, timeout):
    seen = b""
    deadline = time.monotonic() + timeout
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise SystemExit("kvdrive did not say %r: %r" % (text, seen))
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            raise SystemExit("kvdrive ended: %r" % seen)
        seen += chunk


def one_run(folder, name, first_byte):
    master, slave = os.openpty()
    try:
        path = os.ttyname(slave)
        link = os.path.join(folder, name)
        start = time.monotonic()
        os.symlink(path, link)
        if not select.select([master], [], [], 10)[0]:
            raise SystemExit("no byte within 10 s of " + name)
        arrived = time.monotonic()
        byte = os.read(master, 1)
        if byte != first_byte:
            raise SystemExit("the first byte was %r, not the password's %r" % (byte, first_byte))
        os.unlink(link)
        return arrived - start
    finally:
        os.close(master)
        os.close(slave)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/default")
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="korvid-watch-") as scratch:
        flash_file = os.path.join(scratch, "p1.hex")
        eeprom_file = os.path.join(scratch, "p1.eep")
        write_hex(flash_file, pattern(16 * 1024, 7))
        write_hex(eeprom_file, pattern(512, 11))
        folder = os.path.join(scratch, "by-id")
        os.mkdir(folder)
        load_before = open("/proc/loadavg").read().split()[:3]
        kvdrive = subprocess.Popen(
            [os.path.join(args.build, "tools/kvdrive/kvdrive"), "--watch", folder, "--password", PASSWORD,
             "--flash", flash_file, "--eeprom", eeprom_file],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            # The watch says so once it is set.
            wait_for(kvdrive.stderr, b"ends the watch", 10)
            first_byte = bytes([int(PASSWORD.split()[0], 16)])
            times = []
            for run in range(args.runs):
                times.append(one_run(folder, "board%d" % run, first_byte))
                # The hung-up job ends; the next link finds the watch idle, as a new board would.
                time.sleep(0.3)
        finally:
            kvdrive.send_signal(signal.SIGTERM)
            kvdrive.wait(timeout=20)
        load_after = open("/proc/loadavg").read().split()[:3]

    ms = [t * 1000 for t in times]
    print("link to first password byte: median %.1f ms (%.1f-%.1f ms, %d runs; goal under 300 ms)"
          % (statistics.median(ms), min(ms), max(ms), len(ms)))
    print("load average before %s, after %s" % (" ".join(load_before), " ".join(load_after)))
    return 0 if statistics.median(ms) < 300 else 1


if __name__ == "__main__":
    sys.exit(main())
