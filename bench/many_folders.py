#!/usr/bin/python3
"""Times the commands that work on many folders under Wine, as whole processes from the command to
its exit: one icon applied to 100 folders, each of 100 album folders given its own cover, and the
icons of 100 folders removed, each beside the same command on one folder, so that what a folder
costs beyond the picture work is (t100 - t1) / 99. Counts how often Explorer is told.

    many_folders.py CLI PICTURE FIXED_LETTER

CLI is brisvale-cli.exe, PICTURE a host path, made here into a photo-like 4000 x 3000 JPEG (the
one icon of every apply); FIXED_LETTER a drive mapped in WINEPREFIX (from the environment), below
which the folders are made. The album folders each hold a cover.jpg of their own, 600 x 600, drawn
here with Pillow.

Each figure is the median of ROUNDS rounds (spread: the lowest and the highest), the commands
interleaved round by round; an apply's icons are removed again before the next (not timed for the
covers). Every command's output is read through a pipe, the time each line arrives taken: a
cover's picture work is the time from its "Picture:" line to its "Image converted" line (which
includes making the temporary folder it is written in), its median over the 100 covers set beside
the same round's per-folder figure; where a folder's time goes comes from the same lines. Explorer
being told is counted from the output (its "Explorer told" lines) and, independently, from Wine's
trace of shell32's SHChangeNotify (WINEDEBUG=trace+shell) in one more run of each 100-folder
command: the notices sent, those that flush the queue (SHCNF_FLUSH: a refresh), and whether any
came before the last folder was done.
The last line is "many_folders apply_ms_per_folder=... covers_ms_per_folder=...
covers_beyond_picture_ms=... remove_ms_per_folder=... refreshes=...". A benchmark, not a test: it
asserts nothing.
"""

import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image, ImageChops, ImageDraw, ImageFilter

ROUNDS = 7
N = 100
PHOTO_SIZE = (4000, 3000)
COVER_SIDE = 600
SHCNF_FLUSH = 0x1000


def windows_path(host_path):
    return "Z:" + os.path.abspath(host_path).replace("/", "\\")


def make_photo(picture, path):
    """PICTURE scaled to fill the photo's size, with a grain, so that it holds as much detail for
    the decoder as a camera's photo does rather than the smooth fields of an enlargement."""
    source = Image.open(picture).convert("RGB")
    width, height = PHOTO_SIZE
    scale = max(width / source.width, height / source.height)
    big = source.resize((round(source.width * scale), round(source.height * scale)), Image.LANCZOS)
    left, top = (big.width - width) // 2, (big.height - height) // 2
    photo = big.crop((left, top, left + width, top + height))
    grain = Image.effect_noise(PHOTO_SIZE, 20).convert("RGB")
    ImageChops.add(photo, grain, 1.0, -128).save(path, quality=90)


def make_cover(path, seed):
    """An album cover of its own: a few soft shapes in colours of the seed, with grain."""
    rng = random.Random(seed)
    cover = Image.new("RGB", (COVER_SIDE, COVER_SIDE), tuple(rng.randrange(256) for _ in range(3)))
    draw = ImageDraw.Draw(cover)
    for _ in range(12):
        x, y = rng.randrange(-100, COVER_SIDE), rng.randrange(-100, COVER_SIDE)
        size = rng.randrange(40, 300)
        shape = draw.ellipse if rng.random() < 0.5 else draw.rectangle
        shape((x, y, x + size, y + size), fill=tuple(rng.randrange(256) for _ in range(3)))
    cover = cover.filter(ImageFilter.GaussianBlur(rng.uniform(1, 6)))
    grain = Image.effect_noise(cover.size, 12).convert("RGB")
    ImageChops.add(cover, grain, 1.0, -128).save(path, quality=90)


