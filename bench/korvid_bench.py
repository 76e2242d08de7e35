#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Figures of the korvid program itself, each over several runs (not part of the tests):

  start   start of the process to the first byte on the wire (the 100 ms start timer included),
          measured on the master side of a pseudo-terminal that COM1 is mapped to;
  rss     peak resident memory of an unattended run (P1 job against paced bootsim);
  p1      the P1 job (16 KiB flash and 512 B EEPROM, downloaded then verified at 115200 baud,
          then reset) through korvid and through kvdrive against paced bootsim: wall time of the
          whole process, and of the job alone (first output line to exit, which for korvid keeps
          the 200 ms pause before it ends).

Usage: bench/korvid_bench.py [BUILD_DIR] [--runs N] [--only start|rss|p1]
Runs headless (DISPLAY and WAYLAND_DISPLAY removed), settings in a temporary folder.
"""

import argparse
import os
import pty
import select
import statistics
import subprocess
import sys
import tempfile
import time

from p1_images import PASSWORD, pattern, write_hex


def headless_env(settings):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    env["KORVID_CONFIG_DIR"] = settings
    env.setdefault("XDG_RUNTIME_DIR", settings)
    return env


def korvid_args(hex_file, eep_file, save=True):
    args = ["--port:1", "--baud:115200", "--mhz:3686400", "--hex:" + hex_file, "--eep:" + eep_file,
            "--download:1", "--verify:1", "--reset:1", "--password:" + PASSWORD]
    return args + (["--save"] if save else [])


def write_ports(settings, device):
    with open(os.path.join(settings, "common.ini"), "w") as out:
        out.write("[Ports]\nCOM1=%s\n" % device)


def measure_start(build, settings, runs):
    """Milliseconds from spawning korvid to the first byte its serial line writes."""
    korvid = os.path.join(build, "korvid/app/korvid")
    results = []
    for _ in range(runs):
        master, slave = pty.openpty()
        write_ports(settings, os.ttyname(slave))
        start = time.monotonic()
        proc = subprocess.Popen([korvid] + korvid_args("/nonexistent.hex", "", save=False),
                                env=headless_env(settings), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([master], [], [], 5.0)
        first = time.monotonic()
        proc.kill()
        proc.wait()
        os.close(master)
        os.close(slave)
        if not ready:
            raise SystemExit("korvid wrote nothing to the line within 5 s")
        results.append((first - start) * 1000.0)
    return results


class Bootsim:
    def __init__(self, build):
        self.proc = subprocess.Popen([os.path.join(build, "tools/bootsim/bootsim"), "--device", "ATMega16",
                                      "--boot-size", "0", "--password", PASSWORD],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "PTY":
            raise SystemExit("bootsim did not start")
        self.path = line[1]

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def run_timed(command, env):
    """Wall seconds of the whole run, seconds from its first output line ("[I] Opening Port") to its
    end (the job itself), and peak RSS in MiB; fails on a non-zero exit."""
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = None
    for _ in proc.stdout:
        if first is None:
            first = time.monotonic()
    _, status, usage = os.wait4(proc.pid, 0)
    end = time.monotonic()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise SystemExit("%s failed with exit code %d" % (command[0], code))
    return end - start, end - (first or start), usage.ru_maxrss / 1024.0


def measure_jobs(build, settings, runs, images):
    hex_file, eep_file = images
    korvid = [os.path.join(build, "korvid/app/korvid")] + korvid_args(hex_file, eep_file)
    results = {"korvid": [], "kvdrive": [], "korvid job": [], "kvdrive job": [], "rss": []}
    for _ in range(runs):
        for tool in ("korvid", "kvdrive"):
            sim = Bootsim(build)
            try:
                if tool == "korvid":
                    write_ports(settings, sim.path)
                    wall, job, rss = run_timed(korvid, headless_env(settings))
                    results["rss"].append(rss)
                else:
                    command = [os.path.join(build, "tools/kvdrive/kvdrive"), "--no-records", "--device", sim.path, "--baud", "115200",
                               "--mhz", "3686400", "--password", PASSWORD, "--flash", hex_file, "--eeprom", eep_file,
                               "--verify", "--reset"]
                    wall, job, _ = run_timed(command, headless_env(settings))
                results[tool].append(wall)
                results[tool + " job"].append(job)
            finally:
                sim.close()
    return results


def spread(values, unit):
    return "median %.1f %s (min %.1f, max %.1f, %d runs)" % (statistics.median(values), unit, min(values), max(values),
                                                              len(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(__file__), "../build/default"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=("start", "rss", "p1"))
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as settings:
        if options.only in (None, "start"):
            start = measure_start(build, settings, options.runs * 2)
            print("start to first byte on the wire: " + spread(start, "ms") + "  (goal < 300 ms)")
        if options.only in (None, "rss", "p1"):
            hex_file = os.path.join(settings, "bench.hex")
            eep_file = os.path.join(settings, "bench.eep")
            write_hex(hex_file, pattern(16384, 7))
            write_hex(eep_file, pattern(512, 3))
            jobs = measure_jobs(build, settings, options.runs, (hex_file, eep_file))
            print("peak RSS of an unattended korvid run: " + spread(jobs["rss"], "MiB") + "  (goal < 60 MB)")
            for what in ("", " job"):
                label = "whole process" if not what else "job (first line to exit)"
                print("P1 %s through korvid:  %s" % (label, spread(jobs["korvid" + what], "s")))
                print("P1 %s through kvdrive: %s" % (label, spread(jobs["kvdrive" + what], "s")))
                ratios = [k / d for k, d in zip(jobs["korvid" + what], jobs["kvdrive" + what])]
                print("  korvid / kvdrive, run by run: %s; median %+.1f %%  (goal within 5 %%)"
                      % (", ".join("%.3f" % r for r in ratios), (statistics.median(ratios) - 1) * 100))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
