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


def sectioned_string(value, order):
    """value: None for the empty string (length 0), bytes for 8-bit text, str for UTF-16 text."""
    if value is None:
        return struct.pack(order + "i", 0)
    if isinstance(value, bytes):
        return struct.pack(order + "i", len(value) + 1) + value + b"\0"
    units = value.encode("utf-16-le", "surrogatepass")
    return struct.pack(order + "i", -(len(units) // 2 + 1)) + units + b"\0\0"


def sectioned(files, order=">"):
    """files: [(name, [(section name, [(key, value)])])]"""
    out = struct.pack(order + "i", len(files))
    for name, sections in files:
        out += sectioned_string(name, order) + struct.pack(order + "i", len(sections))
        for section, pairs in sections:
            out += sectioned_string(section, order) + struct.pack(order + "i", len(pairs))
            for key, value in pairs:
                out += sectioned_string(key, order) + sectioned_string(value, order)
    return out


OBFUSCATION_KEY = b"as;dwepo2345098]qw]{}p2039458pseasdfzcvvp;aseiurwefsdcfszdcvn"


def obfuscated(entries):
    """The flat little-endian layout with every name and content byte XORed by the running key."""
    position = 0
    scrambled = []
    for name, content in entries:
        parts = []
        for part in (name, content):
            parts.append(bytes(b ^ OBFUSCATION_KEY[(position + i) % len(OBFUSCATION_KEY)] for i, b in enumerate(part)))
            position += len(part)
        scrambled.append(tuple(parts))
    return archive(scrambled, "<")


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
    devil = [
        ("..\\..\\DevilGame\\Config\\DevilAI.ini", [
            ("DevilGame.DevilAIController", [("SightRadius", "1200.0"), ("Paths", "..\\Content\\new"),
                                             ("Paths", "..\\Content\\Maps"), ("Empty", None)]),
            ("Empty", []),
        ]),
        ("..\\..\\DevilGame\\Localization\\JPN\\DevilGame.jpn", [
            ("DevilMenu", [("Quit", "\u30b2\u30fc\u30e0\n\U00020BB7"), ("  a=b  ", "\t;[x]\r\n\\n")]),
        ]),
    ]
    hazards = [
        (b"..\\Narrow\xe9.ini", [
            (None, [(None, ""), (b"", None), ("\ud800", "\udc00x\ud800"), ("\0key", "a\0b"), ("\ufeff", "\\u0041\\")]),
            (b"[S];=]", [(b";k", b"=\xff"), ("[k", "\\"), ("k\\", "\\=")]),
        ]),
        ("", []),
        (None, [("", [])]),
    ]
    text = ("[DevilMenu]\r\nQuit=\u30b2\\n\U00020BB7\r\n; comment\r\n\\;k\\==\\u00e9\\x\r\n\r\n"
            "[Empty]\r\n\r\n[a]b]\r\n=\r\n")
    seeds = {
        "reader": {
            "example": archive([(b"..\\A.ini", b"x=1")]),
            "empty": struct.pack(">i", 0),
            "game": archive(game),
            "pc-little-endian": archive(pc, "<"),
            "truncated": archive(game)[:-7],
            "huge-count": struct.pack(">i", 0x7FFFFFFF) + archive(game)[4:],
            "long-name": archive([(b"n" * 1023, b"c")]),
            "sectioned-big-endian": sectioned(devil, ">"),
            "sectioned-little-endian": sectioned(hazards, "<"),
            "obfuscated": obfuscated(pc),
        },
        "sectioned": {
            "devil-big-endian": sectioned(devil, ">"),
            "devil-little-endian": sectioned(devil, "<"),
            "hazards-big-endian": sectioned(hazards, ">"),
            "hazards-little-endian": sectioned(hazards, "<"),
            "no-files": struct.pack(">i", 0),
            "huge-count": struct.pack(">i", 0x7FFFFFFF) + sectioned(devil, ">")[4:],
            "truncated": sectioned(devil, "<")[:-3],
            "text-utf16": b"\xff\xfe" + text.encode("utf-16-le"),
            "text-utf8": b"\xef\xbb\xbf" + text.encode("utf-8"),
            "text-error": b"[S]\nno separator\n",
            "marker": b"layout=sectioned\nintegers=big-endian\nstrings=utf16\nempty=none\nname 0 8bit\n"
                      b"section 0 1 none\nkey 0 0 1 8bit\nvalue 1 0 0 utf16\n",
            "marker-obfuscated": b"layout=obfuscated\nkey=as;dwepo2345098]qw]{}p2039458pseasdfzcvvp;aseiurwefsdcfszdcvn\n",
        },
        "patch": {
            "change": b"inibale patch 1\n=== ..\\..\\Game\\Config\\A.ini\n[S]\n K=1\n-K=1\n+K=2\n L=2\n",
            "add-remove": b"\xef\xbb\xbfinibale patch 1\r\n# c\r\n+++ ..\\New.ini\r\n[N]\r\n++Tags=x\r\n"
                          b"--- ..\\..\\Game\\Config\\C.ini\r\n",
            "append": b"inibale patch 1\n=== ..\\..\\Game\\Localization\\INT\\B.int\n[New]\n+X=\xc3\xa9\n[T]\n",
            "sectioned": b"inibale patch 1\n=== ..\\..\\Game\\Config\\A.ini\n[S]\n-K=a\\nb\n+K\\==c\\r\\n\n",
            "text": b"\xff\xfe[\0S\0]\0\r\0\n\0x",
            "runs": b"inibale patch 1\n=== ..\\..\\Game\\Config\\A.ini\n@ after [S]\n K=1\n K=1\n L=2\n-[T]\n+\n"
                    b"+; mine\n+[U]\n+X=1\n@ at the end\n@ at the start\n+[P]\n+Y=2\n+\n@ before [S]\n K=1\n K=1\n L=2\n",
            "runs-reverse": b"inibale patch 1\n=== ..\\..\\Game\\Config\\A.ini\n[S]\n K=1\n-L=2\n+L=3\n"
                            b"@ after [S]\n K=1\n K=1\n L=2\n-\n-[T]\n-; gone\n-\n+\n+[U]\n+X=1\n@ at the end\n",
            "runs-sectioned": b"inibale patch 1\n=== ..\\..\\Game\\Config\\A.ini\n[S]\n-K=a\\nb\n+K=c\n"
                              b"@ after [S]\n K=a\\nb\n K=\n+\n+[New]\n+Z=1\n@ at the end\n",
        },
        "find": {
            "flat": b"\x00\x03max[S]\r\nMaxPlayers=16\r\n; max\r\nmax=1",
            "utf16": b"\x02\x02ti" + b"\xff\xfe" + "[S]\r\nTitle=\u65e5\r\n[T]\nx=TI\n".encode("utf-16-le"),
            "utf8": b"\x00\x03\xe6\x97\xa5\xef\xbb\xbf[S]\nA=\xe6\x97\xa5\xff\n",
            "sectioned": b"\x01\x02\\n" + b"\xff\xfe" + text.encode("utf-16-le"),
        },
        "po": {
            "template": b'msgid ""\nmsgstr ""\n"Project-Id-Version: Coalesced_INT.bin\\n"\n"Language: \\n"\n'
                        b'"Content-Type: text/plain; charset=UTF-8\\n"\n"X-Source-Language: INT\\n"\n\n'
                        b'#: ..\\..\\Game\\Localization\\INT\\B.int:2\nmsgctxt "Game\\\\Localization\\\\B [S] K"\n'
                        b'msgid "a"\nmsgstr ""\n',
            "translated": b'msgid ""\nmsgstr "Language: ja\\n"\n\nmsgctxt "Game\\\\Localization\\\\B [S] K"\n'
                          b'msgid ""\n"a\\n"\n"b"\nmsgstr "\xe6\x97\xa5\\t\\"q\\""\n\n#, fuzzy\n'
                          b'msgctxt "Game\\\\Localization\\\\B [S] K #2"\nmsgid "b"\nmsgstr "c"\n\n'
                          b'msgctxt "Game\\\\Localization\\\\B [S] L @2"\nmsgid "M\xc3\xb6"\nmsgstr "\\303\\251\\x41"\n'
                          b'#~ msgid "old"\n#~ msgstr "x"\n',
            "latin1": b'msgid ""\nmsgstr "Content-Type: text/plain; charset=ISO-8859-1\\n"\n\n'
                      b'msgctxt "Game\\\\Localization\\\\C [S] K"\nmsgid "\xe9"\nmsgstr "\xfc"\n',
            "plural": b'msgid "a"\nmsgid_plural "as"\nmsgstr[0] "b"\nmsgstr[1] "bs"\n',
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
