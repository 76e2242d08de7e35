#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""P7: several boards at once through kvdrive's gang mode (not part of the tests).

Starts N chip-like bootsim devices (ATMega16 without a protected boot section, paced at the line rate), then runs the P1 job
(16 KiB flash and 512 B EEPROM, downloaded then verified at 115200 baud, then reset) once on one
device alone and once on all N at the same time through `kvdrive --device A --device B ...`.
Reports the wall times, their ratio, the load average before and after, the spread over the runs,
and checks that every device's written memories equal the images (no cross-talk).

Usage: bench/gang_bench.py [BUILD_DIR] [--boards N] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from p1_images import PASSWORD, pattern, write_hex


class Board:
    def __init__(self, build, folder, index):
        self.flash_out = os.path.join(folder, "flash%d.bin" % index)
        self.eeprom_out = os.path.join(folder, "eeprom%d.bin" % index)
        self.proc = subprocess.Popen(
            [os.path.join(build, "tools/bootsim/bootsim"), "--device", "ATMega16", "--boot-size", "0", "--password", PASSWORD,
             "--flash-out", self.flash_out, "--eeprom-out", self.eeprom_out],
            stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "PTY":
            raise SystemExit("bootsim did not start")
        self.path = line[1]

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)

    def holds(self, flash, eeprom):
        with open(self.flash_out, "rb") as f, open(self.eeprom_out, "rb") as e:
            return f.read()[:len(flash)] == flash and e.read()[:len(eeprom)] == eeprom


def run(build, boards, flash_file, eeprom_file):
    command = [os.path.join(build, "tools/kvdrive/kvdrive"), "--no-records", "--password", PASSWORD, "--baud", "115200",
               "--flash", flash_file, "--eeprom", eeprom_file, "--verify", "--reset", "-q"]
    for board in boards:
        command += ["--device", board.path]
    start = time.monotonic()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    elapsed = time.monotonic() - start
    if done.returncode != 0:
        raise SystemExit("kvdrive failed (%d):\n%s%s" % (done.returncode, done.stdout, done.stderr))
    return elapsed


def spread(values):
    return "median %.2f s (%.2f-%.2f s, %d runs)" % (statistics.median(values), min(values), max(values), len(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/default")
    parser.add_argument("--boards", type=int, default=8)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    flash = pattern(16 * 1024, 7)
    eeprom = pattern(512, 11)
    with tempfile.TemporaryDirectory(prefix="korvid-gang-") as folder:
        flash_file = os.path.join(folder, "p1.hex")
        eeprom_file = os.path.join(folder, "p1.eep")
        write_hex(flash_file, flash)
        write_hex(eeprom_file, eeprom)
        load_before = open("/proc/loadavg").read().split()[:3]
        boards = [Board(args.build, folder, i) for i in range(args.boards)]
        try:
            alone, gang = [], []
            for _ in range(args.runs):
                alone.append(run(args.build, boards[:1], flash_file, eeprom_file))
                gang.append(run(args.build, boards, flash_file, eeprom_file))
        finally:
            for board in boards:
                board.close()
        load_after = open("/proc/loadavg").read().split()[:3]
        intact = [board.holds(flash, eeprom) for board in boards]

    ratio = statistics.median(gang) / statistics.median(alone)
    print("one job alone:      " + spread(alone))
    print("%d jobs at once:     %s" % (args.boards, spread(gang)))
    print("ratio of medians:   %.3f (goal within 1.2)" % ratio)
    print("memories equal the images on %d of %d devices" % (sum(intact), len(intact)))
    print("load average before %s, after %s" % (" ".join(load_before), " ".join(load_after)))
    return 0 if all(intact) else 1


if __name__ == "__main__":
    sys.exit(main())
