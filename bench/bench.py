#!/usr/bin/env python3
"""Times inibale against tar on the same files; only Python's standard library and tar are used.

For each size an archive of the real shape is generated (names such as
..\\..\\UDKGame\\Config\\DefaultEngine.ini, ASCII, Windows-1252 and UTF-16LE contents, empty
files), unpacked once, and tarred from the unpacked folder, so both tools handle exactly the same
files. Every command runs several times, interleaved with its counterpart, and the median counts.
Peak resident memory comes from wait4's rusage of each run.
"""
import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time

SIZES = {
    # name: (entries, total content bytes, None) or (entries, None, bytes per entry)
    "small": (330, 4_500_000, None),
    "large": (20_000, 250_000_000, None),
    "huge": (4, None, 256 << 20),
}

LANGUAGES = ["INT", "DEU", "FRA", "ESN", "ITA", "POL", "RUS", "CZE", "HUN", "JPN", "KOR"]
UTF16 = {"POL", "RUS", "CZE", "HUN", "JPN", "KOR"}


def text_block(kind, size, rng):
    if size == 0:
        return b""
    if kind == "utf16":
        line = "Title=\u041f\u0440\u0438\u0432\u0435\u0442 \u65e5\u672c\u8a9e {}\r\n"
        unit = b"\xff\xfe" + "".join(line.format(i) for i in range(64)).encode("utf-16-le")
    elif kind == "cp1252":
        unit = "".join("Quit=M\u00f6chten Sie beenden? Ind\u00e9pendant \u00ae {}\n".format(i)
                       for i in range(64)).encode("cp1252")
    else:
        unit = "".join("Paths=..\\..\\Engine\\Content\\Item{}\n".format(rng.randrange(100000))
                       for _ in range(64)).encode("ascii")
    repeats = size // len(unit) + 1
    return (unit * repeats)[:size]


def entries_for(size_name, seed=1):
    count, total, per_entry = SIZES[size_name]
    rng = random.Random(seed)
    average = total // count if total else per_entry
    out = []
    for i in range(count):
        size = per_entry if per_entry else rng.randrange(0, 2 * average + 1)
        if i % 97 == 3 and not per_entry:
            size = 0
        if rng.randrange(3) == 0:
            name = "..\\..\\UDKGame\\Config\\Default{}{}.ini".format(rng.choice(["Engine", "Game", "Input", "UI"]), i)
            content = text_block("ascii", size, rng)
        else:
            lang = rng.choice(LANGUAGES)
            name = "..\\..\\UDKGame\\Localization\\{}\\Module{}.{}".format(lang, i, lang.lower())
            content = text_block("utf16" if lang in UTF16 else ("ascii" if lang == "INT" else "cp1252"), size, rng)
        out.append((name.encode("ascii"), content))
    return out


def write_archive(path, entries):
    with open(path, "wb") as f:
        f.write(struct.pack(">i", 2 * len(entries)))
        for name, content in entries:
            f.write(struct.pack(">i", len(name) + 1) + name + b"\0")
            f.write(struct.pack(">i", len(content) + 1))
            f.write(content)
            f.write(b"\0")


