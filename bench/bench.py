#!/usr/bin/env python3
"""Times inibale against tar on the same files; only Python's standard library and tar are used
(and gettext's msgcat for the translation rows).

    bench/run [--runs N] [--sizes small,large,huge,console] [--rows ROW,...] [--cores LIST] [--work DIR]
              [--out FILE] [--quick]
    bench/run --scaling [--runs N] [--work DIR] [--out FILE]

    --runs N      timed rounds after the warm-up round (default 5); the median of them counts
    --sizes LIST  archive sizes, comma-separated (default small,large,huge):
                  small 330 entries, 4.5 MiB (a real game's file); large 20,000 entries, 238 MiB;
                  huge 4 entries of 256 MiB; console, not among the default ones, a console
                  release's sectioned archive: 24 files, 1.6 MiB, every string UTF-16 (see below);
                  translation, not among the default ones either, a console archive of one
                  language: 100 files, 16,000 localized strings, and its Japanese translation
    --rows LIST   what to measure, comma-separated (default all):
                  version       inibale --version vs tar --version (once, not per size)
                  list, info    vs tar -tvf
                  unpack-fresh  unpack into a folder that does not exist vs tar -xf into an empty
                                one (removing the previous folder is not timed)
                  unpack-over   unpack onto the tool's own previous output of the same archive (the
                                edit loop) vs tar -xf onto tar's own previous output
                  pack          pack the unpacked folder vs tar -cf of it followed by sync of the tar
                  get           get one value vs inibale list of the same archive
                  set           set one value into a new file (-o) vs cp of the archive + sync
                  apply         apply a patch of 100 hunks (one value in each of 100 entries) into a
                                new file vs cp of the archive + sync
                  diff          diff the archive against the same with those 100 values changed vs
                                inibale unpack into a fresh folder
    --cores LIST  the core counts to measure at, comma-separated (default all,2): "all" runs every
                  command on every core of the machine; a number N runs both the tool and its
                  counterpart (and cat) under `taskset -c 0-(N-1)`, as on a machine of N cores
                  find          find a key (MaxPlayers, held by a third of the entries) vs grep -ri of it
                                over the unpacked folder, both in the C.UTF-8 locale
                  find-list     the same find vs inibale list of the archive
                  get-folder    get one value from the unpacked folder vs pack of it + get from the archive
                  diff-folder   diff the archive against the unpacked folder of the modified one vs pack
                                of that folder + diff of the archives
                  po            (translation size only) po of the archive --translation its Japanese
                                one vs gettext's msgcat of the PO it wrote
                  translate     (translation size only) translate of the archive with that PO vs the
                                same msgcat; its output must be the Japanese archive
    --work DIR    folder for the generated files (default bench/out); its file system is measured
    --out FILE    where the table is written (default bench/results.md, with --quick
                  bench/results-quick.md, which git ignores)
    --quick       a re-measurement in well under a minute: small size, 3 runs, unless --sizes or
                  --runs say otherwise
    --scaling     instead of the table against tar, the table of how cost grows with the work
                  (written to bench/results-scaling.md unless --out says otherwise; see below)

On the console archive only list, info, unpack-fresh, unpack-over, pack, get, set, apply and diff
are measured; list and get are measured against inibale --version, apply and diff change three
values, one in each of three files, and the set row's output is checked too. The archive is
written in the sectioned layout directly: a file count, then per file its name, a section count
and sections, per section its name, a pair count and key/value pairs; every integer 32-bit
big-endian, every non-empty string UTF-16LE with a negative length, every empty one of length 0.
It has 24 files of configuration and localization (INT, FRA, DEU, ITA, ESN, JPN), about 600
sections (some empty) and 20,000 pairs; about one key in seven repeats the one before it, one
value in twenty-five is empty, and values carry line feeds, tabs, edge spaces and, in Japanese,
characters outside the basic plane. Before any timing the run stops unless list and info show
every file of a whole sectioned archive and unpack and pack give its bytes back.

For each flat size an archive of the real shape is generated (names such as
..\\..\\UDKGame\\Config\\DefaultEngine.ini, ASCII, Windows-1252 and UTF-16LE contents, empty
files), unpacked once, packed once and tarred from the unpacked folder, so both tools handle
exactly the same files. Every command runs several times, paired with its counterpart (which of
the two goes first alternates from round to round), after one untimed warm-up round; the median
counts. Dirty pages are written out before every timed command. Peak resident memory is measured
once per command through /usr/bin/time. `cat archive > /dev/null` is the floor for reading.

The tool's output is checked too, outside the timing: every unpack must give the same tree as the
first one and every pack the same bytes as the first one, so a fast path that writes something
else stops the run.

Each ratio is printed next to its goal (GOALS below) and whether it is met; every table starts
with the machine it came from, since the figures are compared across machines.

With --scaling: apply -o of a patch adding 5,000 and 20,000 entries to a flat archive of ten, of
one adding 5,000 and 20,000 sections to one of its entries and of one removing the added entries
again, and diff -o of the archives before and after each patch (the goals: four times the work at most five times the time, and 20,000
added entries under a second); the peak memory of list, info, get, set -o, unpack, find and pack
of the unpacked folder on a sectioned archive of one file of ten million empty pairs (80 MB;
the goal: at most 8 times the archive plus 64 MiB), and of diff -o and apply -o of two flat
archives of the large size that differ in every non-empty entry (the goal: under 256 MiB). The
median of the runs counts; peak memory is measured in one more run.
"""
import argparse
import filecmp
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time

MiB = 1 << 20

SIZES = {
    # name: (entries, total content bytes, None) or (entries, None, bytes per entry)
    "small": (330, 4_500_000, None),
    "large": (20_000, 250_000_000, None),
    "huge": (4, None, 256 << 20),
    # A console release's sectioned archive (see console_files): files and bytes of the whole.
    "console": (24, 1_600_000, None),
    # A console archive of one language to translate (see translation_files): files and strings.
    "translation": (100, 16_000, None),
}

# The sizes written in the sectioned layout rather than the flat one.
SECTIONED_SIZES = ("console",)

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


CONFIG_HEAD = b"[Engine.GameInfo]\nMaxPlayers=16\n"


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
            # A section with one key of one value first, for get, set and patches to name.
            content = CONFIG_HEAD + text_block("ascii", size - len(CONFIG_HEAD), rng) \
                if size >= len(CONFIG_HEAD) else text_block("ascii", size, rng)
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


# The sectioned archive of a console release: 24 files of about 1.6 MB in all, every non-empty
# string stored in UTF-16LE (a negative length), every empty one with length 0, integers
# big-endian as on the older console (the sectioned reader takes either order alike).
CONSOLE_FILES, CONSOLE_BYTES = SIZES["console"][:2]
CONSOLE_ORDER = ">"
GAME = "KestrelGame"
CONSOLE_LANGUAGES = ["INT", "FRA", "DEU", "ITA", "ESN", "JPN"]