def run(cli, args):
    """Runs the command with its output through a pipe: the seconds from the command to the
    process's exit, and each line with the seconds at which it arrived. The pipe is read until the
    process ends, not until its end of file, which an Explorer the command started would hold open."""
    start = time.perf_counter()
    process = subprocess.Popen(["wine", cli, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
    lines = []

    def read():
        for raw in process.stdout:
            lines.append((time.perf_counter() - start, raw.decode(errors="replace").rstrip("\r\n")))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    process.wait()
    seconds = time.perf_counter() - start
    reader.join(timeout=2)
    if process.returncode != 0:
        output = "\n".join(text for _, text in lines[-40:])
        sys.exit(f"{' '.join(args[:3])} ... failed ({process.returncode}):\n{output}")
    return seconds, lines


def told_lines(lines):
    return sum("Explorer told of the change" in text for _, text in lines)


def step_name(text):
    """A line without its time and its folder-specific part: what it says was done."""
    return re.sub(r"^\[\d+\.\ds\] ", "", text).strip().split(":")[0]


def profile(lines, exit_at):
    """Where the time of a run goes: before the first folder, each folder's steps (the time up to
    each of its lines, median over the folders, labelled by that line), the notices, the exit."""
    starts = [i for i, (_, text) in enumerate(lines) if re.search(r"\] \[\d+/\d+\] ", text)]
    told = next((i for i, (_, text) in enumerate(lines) if "Explorer told" in text), None)
    if not starts or told is None:
        sys.exit("no folder lines, or no \"Explorer told\" line:\n" + "\n".join(t for _, t in lines[-40:]))
    steps = {}
    for k, first in enumerate(starts):
        last = starts[k + 1] if k + 1 < len(starts) else told
        for i in range(first + 1, last + 1):
            name = "to the next folder's line" if i == last else step_name(lines[i][1])
            steps.setdefault(name, []).append(lines[i][0] - lines[i - 1][0])
    per_folder = [(starts[k + 1] if k + 1 < len(starts) else told) for k in range(len(starts))]
    folder_times = [lines[end][0] - lines[first][0] for first, end in zip(starts, per_folder)]
    return {
        "first_line": lines[0][0],
        "before_folders": lines[starts[0]][0] - lines[0][0],
        "steps": {name: statistics.median(times) for name, times in steps.items()},
        "folder": statistics.median(folder_times),
        "folder_mean": statistics.mean(folder_times),
        "told": lines[told][0] - lines[told - 1][0],
        "after_told": exit_at - lines[told][0],
        "total": exit_at,
    }


def merged(profiles):
    """The median of each figure over several runs' profiles."""
    merged = {key: statistics.median(p[key] for p in profiles) for key in profiles[0] if key != "steps"}
    names = {name for p in profiles for name in p["steps"]}
    merged["steps"] = {name: statistics.median(p["steps"][name] for p in profiles if name in p["steps"])
                       for name in names}
    return merged


def picture_work(lines):
    """Per cover: from its "Picture:" line to its "Image converted" line."""
    times, picked = [], None
    for at, text in lines:
        if "Picture: " in text:
            picked = at
        elif "Image converted to ICO" in text and picked is not None:
            times.append(at - picked)
            picked = None
    return times


def traced_notices(cli, args):
    """shell32's SHChangeNotify calls, from Wine's trace: (count, flushing, any before the last
    folder's line). The trace and the output share one file, in the order they were written."""
    environment = dict(os.environ, WINEDEBUG="-all,trace+shell")
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", cli, *args], stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                       env=environment)
        out.seek(0)
        text = out.read().decode(errors="replace")
    notices, flushing, early, last_folder_seen = 0, 0, False, False
    for line in text.splitlines():
        if re.search(rf"\] \[{N}/{N}\] ", line):
            last_folder_seen = True
        found = re.search(r"trace:shell:SHChangeNotify \(0x([0-9a-f]+),0x([0-9a-f]+),", line)
        if found:
            notices += 1
            flushing += bool(int(found.group(2), 16) & SHCNF_FLUSH)
            early |= not last_folder_seen
    return notices, flushing, early


def spread(values, unit=1.0, digits=2):
    return (f"{statistics.median(values) * unit:.{digits}f} "
            f"({min(values) * unit:.{digits}f}–{max(values) * unit:.{digits}f})")


def main():
    cli, picture, letter = sys.argv[1:4]
    drive = os.path.realpath(os.path.join(os.environ["WINEPREFIX"], "dosdevices", letter.lower() + ":"))
    host_root = os.path.join(drive, "Many Folders")
    root = f"{letter}:\\Many Folders"
    if os.path.exists(host_root):
        shutil.rmtree(host_root)
    work = tempfile.mkdtemp()
    try:
        photo = os.path.join(work, "photo.jpg")
        make_photo(picture, photo)
        photo_mb = os.path.getsize(photo) / 1e6
        names = [f"Folder {i:03}" for i in range(1, N + 1)]
        albums = [f"Album {i:03}" for i in range(1, N + 1)]
        for name in names:
            os.makedirs(os.path.join(host_root, "Folders", name))
        for i, album in enumerate(albums):
            os.makedirs(os.path.join(host_root, "Albums", album))
            make_cover(os.path.join(host_root, "Albums", album, "cover.jpg"), i)
        os.makedirs(os.path.join(host_root, "One album", albums[0]))
        shutil.copy(os.path.join(host_root, "Albums", albums[0], "cover.jpg"),
                    os.path.join(host_root, "One album", albums[0]))
        cover_bytes = statistics.median(
            os.path.getsize(os.path.join(host_root, "Albums", a, "cover.jpg")) for a in albums)

        folders = [f"{root}\\Folders\\{name}" for name in names]
        album_folders = [f"{root}\\Albums\\{album}" for album in albums]
        one_album = [f"{root}\\One album\\{albums[0]}"]
        apply_100 = ["folder", "apply", *folders, windows_path(photo)]
        apply_1 = ["folder", "apply", folders[0], windows_path(photo)]
        covers_100 = ["folder", "apply-covers", f"{root}\\Albums"]
        covers_1 = ["folder", "apply-covers", f"{root}\\One album"]
        remove_100 = ["folder", "remove", *folders]
        remove_1 = ["folder", "remove", folders[0]]
        # Each apply with the removal after it; the removals of the plain applies are timed too.
        pairs = [
            (("apply", 100, apply_100), ("remove", 100, remove_100)),
            (("apply", 1, apply_1), ("remove", 1, remove_1)),
            (("covers", 100, covers_100), (None, 100, ["folder", "remove", *album_folders])),
            (("covers", 1, covers_1), (None, 1, ["folder", "remove", *one_album])),
        ]
        times = {(case, n): [] for case in ("apply", "covers", "remove") for n in (100, 1)}
        told, runs = {}, {case: [] for case in ("apply", "covers", "remove")}
        for r in range(ROUNDS):
            # Each round starts at another pair, so that none always runs first.
            for pair in pairs[r % len(pairs):] + pairs[:r % len(pairs)]:
                for case, n, command in pair:
                    seconds, lines = run(cli, command)
                    if case:
                        times[(case, n)].append(seconds)
                        told.setdefault((case, n), set()).add(told_lines(lines))
                        if n == N:
                            runs[case].append((lines, seconds))

        # Untimed: the notices as Wine traces them.
        traces = {"apply": traced_notices(cli, apply_100), "remove": traced_notices(cli, remove_100),
                  "covers": traced_notices(cli, covers_100)}
        run(cli, ["folder", "remove", *album_folders])
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(host_root, ignore_errors=True)

    per_folder = {case: [(a - b) / (N - 1) for a, b in zip(times[(case, N)], times[(case, 1)])]
                  for case in ("apply", "covers", "remove")}
    # A round's picture work is the median over its 100 covers, set beside the same round's figure.
    covers = [picture_work(lines) for lines, _ in runs["covers"]]
    pictures = [statistics.median(each) for each in covers]
    beyond = [total - picture for total, picture in zip(per_folder["covers"], pictures)]
    profiles = {case: merged([profile(lines, seconds) for lines, seconds in case_runs])
                for case, case_runs in runs.items()}

    print(f"{N} folders under Wine, whole process from command to exit; median of {ROUNDS} rounds "
          f"(lowest–highest)")
    print(f"  apply: one {PHOTO_SIZE[0]} × {PHOTO_SIZE[1]} JPEG ({photo_mb:.1f} MB) for all; covers: each album "
          f"its own {COVER_SIDE} × {COVER_SIDE} cover.jpg (about {cover_bytes / 1000:.0f} kB)")
    print(f"{'':20}{'100 folders, s':>20}{'1 folder, s':>20}{'per folder, ms':>22}   \"Explorer told\" lines")
    labels = {"apply": "folder apply", "covers": "folder apply-covers", "remove": "folder remove"}
    for case, label in labels.items():
        said = " / ".join(",".join(map(str, sorted(told[(case, n)]))) for n in (N, 1))
        print(f"{label:20}{spread(times[(case, N)]):>20}{spread(times[(case, 1)]):>20}"
              f"{spread(per_folder[case], 1000, 1):>22}   {said}")
    every = [t for each in covers for t in each]
    print(f"{'  one cover':20}{'':>40}{spread(pictures, 1000, 1):>22}   its picture work (single covers "
          f"{min(every) * 1000:.0f}–{max(every) * 1000:.0f})")
    print(f"{'  beyond it':20}{'':>40}{spread(beyond, 1000, 1):>22}")
    print()
    print("SHChangeNotify as Wine traces it, one more run of each 100-folder command")
    for case, (notices, flushing, early) in traces.items():
        print(f"  {labels[case]:20}{notices:4} notices, {flushing} flushing the queue, "
              f"{'some' if early else 'none'} before folder {N}")
    print()
    print("Where the time of a 100-folder run goes, from its lines as they arrived (ms, median of the rounds;")
    print("a step is the time up to its line, median over the folders; a folder's store lines come together")
    print("once its icon is set, so that work shows under the first of them)")
    for case, p in profiles.items():
        print(f"  {labels[case]}: {p['total'] * 1000:.0f} in all: {p['first_line'] * 1000:.0f} to the first line, "
              f"{p['before_folders'] * 1000:.0f} more to the first folder, a folder {p['folder'] * 1000:.1f} "
              f"(mean {p['folder_mean'] * 1000:.1f}), the notices {p['told'] * 1000:.1f}, "
              f"{p['after_told'] * 1000:.0f} to the exit")
        for name, seconds in sorted(p["steps"].items(), key=lambda item: -item[1]):
            print(f"      {seconds * 1000:7.2f}  {name}")

    counts = {case: {max(told[(case, N)])} | ({traces[case][1]} if traces[case][0] else set())
              for case in labels}
    refreshes = (str(next(iter(counts["apply"]))) if all(c == counts["apply"] and len(c) == 1 for c in counts.values())
                 else ",".join(f"{case}:{'/'.join(map(str, sorted(c)))}" for case, c in counts.items()))
    print(f"many_folders apply_ms_per_folder={statistics.median(per_folder['apply']) * 1000:.1f} "
          f"covers_ms_per_folder={statistics.median(per_folder['covers']) * 1000:.1f} "
          f"covers_beyond_picture_ms={statistics.median(beyond) * 1000:.1f} "
          f"remove_ms_per_folder={statistics.median(per_folder['remove']) * 1000:.1f} refreshes={refreshes}")


if __name__ == "__main__":
    main()