def run(argv, cwd, measure_memory=False):
    """Runs argv (stdout discarded); returns (seconds, peak RSS in bytes or None).

    Memory is measured through /usr/bin/time: a child forked straight from this Python process
    would start its peak RSS count from the parent's size."""
    if measure_memory:
        argv = ["/usr/bin/time", "-f", "%M"] + argv
    start = time.perf_counter()
    proc = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("command failed ({}): {}\n{}".format(proc.returncode, " ".join(argv), proc.stderr.decode(errors="replace")))
    rss = int(proc.stderr.decode().strip().splitlines()[-1]) * 1024 if measure_memory else None
    return elapsed, rss


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    if os.path.exists(path):
        os.remove(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="small,large,huge")
    parser.add_argument("--work", default=None, help="folder for the generated files (default: a temporary one)")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    work = os.path.abspath(args.work or os.path.join(os.path.dirname(os.path.abspath(__file__)), "out"))
    os.makedirs(work, exist_ok=True)

    rows = []
    startup = {"inibale": [], "tar": []}
    for _ in range(max(args.runs, 5) * 2):
        startup["inibale"].append(run([tool, "--version"], work)[0])
        startup["tar"].append(run(["tar", "--version"], work)[0])
    start_tool = statistics.median(startup["inibale"])
    start_tar = statistics.median(startup["tar"])
    rows.append(("startup", "inibale --version", start_tool, "tar --version", start_tar, None, None, None))

    per_entry = {}
    for size_name in args.sizes.split(","):
        folder = os.path.join(work, size_name)
        os.makedirs(folder, exist_ok=True)
        archive = os.path.join(folder, "Coalesced.ini")
        entries = entries_for(size_name)
        write_archive(archive, entries)
        del entries
        archive_size = os.path.getsize(archive)
        unpacked = os.path.join(folder, "unpacked")
        fresh(unpacked)
        run([tool, "unpack", archive, unpacked], folder)
        tarball = os.path.join(folder, "Coalesced.tar")
        subprocess.run(["tar", "-cf", tarball, "-C", unpacked, "."], check=True)
        count = SIZES[size_name][0]

        ours_dir = os.path.join(folder, "x-inibale")
        tars_dir = os.path.join(folder, "x-tar")
        pairs = [
            ("list", [tool, "list", archive], None, ["tar", "-tvf", tarball], None),
            ("info", [tool, "info", archive], None, ["tar", "-tvf", tarball], None),
            ("unpack", [tool, "unpack", archive, ours_dir], lambda: fresh(ours_dir),
             ["tar", "-xf", tarball, "-C", tars_dir], lambda: (fresh(tars_dir), os.makedirs(tars_dir))),
            ("pack", [tool, "pack", unpacked, os.path.join(folder, "packed.ini")], None,
             ["sh", "-c", 'tar -cf "$1" -C "$2" . && sync "$1"', "sh", os.path.join(folder, "packed.tar"), unpacked], None),
        ]
        times = {name: ([], [], []) for name, *_ in pairs}
        cat_times = []
        # One untimed round first warms the page cache; before every timed command the dirty
        # pages of the one before are written out, so no command pays for another's writes.
        def timed_run(argv, prep, samples, keep):
            if prep:
                prep()
            subprocess.run(["sync"], check=True)
            seconds = run(argv, folder)[0]
            if keep:
                samples.append(seconds)

        for round_number in range(args.runs + 1):
            keep = round_number > 0
            timed_run(["sh", "-c", 'cat "$1" > /dev/null', "sh", archive], None, cat_times, keep)
            for name, ours, ours_prep, theirs, theirs_prep in pairs:
                timed_run(ours, ours_prep, times[name][0], keep)
                timed_run(theirs, theirs_prep, times[name][1], keep)
            if round_number == 0:
                # Peak memory of each command, measured once, outside the timed rounds.
                for name, ours, ours_prep, _, _ in pairs:
                    if ours_prep:
                        ours_prep()
                    times[name][2].append(run(ours, folder, measure_memory=True)[1])
        cat = statistics.median(cat_times)
        for name, *_ in pairs:
            ours, theirs, rss = times[name]
            m_ours = statistics.median(ours)
            counterpart = {"list": "tar -tvf", "info": "tar -tvf", "unpack": "tar -xf", "pack": "tar -cf + sync"}[name]
            rows.append((size_name, "inibale " + name, m_ours, counterpart, statistics.median(theirs),
                         max(rss), archive_size, cat))
            if name in ("unpack", "pack"):
                per_entry[(size_name, name)] = (m_ours - start_tool) / count
        for path in (ours_dir, tars_dir, unpacked, tarball, archive, os.path.join(folder, "packed.ini"),
                     os.path.join(folder, "packed.tar")):
            fresh(path)

    lines = ["| size | command | inibale (s) | counterpart | counterpart (s) | ratio | vs cat | peak RSS | archive | RSS / archive |",
             "|---|---|---:|---|---:|---:|---:|---:|---:|---:|"]
    for size_name, ours_name, ours, theirs_name, theirs, rss, archive_size, cat in rows:
        ratio = ours / theirs if theirs else float("nan")
        if rss is None:
            lines.append("| {} | {} | {:.4f} | {} | {:.4f} | {:.2f} | | | | |".format(
                size_name, ours_name, ours, theirs_name, theirs, ratio))
            continue
        lines.append("| {} | {} | {:.4f} | {} | {:.4f} | {:.2f} | {:.2f} | {:.1f} MiB | {:.1f} MiB | {:.2f} |".format(
            size_name, ours_name, ours, theirs_name, theirs, ratio, ours / cat if cat else float("nan"),
            rss / 2**20, archive_size / 2**20, rss / archive_size))
    for name in ("unpack", "pack"):
        if ("small", name) in per_entry and ("large", name) in per_entry:
            small, large = per_entry[("small", name)], per_entry[("large", name)]
            lines.append("")
            lines.append("{} per entry after start-up: small {:.1f} us, large {:.1f} us, change {:+.0f}%".format(
                name, small * 1e6, large * 1e6, (large / small - 1) * 100))
    text = "\n".join(lines) + "\n"
    header = "Medians of {} interleaved runs; `bench/run --runs {}` on {} cores.\n\n".format(
        args.runs, args.runs, os.cpu_count())
    print(header + text)
    with open(args.out, "w") as f:
        f.write(header + text)


if __name__ == "__main__":
    main()