# The values the console rows edit, each the one value of its key in its section: get and set
# name the first; the modified archive that diff compares and apply's patch makes has all three
# changed, one in each of three files (two configs and a localization file).
CONSOLE_CHANGES = [
    ("..\\..\\{}\\Config\\DefaultGame.ini".format(GAME), "KestrelGame.KGameInfo", "MaxPlayers", "16", "32"),
    ("..\\..\\{}\\Config\\DefaultEngine.ini".format(GAME), "Engine.Engine", "MaxSmoothedFrameRate", "62", "120"),
    ("..\\..\\{}\\Localization\\INT\\{}.int".format(GAME, GAME), "KMenu_Main", "StartGameText", "Start game",
     "Begin the campaign"),
]

CONFIG_KEYS = ["bEnabled", "MaxSpeed", "DefaultMap", "ClassName", "MeshName", "DrawScale", "CollisionRadius",
               "BaseDamage", "FireInterval", "AmmoCount", "bAutoFire", "Priority", "VolumeMultiplier", "PitchRange",
               "TextureGroup", "LODBias", "MinLODSize", "MaxLODSize", "FilterMode", "+Paths", "Bindings",
               "+ActiveClassRedirects", "Suppress", "ServerPackages", "CameraOffset", "DeadZone",
               "LookSensitivity", "ViewDistanceScale", "SpawnDelay", "bShowHints"]
LOCALIZATION_KEYS = ["Title", "Description", "ToolTip", "Caption", "Message", "Hint", "ButtonText", "Objective",
                     "Subtitle", "FriendlyName", "StatusText", "Prompt", "ItemName", "LoadingTip"]
WORDS = {
    "INT": "the of squad enemy reach extraction point before dawn your weapon overheats press hold to reload "
           "ammunition supply crate found objective complete".split(),
    "FRA": "le escouade ennemi atteindre point d'extraction avant l'aube votre arme surchauffe appuyez "
           "maintenez recharger munitions caisse trouvée objectif terminé élevé déjà".split(),
    "DEU": "der Trupp Feind erreicht Extraktionspunkt vor Morgengrauen Ihre Waffe überhitzt drücken halten "
           "nachladen Munition Kiste gefunden Ziel erfüllt Größe schließen".split(),
    "ITA": "la squadra nemico raggiungi punto di estrazione prima dell'alba arma surriscalda premi tieni "
           "ricarica munizioni cassa trovata obiettivo completato più".split(),
    "ESN": "el escuadrón enemigo alcanza punto de extracción antes del amanecer tu arma sobrecalienta pulsa "
           "mantén recargar munición caja encontrada objetivo completado ¿listo? ¡vamos!".split(),
    # Japanese text, with a few characters outside the basic plane (stored as surrogate pairs).
    "JPN": "分隊 敵 夜明け 前に 脱出 地点 到達 せよ 武器 過熱 ボタン 長押し リロード 弾薬 補給 箱 発見 目標 "
           "達成 \U00020b9f\u308b \U00029e3d 焼き".split(),
}


