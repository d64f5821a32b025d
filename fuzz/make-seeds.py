#!/usr/bin/env python3
"""Writes a small seed corpus for the fuzz targets into the given folder (default fuzz/corpus)."""
import os
import struct
import sys


def archive(entries, order=">"):
    out = struct.pack(order + "i", 2 * len(entries))
    for name, content in entries:
        out += struct.pack(order + "i", len(name) + 1) + name + b"\0"
        out += struct.pack(order + "i", len(content) + 1) + content + b"\0"
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    game = [
        (b"..\\..\\UDKGame\\Config\\DefaultEngine.ini", b"[Core.System]\nPaths=..\\..\\Engine\\Content\n"),
        (b"..\\..\\Engine\\Localization\\INT\\Core.int", b"[Errors]\r\nUnknown=Unknown\r\n"),
        (b"..\\..\\UDKGame\\Localization\\JPN\\UDKGame.jpn", b"\xff\xfeT\x00i\x00\r\x00\n\x00"),
        (b"..\\..\\UDKGame\\Localization\\DEU\\UDKGame.deu", b"Quit=M\xf6chten Sie beenden?\n"),
        (b"..\\..\\UDKGame\\Config\\Empty.ini", b""),
    ]
    pc = [(b"..\\BIOGame\\Config\\PC\\Cooked\\BIOEngine.ini", b"[Engine]\r\nx=1\r\n"),
          (b"..\\BIOGame\\Localization\\INT\\BIOGame.int", b"a")]
    seeds = {
        "reader": {
            "example": archive([(b"..\\A.ini", b"x=1")]),
            "empty": struct.pack(">i", 0),
            "game": archive(game),
            "pc-little-endian": archive(pc, "<"),
            "truncated": archive(game)[:-7],
            "huge-count": struct.pack(">i", 0x7FFFFFFF) + archive(game)[4:],
            "long-name": archive([(b"n" * 1023, b"c")]),
        },
        "names": {
            "order": b"".join(name + b"\n" for name, _ in game),
            "hostile": b"..\\Game\\..\\..\\x.ini\nC:\\x.ini\n/abs\n\\\\host\\share\n..\\..\\\n\n"
                       b"a/..\\..\\b\n..\\my..file.ini\n.\\x\n\\\\?\\C:\\x\n..\\a\x00b\nno-line-feed",
            "crlf": b"..\\a.ini\r\n..\\b.ini\r\n",
        },
    }
    for target, files in seeds.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
