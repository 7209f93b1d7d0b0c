# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The documents a soak round opens (long lines, control characters, right-to-left text,
Japanese, emoji, CR LF, a byte-order mark, and in some rounds a few megabytes), and the
text the program must make of them."""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def source_shift(path, pattern):
    """The N of "(1) << N" where the pattern finds it in one of the program's sources."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as source:
        found = re.search(pattern + r"\s*=\s*\w+\(1\)\s*<<\s*(\d+)", source.read())
    if found is None:
        raise RuntimeError("%s no longer says %r as (1) << N: update the soak" % (path, pattern))
    return 1 << int(found.group(1))


def make_big_documents(folder):
    """Documents of a few megabytes, so that Open reads them in several blocks at once
    and Save writes them in several chunks while it encodes the next: CR LF lines of
    mixed scripts (the blocks are cut inside characters and between CR and LF), and a
    few lines of a megabyte each."""
    block = source_shift("src/document/block_decoder.h", r"block_size")
    chunk = source_shift("src/document/encoding_writer.cpp", r"constexpr qsizetype chunk")
    line = "行 %06d: English, 日本語のテキスト, עברית, 😀 👍🏽, e\u0301\tend\r\n"
    many = "".join(line % i for i in range(32000))
    long_lines = "".join("".join("長い行 %d の中で 😀 segment %d " % (i, j) for j in range(30000))
                         + "\n" for i in range(3))
    docs = {"big-crlf.txt": many.encode(), "big-long-lines.txt": long_lines.encode()}
    for name, data in docs.items():
        # Several blocks and chunks each, or the soak would not run what it is for.
        if len(data) < 2 * block or len(data.replace(b"\r\n", b"\n")) < 2 * chunk:
            raise RuntimeError("%s (%d bytes) fits in two decoder blocks of %d bytes or two "
                          "writer chunks of %d: make it bigger" % (name, len(data), block, chunk))
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def make_documents(folder, big):
    os.makedirs(folder, exist_ok=True)
    docs = {
        "long-line.txt": ("segment " * 900 + "日本語" * 400 + "\n" + "x" * 5000 + "\nend\n"),
        # No NUL: D-Bus strings end at one, so a screen reader cannot read past it.
        "controls.txt": "soh\x01here\ttab\x7f\u0085next\u2028line\u2029para\n\x1b[0m\x08\n",
        "bidi.txt": "English עברית mixed\nمرحبا بالعالم 123\n(שלום) world\n",
        "japanese.txt": "日本語のテキスト\n😀 絵文字 👩\u200d👩\u200d👧 🇯🇵\ne\u0301 combining\n" * 40,
        "lines.txt": "".join("line %d 行 %s\n" % (i, "abc " * (i % 30)) for i in range(3000)),
        "empty.txt": "",
    }
    for name, text in docs.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as out:
            out.write(text)
    with open(os.path.join(folder, "crlf.txt"), "wb") as out:
        out.write("one\r\ntwo\r\n三\r\n".encode())
    with open(os.path.join(folder, "bom.txt"), "wb") as out:
        out.write(b"\xef\xbb\xbf" + "byte order mark\nテスト\n".encode())
    if big:
        make_big_documents(folder)
    return sorted(os.listdir(folder))


def decoded(data):
    """The text the program makes of a file's bytes: a byte-order mark kept, CR LF and a
    lone CR each one line break."""
    return data.decode("utf-8").replace("\r\n", "\n").replace("\r", "\n")