def console_files(seed=7):
    """The files of the console archive: [(name, [(section, [(key, value)])])], seeded."""
    rng = random.Random(seed)
    names = ["..\\..\\{}\\Config\\Default{}.ini".format(GAME, part)
             for part in ("Game", "Engine", "Input", "UI", "AI", "Weapon", "Compat", "SystemSettings")]
    for module in ("KestrelGame", "KestrelMenus"):
        for lang in CONSOLE_LANGUAGES:
            # Letter case of extensions varies inside one game.
            extension = lang if lang == "JPN" and module == "KestrelMenus" else lang.lower()
            names.append("..\\..\\{}\\Localization\\{}\\{}.{}".format(GAME, lang, module, extension))
    names += ["..\\..\\Engine\\Localization\\INT\\Core.int", "..\\..\\Engine\\Localization\\INT\\Engine.int",
              "..\\..\\Engine\\Localization\\JPN\\Core.JPN", "..\\..\\Engine\\Localization\\JPN\\engine.jpn"]
    assert len(names) == CONSOLE_FILES
    weights = [rng.uniform(0.2, 2.0) for _ in names]
    budgets = [CONSOLE_BYTES * w / sum(weights) for w in weights]
    planted = {(name, section): (key, old) for name, section, key, old, _ in CONSOLE_CHANGES}
    files = []
    for number, (name, budget) in enumerate(zip(names, budgets)):
        config = "\\Config\\" in name
        lang = None if config else name.split("\\")[-2]
        sections, size = [], 0
        while size < budget:
            index = len(sections)
            if config:
                section = "{}.K{}{}".format(GAME, rng.choice(["Pawn", "Weapon", "Vehicle", "Camera", "HUD", "Game"]),
                                            index) if rng.randrange(4) else "Engine.Sub{}{}".format(number, index)
            else:
                section = "K{}_{}{}".format(rng.choice(["Menu", "Hud", "Mission", "Item", "Tip"]), number, index)
            pairs = console_pairs(rng, config, lang)
            sections.append((section, pairs))
            size += sectioned_size(section) + sum(sectioned_size(k) + sectioned_size(v) for k, v in pairs)
        # The edited value sits in a section of its own in the middle of the file.
        for (planted_name, section), (key, old) in planted.items():
            if planted_name == name:
                pairs = console_pairs(rng, config, lang)
                pairs.insert(len(pairs) // 2, (key, old))
                sections.insert(len(sections) // 2, (section, pairs))
        files.append((name, sections))
    return files


def console_pairs(rng, config, lang):
    """The pairs of one section: mostly 5 to 60, some sections empty; about one key in seven
    repeats the one before it (an array), and about one value in twenty-five is empty."""
    if rng.randrange(30) == 0:
        return []
    pairs, used = [], set()
    for _ in range(rng.randrange(5, 61)):
        if pairs and rng.randrange(7) == 0:
            key = pairs[-1][0]
        else:
            base = rng.choice(CONFIG_KEYS if config else LOCALIZATION_KEYS)
            key = base if config else base + str(rng.randrange(1000))
            while key in used:
                key = base + str(rng.randrange(1000))
        used.add(key)
        if rng.randrange(25) == 0:
            value = ""
        else:
            value = config_value(rng) if config else localized_value(rng, lang)
        pairs.append((key, value))
    return pairs


def config_value(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return str(rng.randrange(2000))
    if kind == 1:
        return "{:.2f}".format(rng.uniform(0, 100))
    if kind == 2:
        return rng.choice(["True", "False"])
    if kind == 3:
        return "..\\Content\\Maps\\Level{:03d}".format(rng.randrange(500))
    if kind == 4:
        return "(X={:.1f},Y={:.1f},Z={:.1f})".format(rng.uniform(-9, 9), rng.uniform(-9, 9), rng.uniform(-9, 9))
    return "{}.K{}_{}".format(GAME, rng.choice(["Weap", "Proj", "Pawn", "Dmg"]), rng.randrange(300))


def localized_value(rng, lang):
    """A line of text; some are paragraphs with line feeds, a few have a tab or edge spaces."""
    words = WORDS[lang]
    joiner = "" if lang == "JPN" else " "
    if rng.randrange(30) == 0:
        lines = [joiner.join(rng.choice(words) for _ in range(rng.randrange(6, 16)))
                 for _ in range(rng.randrange(2, 5))]
        text = rng.choice(["\n", "\r\n", "\n\n"]).join(lines)
    else:
        text = joiner.join(rng.choice(words) for _ in range(rng.randrange(1, 12)))
    edge = rng.randrange(40)
    if edge == 0:
        text = " " + text
    elif edge == 1:
        text = text + "  "
    elif edge == 2:
        text = text.replace(" ", "\t", 1) if joiner else "\t" + text
    return text


def sectioned_size(text):
    return 4 + (len(text.encode("utf-16-le")) + 2 if text else 0)


def write_sectioned_archive(path, files, changes=()):
    """Writes files in the sectioned layout; changes are (file, section, key, old, new) values to
    put in place of the planted ones."""
    replace = {(name, section, key): new for name, section, key, _, new in changes}

    def integer(number):
        return struct.pack(CONSOLE_ORDER + "i", number)

    def string(text):
        if not text:
            return integer(0)
        units = text.encode("utf-16-le") + b"\0\0"
        return integer(-(len(units) // 2)) + units

    parts = [integer(len(files))]
    for name, sections in files:
        parts += [string(name), integer(len(sections))]
        for section, pairs in sections:
            parts += [string(section), integer(len(pairs))]
            for key, value in pairs:
                parts += [string(key), string(replace.get((name, section, key), value))]
    with open(path, "wb") as f:
        f.write(b"".join(parts))


ROWS = ["version", "list", "info", "unpack-fresh", "unpack-over", "pack", "get", "set", "apply", "diff", "find", "find-list", "get-folder", "diff-folder", "po", "translate"]

# The rows measured on the translation size alone, and only they.
TRANSLATION_ROWS = ("po", "translate")

# The rows that change values, measured where entries are of the real size (the huge entries are
# no config file anyone edits).
EDIT_ROWS = ("get", "set", "apply", "diff", "find", "find-list", "get-folder", "diff-folder")
EDIT_SIZES = ("small", "large", "console")

# The rows measured on the console archive: its text is UTF-16, so grep finds nothing in the
# unpacked folder, and the folder rows' goals are the flat ones'.
CONSOLE_ROWS = ("list", "info", "unpack-fresh", "unpack-over", "pack", "get", "set", "apply", "diff")

# The entries a patch changes in the apply and diff rows: one value in each of this many.
PATCHED_ENTRIES = 100

# A memory goal that grows with what a command changes: set and apply may hold the entries they
# change, and copy the rest from file to file.
PLUS_CHANGED = "64 MiB + the entries changed"

# What the speed work aims at: (row, size, cores) -> (highest ratio to the counterpart, highest
# peak RSS), cores "all" or a number; a goal given for "all" holds at every core count unless one
# is given for that count. Rows the goals name with a size have the goal at that size only; the
# rest at the large size, where the figures they were set from were measured; pack's memory goal
# holds at any size.
GOALS = {
    ("version", "startup", "all"): (2.3, None),
    ("list", "small", "all"): (1.1, None),
    ("list", "large", "all"): (0.3, 32 * MiB),
    ("info", "large", "all"): (0.3, 32 * MiB),
    ("unpack-over", "large", "all"): (0.3, 64 * MiB),
    ("unpack-fresh", "large", "all"): (0.4, 64 * MiB),
    ("unpack-fresh", "large", "2"): (0.5, 64 * MiB),
    ("unpack-fresh", "huge", "all"): (1.0, 64 * MiB),
    ("unpack-over", "huge", "all"): (None, 64 * MiB),
    ("pack", "small", "all"): (None, 48 * MiB),
    ("pack", "large", "all"): (0.4, 48 * MiB),
    ("pack", "huge", "all"): (1.0, 48 * MiB),
    ("get", "large", "all"): (1.0, None),
    ("set", "large", "all"): (1.2, PLUS_CHANGED),
    ("apply", "large", "all"): (1.5, PLUS_CHANGED),
    ("diff", "large", "all"): (1.0, None),
    ("find", "large", "all"): (0.5, None),
    ("find-list", "small", "all"): (1.5, None),
    ("get-folder", "large", "all"): (1.0, None),
    ("diff-folder", "large", "all"): (1.0, None),
    # On the console archive, where every entry is a structure of strings rather than bytes,
    # against the commands' floors: start-up, a copy that reaches the disk, an unpack.
    ("list", "console", "all"): (1.5, None),
    ("get", "console", "all"): (1.5, None),
    ("set", "console", "all"): (2.5, None),
    ("apply", "console", "all"): (2.5, None),
    ("diff", "console", "all"): (1.5, None),
    # Against gettext's own msgcat of the same PO.
    ("po", "translation", "all"): (0.25, 64 * MiB),
    ("translate", "translation", "all"): (0.4, 64 * MiB),
}


def goal_for(name, size, cores):
    return GOALS.get((name, size, cores), GOALS.get((name, size, "all"), (None, None)))


LABELS = {
    # row: (our command, counterpart)
    "version": ("inibale --version", "tar --version"),
    "list": ("inibale list", "tar -tvf"),
    "info": ("inibale info", "tar -tvf"),
    "unpack-fresh": ("inibale unpack, fresh folder", "tar -xf, fresh folder"),
    "unpack-over": ("inibale unpack, over existing", "tar -xf, over existing"),
    "pack": ("inibale pack", "tar -cf + sync"),
    "get": ("inibale get, one value", "inibale list"),
    "set": ("inibale set -o, one value", "cp + sync"),
    "apply": ("inibale apply -o, {} hunks".format(PATCHED_ENTRIES), "cp + sync"),
    "diff": ("inibale diff -o, {} hunks".format(PATCHED_ENTRIES), "inibale unpack, fresh folder"),
    "find": ("inibale find, a key", "grep -ri, unpacked folder"),
    "find-list": ("inibale find, a key", "inibale list"),
    "get-folder": ("inibale get, unpacked folder", "inibale pack + get"),
    "diff-folder": ("inibale diff, unpacked folder", "inibale pack + diff"),
    "po": ("inibale po --translation", "msgcat of its PO"),
    "translate": ("inibale translate -o, that PO", "msgcat of that PO"),
}

# Where a size's rows are measured against something else or edit another number of values.
LABELS_BY_SIZE = {
    "console": {
        "list": ("inibale list", "inibale --version"),
        "get": ("inibale get, one value", "inibale --version"),
        "apply": ("inibale apply -o, {} hunks".format(len(CONSOLE_CHANGES)), "cp + sync"),
        "diff": ("inibale diff -o, {} hunks".format(len(CONSOLE_CHANGES)), "inibale unpack, fresh folder"),
    },
}


def labels_for(name, size):
    return LABELS_BY_SIZE.get(size, {}).get(name, LABELS[name])


# What find and grep look for, as a modder types it; both run in this locale.
FIND_TEXT = "maxplayers"
C_UTF8 = ["env", "LC_ALL=C.UTF-8"]


def on_cores(argv, cores):
    """argv limited to the first `cores` cores of the machine; unchanged for "all"."""
    if cores == "all":
        return argv
    return ["taskset", "-c", "0-{}".format(int(cores) - 1)] + argv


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


def differs(argv):
    """argv run through sh so that exit code 1 (diff's "the archives differ") counts as success."""
    return ["sh", "-c", '"$@"; test $? -le 1', "sh"] + argv


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    if os.path.lexists(path):
        os.remove(path)


def tree_difference(expected, actual):
    """Returns the first difference between two folders (names, kinds, file bytes), or None."""
    def listing(top):
        found = {}
        for folder, dirs, files in os.walk(top):
            relative = os.path.relpath(folder, top)
            for name in dirs:
                found[os.path.normpath(os.path.join(relative, name))] = "folder"
            for name in files:
                found[os.path.normpath(os.path.join(relative, name))] = "file"
        return found
    want, have = listing(expected), listing(actual)
    for name in sorted(set(want) | set(have)):
        if want.get(name) != have.get(name):
            return "{}: {} expected, {} found".format(name, want.get(name, "nothing"), have.get(name, "nothing"))
        if want[name] == "file" and not filecmp.cmp(os.path.join(expected, name), os.path.join(actual, name), shallow=False):
            return "{}: different contents".format(name)
    return None


def read_first(path, prefix):
    try:
        with open(path, errors="replace") as f:
            for line in f:
                if line.startswith(prefix):
                    return line.split(":", 1)[1].strip() if ":" in line else line[len(prefix):].strip()
    except OSError:
        pass
    return None


def file_system_of(path):
    """Returns (type, mount options) of the file system holding path, from /proc/self/mountinfo."""
    st_dev = os.stat(path).st_dev
    device = "{}:{}".format(os.major(st_dev), os.minor(st_dev))
    best = None
    try:
        with open("/proc/self/mountinfo") as f:
            for line in f:
                fields = line.split()
                if len(fields) < 10 or fields[2] != device or "-" not in fields:
                    continue
                mount_point, options = fields[4], fields[5]
                after = fields[fields.index("-") + 1:]
                inside = path == mount_point or path.startswith(mount_point.rstrip("/") + "/")
                if best is None or (inside and len(mount_point) > len(best[0])):
                    best = (mount_point, after[0], options + "," + (after[2] if len(after) > 2 else ""))
    except OSError:
        pass
    return (best[1], best[2]) if best else ("unknown", "")


def machine_description(work):
    cores = os.cpu_count()
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else cores
    cpu = read_first("/proc/cpuinfo", "model name") or read_first("/proc/cpuinfo", "Hardware") or "unknown CPU"
    memory = read_first("/proc/meminfo", "MemTotal")
    memory = "{:.1f} GiB".format(int(memory.split()[0]) / 2**20) if memory else "unknown"
    fs_type, fs_options = file_system_of(work)
    if "discard" in fs_options.split(","):
        fs_type += " (mounted with discard)"
    system = (read_first("/etc/os-release", "PRETTY_NAME=") or "").strip('"')
    kernel = os.uname().release
    return "{}, {} cores{}, {} memory; work folder on {}; {}kernel {}".format(
        cpu, cores, "" if usable == cores else " ({} usable)".format(usable), memory, fs_type,
        system + ", " if system else "", kernel)


def tool_description(tool):
    version = subprocess.run([tool, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
    here = os.path.dirname(os.path.abspath(__file__))
    commit = subprocess.run(["git", "-C", here, "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
    if commit:
        dirty = subprocess.run(["git", "-C", here, "status", "--porcelain", "--untracked-files=no"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
        commit = " at commit " + commit + (" with uncommitted changes" if dirty else "")
    return "`{}`{}".format(version, commit)


class Row:
    def __init__(self, size, name, ours, theirs, rss=None, archive_size=None, cat=None, cores="all", changed=0,
                 spread=None):
        self.size, self.name, self.ours, self.theirs = size, name, ours, theirs
        self.rss, self.archive_size, self.cat = rss, archive_size, cat
        self.cores, self.changed, self.spread = cores, changed, spread

    def ratio(self):
        # Rounded as printed, so that "met" agrees with the figure beside it.
        return round(self.ours / self.theirs, 2) if self.theirs else float("nan")

    def goals(self):
        """Returns [(text, met)] for the ratio and the peak memory; text is empty without a goal."""
        max_ratio, max_rss = goal_for(self.name, self.size, self.cores)
        if max_rss == PLUS_CHANGED:
            max_rss = 64 * MiB + self.changed
        ratio_goal = ("≤ {:g}×".format(max_ratio), self.ratio() <= max_ratio) if max_ratio else ("", None)
        rss_goal = ("≤ {:.1f} MiB".format(max_rss / MiB), round(self.rss / MiB, 1) <= max_rss / MiB) \
            if max_rss and self.rss is not None else ("", None)
        return ratio_goal, rss_goal


def yes_no(met):
    return "" if met is None else ("yes" if met else "**no**")


def flat_archives(size_name, archive, modified):
    """Writes the flat archive of the size and its modified copy; returns the edited value as
    (entry, section, key, new value) and the bytes set and apply change."""
    entries = entries_for(size_name)
    write_archive(archive, entries)
    # The same archive with one value changed in each of the first config entries, for diff and
    # apply; get and set name the first of them.
    config_names = [name for name, content in entries if content.startswith(CONFIG_HEAD)][:PATCHED_ENTRIES]
    changed = set(config_names)
    write_archive(modified, [(name, content.replace(b"MaxPlayers=16", b"MaxPlayers=32", 1) if name in changed else content)
                             for name, content in entries])
    edited_entry = config_names[0].decode("ascii") if config_names else ""
    # What set and apply change, which they may hold in memory.
    changed_bytes = {"set": sum(len(content) for name, content in entries if config_names and name == config_names[0]),
                     "apply": sum(len(content) for name, content in entries if name in changed)}
    return (edited_entry, "Engine.GameInfo", "MaxPlayers", "32"), changed_bytes


def console_archives(archive, modified, set_expected):
    """Writes the console archive, its copy with the three values changed and the archive set
    must give; returns the edited value as flat_archives does (no memory goal needs the rest)."""
    files = console_files()
    write_sectioned_archive(archive, files)
    write_sectioned_archive(modified, files, CONSOLE_CHANGES)
    write_sectioned_archive(set_expected, files, CONSOLE_CHANGES[:1])
    entry, section, key, _, new = CONSOLE_CHANGES[0]
    return (entry, section, key, new), {}


def check_console_reading(tool, archive, first_pack):
    """Stops the run unless the tool reads the console archive as what it is: a whole sectioned
    archive of every file, which unpack and pack give back byte for byte."""
    expected = [("list", "\nTotal: {} files,".format(CONSOLE_FILES)),
                ("info", "\n  Layout: sectioned, {}-endian\n".format("big" if CONSOLE_ORDER == ">" else "little")),
                ("info", "\n  Entries: {}\n".format(CONSOLE_FILES))]
    for command, text in expected:
        proc = subprocess.run([tool, command, archive], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if proc.returncode != 0 or proc.stderr or text not in proc.stdout.decode(errors="replace"):
            sys.exit("{} of the console archive did not show {!r} (exit code {}):\n{}{}".format(
                command, text.strip(), proc.returncode, proc.stdout.decode(errors="replace"),
                proc.stderr.decode(errors="replace")))
    if not filecmp.cmp(archive, first_pack, shallow=False):
        sys.exit("unpack and pack of the console archive did not give its bytes back")


def measure_size(size_name, rows_wanted, tool, work, runs, start_tool, results, per_entry, core_counts):
    folder = os.path.join(work, size_name)
    os.makedirs(folder, exist_ok=True)
    sectioned = size_name in SECTIONED_SIZES
    archive = os.path.join(folder, "Console.bin" if sectioned else "Coalesced.ini")
    modified = os.path.join(folder, "Modified.bin" if sectioned else "Modified.ini")
    set_expected = os.path.join(folder, "set-expected.bin")
    if sectioned:
        rows_wanted = [name for name in rows_wanted if name in CONSOLE_ROWS]
        edited, changed_bytes = console_archives(archive, modified, set_expected)
    else:
        edited, changed_bytes = flat_archives(size_name, archive, modified)
    edited_entry, edited_section, edited_key, edited_value = edited
    archive_size = os.path.getsize(archive)
    count = SIZES[size_name][0]
    unpacked = os.path.join(folder, "unpacked")
    tarball = os.path.join(folder, "Coalesced.tar")
    first_pack = os.path.join(folder, "first-pack.ini")
    fresh(unpacked)
    run([tool, "unpack", archive, unpacked], folder)
    run([tool, "pack", unpacked, first_pack], folder)
    if sectioned:
        check_console_reading(tool, archive, first_pack)
    subprocess.run(["tar", "-cf", tarball, "-C", unpacked, "."], check=True)
    patch = os.path.join(folder, "mod.patch")
    if size_name in EDIT_SIZES:
        run(differs([tool, "diff", archive, modified, "-o", patch]), folder)
    modified_unpacked = os.path.join(folder, "modified-unpacked")
    folder_packed, diff_folder_out = os.path.join(folder, "folder-packed.ini"), os.path.join(folder, "diff-folder.patch")
    if size_name in EDIT_SIZES and "diff-folder" in rows_wanted:
        fresh(modified_unpacked)
        run([tool, "unpack", modified, modified_unpacked], folder)

    ours_fresh, tars_fresh = os.path.join(folder, "fresh-inibale"), os.path.join(folder, "fresh-tar")
    ours_over, tars_over = os.path.join(folder, "over-inibale"), os.path.join(folder, "over-tar")
    packed, packed_tar = os.path.join(folder, "packed.ini"), os.path.join(folder, "packed.tar")
    set_out, applied, copied = (os.path.join(folder, name) for name in ("set.ini", "applied.ini", "copy.ini"))
    diff_out, diff_fresh = os.path.join(folder, "diff.patch"), os.path.join(folder, "diff-fresh-inibale")
    copy_and_sync = ["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", archive, copied]
    # The folders unpacked over are first filled by an untimed unpack of the same archive.
    for path in (ours_over, tars_over):
        fresh(path)
    run([tool, "unpack", archive, ours_over], folder)
    os.makedirs(tars_over)
    run(["tar", "-xf", tarball, "-C", tars_over], folder)

    def tar_fresh():
        fresh(tars_fresh)
        os.makedirs(tars_fresh)

    all_pairs = {
        # row: (ours, preparation of ours (untimed), counterpart, its preparation)
        "list": ([tool, "list", archive], None, [tool, "--version"] if sectioned else ["tar", "-tvf", tarball], None),
        "info": ([tool, "info", archive], None, ["tar", "-tvf", tarball], None),
        "unpack-fresh": ([tool, "unpack", archive, ours_fresh], lambda: fresh(ours_fresh),
                         ["tar", "-xf", tarball, "-C", tars_fresh], tar_fresh),
        "unpack-over": ([tool, "unpack", archive, ours_over], None,
                        ["tar", "-xf", tarball, "-C", tars_over], None),
        "pack": ([tool, "pack", unpacked, packed], None,
                 ["sh", "-c", 'tar -cf "$1" -C "$2" . && sync "$1"', "sh", packed_tar, unpacked], None),
        "get": ([tool, "get", archive, edited_entry, edited_section, edited_key], None,
                [tool, "--version"] if sectioned else [tool, "list", archive], None),
        "set": ([tool, "set", archive, edited_entry, edited_section, edited_key, edited_value, "-o", set_out], None,
                copy_and_sync, None),
        "apply": ([tool, "apply", archive, patch, "-o", applied], None, copy_and_sync, None),
        "diff": (differs([tool, "diff", archive, modified, "-o", diff_out]), None,
                 [tool, "unpack", archive, diff_fresh], lambda: fresh(diff_fresh)),
        "find": (C_UTF8 + [tool, "find", archive, FIND_TEXT], None, C_UTF8 + ["grep", "-ri", FIND_TEXT, unpacked], None),
        "find-list": (C_UTF8 + [tool, "find", archive, FIND_TEXT], None, C_UTF8 + [tool, "list", archive], None),
        "get-folder": ([tool, "get", unpacked, edited_entry, "Engine.GameInfo", "MaxPlayers"], None,
                       ["sh", "-c", '"$1" pack "$2" "$3" > /dev/null && "$1" get "$3" "$4" Engine.GameInfo MaxPlayers',
                        "sh", tool, unpacked, folder_packed, edited_entry], None),
        "diff-folder": (differs([tool, "diff", archive, modified_unpacked, "-o", diff_folder_out]), None,
                        ["sh", "-c", '"$1" pack "$2" "$3" > /dev/null && "$1" diff "$4" "$3" -o "$5"; test $? -le 1',
                         "sh", tool, modified_unpacked, folder_packed, archive, diff_folder_out], None),
    }
    if size_name not in EDIT_SIZES:
        rows_wanted = [name for name in rows_wanted if name not in EDIT_ROWS]
    pairs = [(name,) + all_pairs[name] for name in ROWS if name in all_pairs and name in rows_wanted]

    def check_output():
        for name, path in (("unpack-fresh", ours_fresh), ("unpack-over", ours_over)):
            if name in rows_wanted:
                difference = tree_difference(unpacked, path)
                if difference:
                    sys.exit("{} at size {} gave a different tree than the first unpack: {}".format(name, size_name, difference))
        if "pack" in rows_wanted and not filecmp.cmp(first_pack, packed, shallow=False):
            sys.exit("pack at size {} gave different bytes than the first pack".format(size_name))
        if sectioned and "set" in rows_wanted and not filecmp.cmp(set_expected, set_out, shallow=False):
            sys.exit("set at size {} did not give the archive with that value changed".format(size_name))
        if "apply" in rows_wanted and not filecmp.cmp(modified, applied, shallow=False):
            sys.exit("apply at size {} did not give the modified archive".format(size_name))
        if "diff" in rows_wanted and not filecmp.cmp(patch, diff_out, shallow=False):
            sys.exit("diff at size {} gave another patch than the first diff".format(size_name))
        if "diff-folder" in rows_wanted and not filecmp.cmp(patch, diff_folder_out, shallow=False):
            sys.exit("diff against the folder at size {} gave another patch than against the archive".format(size_name))
        if "find" in rows_wanted:
            # Every line either finds is the one pair of the key in a config entry.
            found = subprocess.run(C_UTF8 + [tool, "find", archive, FIND_TEXT], stdout=subprocess.PIPE, check=True).stdout
            grepped = subprocess.run(C_UTF8 + ["grep", "-ri", FIND_TEXT, unpacked], stdout=subprocess.PIPE, check=True).stdout
            if found.count(b"\n") != grepped.count(b"\n"):
                sys.exit("find at size {} found {} pairs, grep {} lines".format(size_name, found.count(b"\n"), grepped.count(b"\n")))

    for cores in core_counts:
        measure_rounds(size_name, pairs, folder, archive, runs, cores, check_output, results, archive_size,
                       changed_bytes, per_entry, start_tool, count)
    for path in (ours_fresh, tars_fresh, ours_over, tars_over, unpacked, tarball, archive, first_pack,
                 packed, packed_tar, modified, patch, set_out, applied, copied, diff_out, diff_fresh,
                 modified_unpacked, folder_packed, diff_folder_out, set_expected):
        fresh(path)


def translation_files(seed=11):
    """The files of a console archive of one language (INT) and of its translation (JPN): 20
    configuration files, 80 localization files holding SIZES["translation"][1] non-empty strings
    in all, the same names and keys in both, the values Japanese in the translation."""
    rng = random.Random(seed)
    files, count = [], SIZES["translation"][0]
    strings = SIZES["translation"][1]
    localized = 80
    for number in range(count):
        if number < count - localized:
            name = "..\\..\\{}\\Config\\Default{}.ini".format(GAME, number)
            files.append((name, [("Engine.Sub{}".format(number), console_pairs(rng, True, None))]))
            continue
        name = "..\\..\\{}\\Localization\\INT\\Module{}.int".format(GAME, number)
        sections, held = [], 0
        while held < strings // localized:
            pairs = [(key, value) for key, value in console_pairs(rng, False, "INT") if value][:strings // localized - held]
            sections.append(("K{}_{}".format(number, len(sections)), pairs))
            held += len(pairs)
        files.append((name, sections))
    translated = []
    for name, sections in files:
        if "\\Config\\" in name:
            translated.append((name, sections))
            continue
        translated.append((name.replace("\\INT\\", "\\JPN\\")[:-3] + "jpn",
                           [(section, [(key, localized_value(rng, "JPN")) for key, _ in pairs]) for section, pairs in sections]))
    return files, translated


def measure_translation(rows_wanted, tool, work, runs, results, core_counts, start_tool):
    """Times po --translation and translate of the PO it wrote against msgcat of that PO."""
    folder = os.path.join(work, "translation")
    os.makedirs(folder, exist_ok=True)
    source, target = os.path.join(folder, "Coalesced_INT.bin"), os.path.join(folder, "Coalesced_JPN.bin")
    po, catted, translated = (os.path.join(folder, name) for name in ("game.po", "msgcat.po", "translated.bin"))
    files, translation = translation_files()
    write_sectioned_archive(source, files)
    write_sectioned_archive(target, translation)
    run([tool, "po", source, "--translation", target, "-o", po], folder)
    msgcat = ["msgcat", po, "-o", catted]
    all_pairs = {
        "po": ([tool, "po", source, "--translation", target, "-o", po], None, msgcat, None),
        "translate": ([tool, "translate", source, po, "-o", translated], None, msgcat, None),
    }
    pairs = [(name,) + all_pairs[name] for name in TRANSLATION_ROWS if name in rows_wanted]

    def check_output():
        # The translation's archive is what translate makes of the INT one with the PO.
        if "translate" in rows_wanted and not filecmp.cmp(target, translated, shallow=False):
            sys.exit("translate did not give the translation's archive back")

    for cores in core_counts:
        measure_rounds("translation", pairs, folder, source, runs, cores, check_output, results,
                       os.path.getsize(source), {}, {}, start_tool, SIZES["translation"][0])
    for path in (source, target, po, catted, translated):
        fresh(path)


def measure_rounds(size_name, pairs, folder, archive, runs, cores, check_output, results, archive_size,
                   changed_bytes, per_entry, start_tool, count):
    """Times every pair on `cores` cores; appends a Row for each."""
    times = {name: ([], [], []) for name, *_ in pairs}
    cat_times = []

    # One untimed round first warms the page cache; before every timed command the dirty
    # pages of the one before are written out, so no command pays for another's writes.
    def timed_run(argv, prep, samples, keep):
        if prep:
            prep()
        subprocess.run(["sync"], check=True)
        seconds = run(on_cores(argv, cores), folder)[0]
        if keep:
            samples.append(seconds)

    for round_number in range(runs + 1):
        keep = round_number > 0
        timed_run(["sh", "-c", 'cat "$1" > /dev/null', "sh", archive], None, cat_times, keep)
        for name, ours, ours_prep, theirs, theirs_prep in pairs:
            order = [(ours, ours_prep, 0), (theirs, theirs_prep, 1)]
            if round_number % 2:
                order.reverse()
            for argv, prep, which in order:
                timed_run(argv, prep, times[name][which], keep)
        if round_number == 0:
            # Peak memory of each command, measured once, outside the timed rounds.
            for name, ours, ours_prep, _, _ in pairs:
                if ours_prep:
                    ours_prep()
                times[name][2].append(run(on_cores(ours, cores), folder, measure_memory=True)[1])
            check_output()
    check_output()

    cat = statistics.median(cat_times)
    for name, *_ in pairs:
        ours, theirs, rss = times[name]
        m_ours = statistics.median(ours)
        ratios = sorted(a / b for a, b in zip(ours, theirs))
        results.append(Row(size_name, name, m_ours, statistics.median(theirs), max(rss), archive_size, cat, cores,
                           changed_bytes.get(name, 0), (ratios[0], ratios[-1])))
        if name in ("unpack-fresh", "unpack-over", "pack") and cores == "all":
            per_entry[(size_name, name)] = (m_ours - start_tool) / count


def table(results):
    lines = ["| cores | size | command | inibale (s) | counterpart | counterpart (s) | ratio | ratio range | goal | met "
             "| vs cat | peak RSS | goal | met | archive | RSS / archive |",
             "|---|---|---|---:|---|---:|---:|---:|---:|:---:|---:|---:|---:|:---:|---:|---:|"]
    unmet, goal_count = [], 0
    for row in results:
        ours_label, theirs_label = labels_for(row.name, row.size)
        (ratio_goal, ratio_met), (rss_goal, rss_met) = row.goals()
        spread = "{:.2f}–{:.2f}".format(*row.spread) if row.spread else ""
        cells = [row.cores, row.size, ours_label, "{:.4f}".format(row.ours), theirs_label, "{:.4f}".format(row.theirs),
                 "{:.2f}".format(row.ratio()), spread, ratio_goal, yes_no(ratio_met)]
        if row.rss is None:
            cells += ["", "", "", "", "", ""]
        else:
            cells += ["{:.2f}".format(row.ours / row.cat) if row.cat else "",
                      "{:.1f} MiB".format(row.rss / MiB), rss_goal, yes_no(rss_met),
                      "{:.1f} MiB".format(row.archive_size / MiB), "{:.2f}".format(row.rss / row.archive_size)]
        lines.append("| " + " | ".join(cells) + " |")
        for what, goal, met in (("ratio", ratio_goal, ratio_met), ("peak RSS", rss_goal, rss_met)):
            if met is not None:
                goal_count += 1
                if not met:
                    unmet.append("{} {} {}{}".format(row.size, ours_label, what,
                                                     "" if row.cores == "all" else " on {} cores".format(row.cores)))
    lines.append("")
    lines.append("Goals met: {} of {}{}".format(goal_count - len(unmet), goal_count,
                                                 "; not met: " + "; ".join(unmet) if unmet else ""))
    return lines


SCALING_COUNTS = (5000, 20000)
SCALING_PAIRS = 10_000_000


def scaling_base_entries():
    return [(b"..\\..\\UDKGame\\Config\\DefaultGame%d.ini" % i, b"[Engine.GameInfo]\nMaxPlayers=16\n") for i in range(10)]


def write_scaling_archives(work):
    """Writes the base archive and, per count, the archives with that many entries or sections
    added; returns their paths by (kind, count)."""
    base = scaling_base_entries()
    paths = {("base", 0): os.path.join(work, "scaling-base.bin")}
    write_archive(paths[("base", 0)], base)
    for count in SCALING_COUNTS:
        added = base + [(b"..\\..\\UDKGame\\Config\\Added%d.ini" % i, b"[Engine.GameInfo]\nMaxPlayers=%d\n" % i)
                        for i in range(count)]
        paths[("entries", count)] = os.path.join(work, "scaling-entries-{}.bin".format(count))
        write_archive(paths[("entries", count)], added)
        sections = base[0][1] + b"".join(b"\n[Sec%d]\nKey=%d\n" % (i, i) for i in range(count))
        paths[("sections", count)] = os.path.join(work, "scaling-sections-{}.bin".format(count))
        write_archive(paths[("sections", count)], [(base[0][0], sections)] + base[1:])
    return paths


def write_pairs_archive(path):
    """One sectioned file of one section of SCALING_PAIRS pairs of empty key and value."""
    def string(text):
        units = text.encode("utf-16-le") + b"\0\0"
        return struct.pack(">i", -(len(units) // 2)) + units
    with open(path, "wb") as f:
        f.write(struct.pack(">i", 1) + string("..\\..\\KGame\\Config\\DefaultGame.ini") + struct.pack(">i", 1)
                + string("Engine.GameInfo") + struct.pack(">i", SCALING_PAIRS))
        block = b"\0" * (8 * 1_000_000)
        for _ in range(SCALING_PAIRS // 1_000_000):
            f.write(block)


def write_changed_large_archives(old, new):
    """The large flat archive twice, every non-empty entry starting with a section whose one value
    differs between the two."""
    def with_head(content, value):
        if not content:
            return content
        head = "[Mod.Settings]\nValue={}\n".format(value)
        if content.startswith(b"\xff\xfe"):
            return b"\xff\xfe" + head.replace("\n", "\r\n").encode("utf-16-le") + content[2:]
        return head.encode("ascii") + content
    entries = entries_for("large")
    write_archive(old, [(name, with_head(content, 1)) for name, content in entries])
    write_archive(new, [(name, with_head(content, 2)) for name, content in entries])


def median_run(argv, cwd, runs, before=None):
    """The median time of runs of argv (before() run untimed ahead of each) and its peak RSS."""
    times = []
    for _ in range(runs):
        if before:
            before()
        times.append(run(argv, cwd)[0])
    if before:
        before()
    return statistics.median(times), run(argv, cwd, measure_memory=True)[1]


def scaling_time_rows(tool, work, runs):
    paths = write_scaling_archives(work)
    base = paths[("base", 0)]
    out = os.path.join(work, "scaling-out.bin")
    rows = []
    for kind in ("adds entries", "adds sections", "removes entries"):
        for count in SCALING_COUNTS:
            if kind == "removes entries":
                original, modified = paths[("entries", count)], base
            else:
                original, modified = base, paths[(kind.split()[1], count)]
            patch = os.path.join(work, "scaling-{}-{}.patch".format(kind.replace(" ", "-"), count))
            diffed = median_run(differs([tool, "diff", original, modified, "-o", patch]), work, runs)
            applied = median_run([tool, "apply", original, patch, "-o", out], work, runs, before=lambda: fresh(out))
            if not filecmp.cmp(out, modified, shallow=False):
                sys.exit("apply of {} did not give {}".format(patch, modified))
            rows.append(("diff -o", kind, count) + diffed)
            rows.append(("apply -o", kind, count) + applied)
    lines = ["| command | what the patch does | count | time (s) | peak RSS | goal | met |",
             "|---|---|---:|---:|---:|---|:---:|"]
    met_count, goal_count = 0, 0
    for command, kind, count, seconds, rss in rows:
        goals = []
        if count == SCALING_COUNTS[-1]:
            smaller = next(r for r in rows if r[:3] == (command, kind, SCALING_COUNTS[0]))
            growth = seconds / smaller[3]
            goals.append(("time ×{:.2f} for ×{} the work, ≤ ×5".format(growth, count // SCALING_COUNTS[0]), growth <= 5))
            if kind == "adds entries":
                goals.append(("< 1 s", seconds < 1))
        goal_count += len(goals)
        met_count += sum(1 for _, met in goals if met)
        lines.append("| inibale {} | {} | {:,} | {:.4f} | {:.1f} MiB | {} | {} |".format(
            command, kind, count, seconds, rss / MiB, "; ".join(text for text, _ in goals),
            "; ".join(yes_no(met) for _, met in goals)))
    return lines, met_count, goal_count


def scaling_memory_rows(tool, work, runs):
    pairs = os.path.join(work, "scaling-pairs.bin")
    write_pairs_archive(pairs)
    folder = os.path.join(work, "scaling-pairs-folder")
    fresh(folder)
    run([tool, "unpack", pairs, folder], work)
    old, new = os.path.join(work, "scaling-old.bin"), os.path.join(work, "scaling-new.bin")
    write_changed_large_archives(old, new)
    patch, out = os.path.join(work, "scaling-changed.patch"), os.path.join(work, "scaling-out.bin")
    run(differs([tool, "diff", old, new, "-o", patch]), work)
    not_found = ["sh", "-c", '"$@"; test $? -le 1', "sh"]
    entry, section = "DefaultGame.ini", "Engine.GameInfo"
    pairs_size, large_size = os.path.getsize(pairs), os.path.getsize(old)
    cases = [
        ("list", [tool, "list", pairs], pairs_size, None),
        ("info", [tool, "info", pairs], pairs_size, None),
        ("get", not_found + [tool, "get", pairs, entry, section, "MaxPlayers"], pairs_size, None),
        ("set -o", [tool, "set", pairs, entry, section, "MaxPlayers", "32", "-o", out], pairs_size, lambda: fresh(out)),
        ("unpack", [tool, "unpack", pairs, folder + "-again"], pairs_size, lambda: fresh(folder + "-again")),
        ("find", not_found + [tool, "find", pairs, "MaxPlayers"], pairs_size, None),
        ("pack of its folder", [tool, "pack", folder, out], pairs_size, lambda: fresh(out)),
        ("diff -o, every entry changed", differs([tool, "diff", old, new, "-o", patch + "-again"]), large_size, None),
        ("apply -o, every entry changed", [tool, "apply", old, patch, "-o", out], large_size, lambda: fresh(out)),
    ]
    lines = ["| command | archive | time (s) | peak RSS | RSS / archive | goal | met |",
             "|---|---:|---:|---:|---:|---:|:---:|"]
    met_count = 0
    for name, argv, size, before in cases:
        seconds, rss = median_run(argv, work, runs, before)
        goal = 256 * MiB if size == large_size else 8 * size + 64 * MiB
        met = rss <= goal
        met_count += met
        what = "10M empty pairs" if size == pairs_size else "large, changed"
        lines.append("| inibale {} | {} ({:.1f} MiB) | {:.4f} | {:.1f} MiB | {:.2f} | ≤ {:.1f} MiB | {} |".format(
            name, what, size / MiB, seconds, rss / MiB, rss / size, goal / MiB, yes_no(met)))
    fresh(out)
    return lines, met_count, len(cases)


def scaling(tool, work, runs, out):
    time_lines, time_met, time_goals = scaling_time_rows(tool, work, runs)
    memory_lines, memory_met, memory_goals = scaling_memory_rows(tool, work, runs)
    text = ("Medians of {} runs; `bench/run --scaling --runs {}`.\n\nMachine: {}.\n\nTool: {}.\n\n".format(
        runs, runs, machine_description(work), tool_description(tool))
        + "\n".join(time_lines) + "\n\n" + "\n".join(memory_lines) + "\n\n"
        + "Goals met: {} of {}\n".format(time_met + memory_met, time_goals + memory_goals))
    print(text)
    with open(out, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description="Times inibale against tar (see the header of this file).")
    parser.add_argument("--tool", required=True)
    parser.add_argument("--out", default=None)
    parser.add_argument("--runs", type=int, default=None)
    parser.add_argument("--sizes", default=None)
    parser.add_argument("--rows", default=",".join(ROWS))
    parser.add_argument("--cores", default="all,2")
    parser.add_argument("--work", default=None, help="folder for the generated files (default: bench/out)")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--scaling", action="store_true")
    args = parser.parse_args()
    runs = args.runs if args.runs is not None else (3 if args.quick else 5)
    sizes = (args.sizes or ("small" if args.quick else "small,large,huge")).split(",")
    rows_wanted = args.rows.split(",")
    core_counts = args.cores.split(",")
    available = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    for cores in core_counts:
        if cores != "all" and not (cores.isdigit() and 1 <= int(cores) <= available):
            parser.error("--cores takes \"all\" or a number from 1 to {}, not {!r}".format(available, cores))
    if any(cores != "all" for cores in core_counts) and not shutil.which("taskset"):
        parser.error("--cores with a number needs taskset (util-linux)")
    for name, known in [(s, SIZES) for s in sizes] + [(r, ROWS) for r in rows_wanted]:
        if name not in known:
            parser.error("unknown name {!r}; choose from {}".format(name, ", ".join(known)))
    if runs < 1:
        parser.error("--runs must be at least 1")
    here = os.path.dirname(os.path.abspath(__file__))
    out = args.out or os.path.join(here, "results-quick.md" if args.quick else "results.md")
    tool = os.path.abspath(args.tool)
    work = os.path.abspath(args.work or os.path.join(here, "out"))
    os.makedirs(work, exist_ok=True)
    if args.scaling:
        scaling(tool, work, runs, args.out or os.path.join(here, "results-scaling.md"))
        return

    # Start-up is always measured: the per-entry costs are given after it.
    startup = {"inibale": [], "tar": []}
    for _ in range(max(runs, 5) * 2):
        startup["inibale"].append(run([tool, "--version"], work)[0])
        startup["tar"].append(run(["tar", "--version"], work)[0])
    start_tool = statistics.median(startup["inibale"])
    results = []
    if "version" in rows_wanted:
        results.append(Row("startup", "version", start_tool, statistics.median(startup["tar"])))

    per_entry = {}
    size_rows = [name for name in rows_wanted if name != "version"]
    if size_rows:
        for size_name in sizes:
            if size_name == "translation":
                measure_translation(size_rows, tool, work, runs, results, core_counts, start_tool)
            else:
                measure_size(size_name, size_rows, tool, work, runs, start_tool, results, per_entry, core_counts)

    lines = table(results)
    for name in ("unpack-fresh", "unpack-over", "pack"):
        if ("small", name) in per_entry and ("large", name) in per_entry:
            small, large = per_entry[("small", name)], per_entry[("large", name)]
            lines.append("")
            lines.append("{} per entry after start-up: small {:.1f} us, large {:.1f} us, change {:+.0f}%".format(
                name, small * 1e6, large * 1e6, (large / small - 1) * 100))
    command = ["bench/run", "--runs", str(runs), "--sizes", ",".join(sizes), "--cores", ",".join(core_counts)]
    if rows_wanted != ROWS:
        command += ["--rows", ",".join(rows_wanted)]
    header = ("Medians of {} interleaved runs; `{}`. The ratio range is the lowest and highest ratio of "
              "the rounds' pairs, which says how noisy the figure is.\n\n"
              "Machine: {}.\n\nTool: {}.\n\n").format(runs, " ".join(command), machine_description(work),
                                                      tool_description(tool))
    text = header + "\n".join(lines) + "\n"
    print(text)
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
