#!/usr/bin/python3
"""The user's own paths from a picture file to an icon, on photo-like pictures, beside the best a
user of Pillow or libvips could pick instead, each run as a whole process.

    photo_paths.py BENCH WORK_DIR [WINE_BENCH]

compare.py runs it after its own work (its tables and keys come before compare.py's last line);
run alone, it prints its tables and a last line "photo_paths ico_jpeg_vs_decode=… …".

The pictures: brisvale_bench --photo (seeded: sky and clouds, textured ground, sharp-edged shapes,
a vignette and sensor grain) at 1, 24 and 48 megapixels, saved by Pillow as a JPEG of quality 90
and as a PNG at Pillow's default compression, whose size is printed (a photograph's PNG: about
1.5 bytes a pixel).

Ours (brisvale_bench, natively and under Wine with WIC):
  cli       --cli-icon: brisvale-cli folder apply's icon (the picture opened and framed whole in the
            square as the crop editor first shows it, the PNG handed to the folder pipeline opened
            again and turned into the nine-size icon)
  editor    --editor-icon: the crop editor's "Use this icon" at once (its 256 render of the decoded
            picture, then the icon)
  decode    --decode: our decoder alone, opening the file
  rows      --decode-rows: the decoder's own pass over the rows as it reads the file, each band
            dropped as it comes: the floor of any work on the picture
Peers (bench/peers.py; each fits the picture whole into the 256 square, then the other sizes from
it): pillow, pillow_draft (thumbnail(): draft() and reduce()), vips (from the file at its defaults),
vips_seq (access=sequential), vips_thumbnail (vips_thumbnail, shrink-on-load); and vipsthumbnail,
the program, which writes the 256 alone.

Every figure is the median of RUNS runs of a whole process (start-up included: Python's and Wine's
too), every process of a run in an order that rotates from run to run. "1t" runs are held to one
core with taskset and told to use one thread (BRISVALE_THREADS=1, VIPS_CONCURRENCY=1; Pillow has
one); the others have every core and their own defaults. Peak memory is the process's maximum
resident size, as GNU time reports it. Best of peers is the fastest of the nine-size peers at that
file and thread count.
A benchmark, not a test: nothing is asserted.
"""

import os
import statistics
import subprocess
import sys
import time

from PIL import Image

RUNS = 5
SEED = 20261221
PICTURES = [("1mp", 1152, 864), ("24mp", 6000, 4000), ("48mp", 8485, 5657)]
KINDS = [("jpeg", "jpg"), ("png", "png")]
PEERS = ["pillow", "pillow_draft", "vips", "vips_seq", "vips_thumbnail"]
SHORT = {"pillow": "Pillow", "pillow_draft": "Pil draft", "vips": "vips", "vips_seq": "vips seq",
         "vips_thumbnail": "vips thumb"}
ONE_CORE = str(max(os.sched_getaffinity(0)))
HERE = os.path.dirname(os.path.abspath(__file__))


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_pictures(bench, folder):
    """{(kind, name): path}, every picture made here from the seed."""
    files = {}
    for name, w, h in PICTURES:
        ppm = os.path.join(folder, f"photo_{name}.ppm")
        subprocess.run([bench, "--photo", str(w), str(h), str(SEED), ppm], check=True)
        picture = Image.open(ppm)
        for kind, ext in KINDS:
            path = os.path.join(folder, f"photo_{name}.{ext}")
            picture.save(path, quality=90) if kind == "jpeg" else picture.save(path)
            files[(kind, name)] = path
        os.remove(ppm)
    return files


def commands(bench, wine_bench, path, out):
    """{implementation: argv}, each writing its result to out."""
    c = {"cli": [bench, "--cli-icon", path, out], "editor": [bench, "--editor-icon", path, out],
         "decode": [bench, "--decode", path], "rows": [bench, "--decode-rows", path]}
    if wine_bench:
        c["wine_cli"] = ["wine", wine_bench, "--cli-icon", wine_path(path), wine_path(out)]
        c["wine_editor"] = ["wine", wine_bench, "--editor-icon", wine_path(path), wine_path(out)]
        c["wine_decode"] = ["wine", wine_bench, "--decode", wine_path(path)]
        c["wine_rows"] = ["wine", wine_bench, "--decode-rows", wine_path(path)]
    for peer in PEERS:
        c[peer] = [sys.executable, os.path.join(HERE, "peers.py"), peer, path, out]
    c["vipsthumbnail"] = ["vipsthumbnail", path, "-s", "256", "-o", os.path.splitext(out)[0] + ".png"]
    return c


def timed(argv, one_thread, peak_file):
    """Wall seconds, peak resident bytes and what the process printed."""
    env = dict(os.environ)
    for name in ("BRISVALE_THREADS", "VIPS_CONCURRENCY"):
        env.pop(name, None)
    if one_thread:
        env.update(BRISVALE_THREADS="1", VIPS_CONCURRENCY="1")
        argv = ["taskset", "-c", ONE_CORE] + argv
    # The peak through GNU time: a process spawned from this one would count this one's size as
    # its own (its first exec starts from our memory), where time's is a few pages.
    argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv
    out_r, out_w = os.pipe()
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, env, file_actions=[
        (os.POSIX_SPAWN_DUP2, out_w, 1), (os.POSIX_SPAWN_CLOSE, out_r)])
    os.close(out_w)
    with os.fdopen(out_r) as pipe:
        printed = pipe.read()
    _, status, _ = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status):
        raise RuntimeError(f"{' '.join(argv)} failed")
    with open(peak_file) as f:
        peak = int(f.read().split()[-1]) * 1024
    return seconds, peak, printed


