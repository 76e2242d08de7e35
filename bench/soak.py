#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Soak: many unattended korvid jobs in a row under heavy load (not part of the tests).

Starts BUSY busy loops (default 4, on whatever cores the machine has), then runs JOBS unattended
korvid jobs (default 200) one after another, each against a fresh chip-like bootsim (ATMega16,
paced at the line rate): download and verify a flash image of FLASH_KIB KiB and the 512 B EEPROM
image at 115200 baud, then reset. Headless (QT_QPA_PLATFORM=offscreen), settings in a temporary
folder. Every job must exit 0 with the seven list lines, and the device must hold the images
afterwards; for any job that does not, prints its exit code, standard output, standard error and
bootsim's log (-v). Stops the busy loops at the end, also when interrupted. Reports the count of
good jobs, the spread of the job times and the load average.

Usage: bench/soak.py [BUILD_DIR] [--jobs N] [--busy N] [--flash-kib N]
Exit code: 0 when every job succeeded, 1 otherwise.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from p1_images import PASSWORD, pattern, write_hex

BUSY_LOOP = "while :; do :; done"


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Bootsim:
    def __init__(self, build, folder):
        self.log_path = os.path.join(folder, "bootsim.log")
        self.flash_out = os.path.join(folder, "flash.bin")
        self.eeprom_out = os.path.join(folder, "eeprom.bin")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            [os.path.join(build, "tools/bootsim/bootsim"), "--device", "ATMega16", "--boot-size", "0", "--password",
             PASSWORD, "--flash-out", self.flash_out, "--eeprom-out", self.eeprom_out, "-v"],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "PTY":
            self.close()
            raise RuntimeError("bootsim did not start:\n" + self.read_log())
        self.path = line[1]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()

    def read_log(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def holds(self, flash, eeprom):
        try:
            with open(self.flash_out, "rb") as f, open(self.eeprom_out, "rb") as e:
                return f.read()[:len(flash)] == flash and e.read()[:len(eeprom)] == eeprom
        except OSError:
            return False


def environment(settings):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["KORVID_CONFIG_DIR"] = settings
    if "XDG_RUNTIME_DIR" not in env:
        # Qt wants one, private to the user.
        runtime = os.path.join(settings, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
    return env


def as_text(captured):
    """What a killed child wrote (bytes even when text was asked for)."""
    if isinstance(captured, bytes):
        return captured.decode(errors="replace")
    return captured or ""


def run_job(build, folder, images, flash, eeprom):
    """None on success, else the text that says why the job failed; and its wall time."""
    settings = os.path.join(folder, "settings")
    os.makedirs(settings, exist_ok=True)
    sim = Bootsim(build, folder)
    try:
        with open(os.path.join(settings, "common.ini"), "w") as out:
            out.write("[Ports]\nCOM1=%s\n" % sim.path)
        command = [os.path.join(build, "korvid/app/korvid"), "--port:1", "--baud:115200", "--mhz:3686400",
                   "--hex:" + images[0], "--eep:" + images[1], "--download:1", "--verify:1", "--reset:1",
                   "--password:" + PASSWORD, "--save"]
        start = time.monotonic()
        try:
            done = subprocess.run(command, env=environment(settings), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace",
                                  timeout=120)
            code, out, err = done.returncode, done.stdout, done.stderr
        except subprocess.TimeoutExpired as expired:
            code = "none (killed after 120 s)"
            out, err = as_text(expired.stdout), as_text(expired.stderr)
        elapsed = time.monotonic() - start
        sim.close()
        lines = out.splitlines()
        problem = None
        if code != 0:
            problem = "exit code %s" % code
        elif len(lines) != 7 or lines[-1] != "[I] Resetting target device":
            problem = "exit code 0, but not the seven list lines"
        elif not sim.holds(flash, eeprom):
            problem = "exit code 0, but the device does not hold the images"
        if problem is None:
            return None, elapsed
        return ("%s after %.1f s (load %s)\n--- standard output ---\n%s--- standard error ---\n%s"
                "--- bootsim's log ---\n%s" % (problem, elapsed, loadavg(), out, err, sim.read_log())), elapsed
    finally:
        sim.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build/default")
    parser.add_argument("--jobs", type=int, default=200)
    parser.add_argument("--busy", type=int, default=4, help="busy loops running meanwhile")
    parser.add_argument("--flash-kib", type=int, default=4, help="size of the flash image (at most 15)")
    args = parser.parse_args()
    if args.jobs < 1 or args.busy < 0 or not 1 <= args.flash_kib <= 15:
        parser.error("--jobs from 1, --busy from 0, --flash-kib from 1 to 15")
    build = os.path.abspath(args.build)
    for program in ("korvid/app/korvid", "tools/bootsim/bootsim"):
        if not os.access(os.path.join(build, program), os.X_OK):
            raise SystemExit("no %s in %s: build it first" % (program, build))

    with tempfile.TemporaryDirectory(prefix="korvid-soak-") as folder:
        flash, eeprom = pattern(args.flash_kib * 1024, 7), pattern(512, 11)
        images = (os.path.join(folder, "p.hex"), os.path.join(folder, "p.eep"))
        write_hex(images[0], flash)
        write_hex(images[1], eeprom)

        print("load before: %s; %d busy loops, %d jobs of %d KiB flash + 512 B EEPROM" %
              (loadavg(), args.busy, args.jobs, args.flash_kib), flush=True)
        busy = [subprocess.Popen(["sh", "-c", BUSY_LOOP]) for _ in range(args.busy)]
        failures = []
        times = []
        loads = []
        try:
            for job in range(1, args.jobs + 1):
                job_folder = os.path.join(folder, "job%d" % job)
                os.makedirs(job_folder)
                problem, elapsed = run_job(build, job_folder, images, flash, eeprom)
                times.append(elapsed)
                if problem:
                    failures.append(job)
                    print("job %d FAILED: %s" % (job, problem), flush=True)
                if job % 20 == 0 or job == args.jobs:
                    loads.append(float(loadavg().split()[0]))
                    print("%d jobs, %d failed, load %s" % (job, len(failures), loadavg()), flush=True)
        finally:
            for proc in busy:
                proc.kill()
                proc.wait()

        good = args.jobs - len(failures)
        print("%d of %d jobs succeeded%s" % (good, args.jobs,
                                             "" if not failures else " (failed: %s)" % ", ".join(map(str, failures))))
        print("job time: median %.2f s, min %.2f s, max %.2f s; 1-minute load during the run %.1f to %.1f" %
              (statistics.median(times), min(times), max(times), min(loads), max(loads)))
        print("load after: %s" % loadavg())
        return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
