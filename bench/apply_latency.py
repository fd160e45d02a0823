#!/usr/bin/python3
"""Times a drive apply and a folder apply under Wine, from the command to its outcome, beside the
same runs of an earlier build (BASELINE_CLI, the build before the icon appeared without an Explorer
restart), and says whether Explorer's process stayed the same.

    apply_latency.py CLI BASELINE_CLI PICTURE REMOVABLE_LETTER FIXED_LETTER

Both CLIs are brisvale-cli.exe and PICTURE a host path; WINEPREFIX (from the environment) has the
two test drives mapped.
Each figure is the median of RUNS applies, each run of each build in turn; between runs the icon is
removed again (not timed), so that every apply starts from a drive and a folder without one. The
time is the whole process's, start-up included, as a user of the command line waits for it; the
pipeline's own is its last "[… s]" line. A benchmark, not a test: it asserts nothing.
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 5


def wine(*args):
    """Runs a Windows program; its output goes through a file, not a pipe, which an Explorer it
    starts would hold open after it ends."""
    with tempfile.TemporaryFile() as out:
        result = subprocess.run(["wine", *args], stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        out.seek(0)
        result.stdout = out.read().decode(errors="replace")
    return result


def explorer_pids():
    """The host process ids of this prefix's explorer.exe (Wine's tasklist lists nothing)."""
    prefix = ("WINEPREFIX=" + os.environ["WINEPREFIX"]).encode()
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().lower()
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if b"explorer.exe" in command and prefix in environment:
            pids.append(int(pid))
    return sorted(pids)


def pipeline_seconds(output):
    times = re.findall(r"\[(\d+\.\d)s\]", output)
    return float(times[-1]) if times else float("nan")


def timed_apply(cli, command):
    before = explorer_pids()
    start = time.perf_counter()
    result = wine(cli, *command)
    wall = time.perf_counter() - start
    after = explorer_pids()
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}")
    return wall, pipeline_seconds(result.stdout), (before == after) if before else None


def main():
    cli, baseline, picture, removable, fixed = sys.argv[1:6]
    picture = "Z:" + os.path.abspath(picture).replace("/", "\\")
    folder = f"{fixed}:\\Bench Photos"
    wine("cmd", "/c", "mkdir", folder)
    cases = {
        "drive apply": ([ "drive", "apply", f"{removable}:", picture], ["drive", "remove", f"{removable}:"]),
        "folder apply": (["folder", "apply", folder, picture], ["folder", "remove", folder]),
    }
    builds = {"now": cli, "before": baseline}
    results = {(case, build): [] for case in cases for build in builds}
    for _ in range(RUNS):
        for case, (apply, remove) in cases.items():
            for build, program in builds.items():
                results[(case, build)].append(timed_apply(program, apply))
                wine(program, *remove)

    print(f"Apply under Wine, command to outcome; median of {RUNS} runs (pipeline's own time in brackets)")
    print(f"{'':14}{'now':>20}{'before':>20}   Explorer kept (now / before)")
    for case in cases:
        cells, kept = [], []
        for build in builds:
            runs = results[(case, build)]
            wall = statistics.median(r[0] for r in runs)
            own = statistics.median(r[1] for r in runs)
            cells.append(f"{wall:8.2f} s ({own:4.1f} s)")
            seen = [r[2] for r in runs if r[2] is not None]
            kept.append("no Explorer" if not seen else "yes" if all(seen) else "no")
        print(f"{case:14}{cells[0]:>20}{cells[1]:>20}   {kept[0]} / {kept[1]}")
    now = {case: statistics.median(r[0] for r in results[(case, 'now')]) for case in cases}
    print(f"latency drive_apply_s={now['drive apply']:.2f} folder_apply_s={now['folder apply']:.2f}")


if __name__ == "__main__":
    main()