def measure(bench, folder, wine_bench, runs=RUNS):
    files = make_pictures(bench, folder)
    jobs = []
    for (kind, name), path in files.items():
        out = os.path.join(folder, f"photo_{name}_{kind}.ico")
        for impl, argv in commands(bench, wine_bench, path, out).items():
            for one in (True, False):
                jobs.append(((kind, name), impl, one, argv))
    results = {(f, i, one): [] for f, i, one, _ in jobs}
    # The first round warms the caches and Wine: not counted.
    for r in range(runs + 1):
        shift = (r * 7) % len(jobs)
        for f, impl, one, argv in jobs[shift:] + jobs[:shift]:
            result = timed(argv, one, os.path.join(folder, "peak.txt"))
            if r:
                results[(f, impl, one)].append(result)
    return files, results


def report(files, results):
    def med(key, what=0):
        runs = results.get(key)
        return statistics.median(r[what] for r in runs) if runs else None

    def inside(key):
        runs = results.get(key)
        return statistics.median(float(r[2].split()[0]) for r in runs) if runs else None

    columns = [(kind, name) for kind, _ in KINDS for name, _, _ in PICTURES]
    impls = list(dict.fromkeys(i for _, i, _ in results))
    head = f"{'':<20}" + "".join(f"{kind + ' ' + name:>11}" for kind, name in columns)

    print(f"photo-like pictures (seed {SEED}): " + ", ".join(
        f"{name} {w} x {h}" for name, w, h in PICTURES))
    for kind, name in columns:
        path = files[(kind, name)]
        w, h = next((w, h) for n, w, h in PICTURES if n == name)
        size = os.path.getsize(path)
        print(f"  {os.path.basename(path):<16} {size / 1e6:>7.2f} MB, {size * 8 / (w * h):.2f} bits a pixel")

    def spread(f, one):
        def iqr(runs):
            t = [r[0] for r in runs]
            if len(t) < 2:
                return 0.0
            q = statistics.quantiles(t, n=4)
            return (q[2] - q[0]) / statistics.median(t)
        return max(iqr(results[(f, i, one)]) for i in impls if (f, i, one) in results)

    def best(f, one):
        return min(med((f, p, one)) for p in PEERS)

    for one in (True, False):
        label = "one thread (taskset to one core)" if one else "every core"
        print()
        print(f"whole process, picture file to icon, median seconds of {RUNS} interleaved runs, {label}")
        print(head)
        for impl in impls:
            print(f"{impl:<20}" + "".join(f"{med((f, impl, one)):>11.3f}" for f in columns))
        print(f"{'spread':<20}" + "".join(f"{spread(f, one) * 100:>10.0f}%" for f in columns))
        print(f"ours / best of peers ({', '.join(PEERS)}), and beside vipsthumbnail (256 only), our decode and"
              " the decoder's rows alone")
        print(head)
        for impl in ("cli", "editor", "wine_cli", "wine_editor"):
            if (columns[0], impl, one) not in results:
                continue
            wine = "wine_" if impl.startswith("wine") else ""
            for to, what in (("best", "/best"), ("vipsthumbnail", "/vipsthumb"), (wine + "decode", "/decode"),
                             (wine + "rows", "/rows")):
                cells = []
                for f in columns:
                    b = best(f, one) if to == "best" else med((f, to, one))
                    cells.append(f"{med((f, impl, one)) / b:>11.2f}")
                print(f"{impl + what:<20}" + "".join(cells))
        print(f"{'best peer':<20}" + "".join(
            f"{SHORT[min(PEERS, key=lambda p: med((f, p, one)))]:>11}" for f in columns))

    print()
    print("ours inside the process (the seconds it prints, start-up and file set-up left out), every core")
    print(head)
    for impl in ("cli", "editor", "decode", "rows", "wine_cli", "wine_editor", "wine_decode", "wine_rows"):
        if (columns[0], impl, False) in results:
            print(f"{impl:<20}" + "".join(f"{inside((f, impl, False)):>11.3f}" for f in columns))
    print()
    print("peak memory of the whole process (maximum resident size), MB, every core")
    print(head)
    for impl in impls:
        print(f"{impl:<20}" + "".join(f"{med((f, impl, False), 1) / 1e6:>11.0f}" for f in columns))

    j24 = ("jpeg", "24mp")
    return [f"ico_jpeg_vs_decode={med((j24, 'cli', True)) / med((j24, 'decode', True)):.3f}",
            f"ico_jpeg_vs_vipsthumbnail={med((j24, 'cli', False)) / med((j24, 'vipsthumbnail', False)):.3f}",
            f"cli_peak_mb={med((j24, 'cli', False), 1) / 1e6:.0f}"]


def run(bench, folder, wine_bench=None):
    """Measures, prints the tables and returns the keys for the last line."""
    files, results = measure(bench, folder, wine_bench)
    return report(files, results)


def main():
    bench, folder = sys.argv[1], sys.argv[2]
    wine_bench = sys.argv[3] if len(sys.argv) > 3 else None
    print(" ".join(["photo_paths"] + run(bench, folder, wine_bench)))


if __name__ == "__main__":
    main()
