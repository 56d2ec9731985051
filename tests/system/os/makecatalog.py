#!/usr/bin/python3
"""Writes a locale catalog, as a translator's tool would, for the catalog tests.

  makecatalog.py iff OUT [--badlength N] NUMBER=TEXT ...
      The IFF form: "FORM", "CTLG", an "FVER" chunk and a "STRS" chunk of records (number, length with
      the NUL, ISO-8859-1 text, padding to 4). --badlength N gives record N a length past the file's end.
  makecatalog.py text OUT TEXT ...
      The text form: UTF-8, a comment header and a blank line, one string per line in order, special
      characters escaped and long strings continued over several lines.
"""
import struct
import sys


def iff(out, args):
    bad = None
    if args[:1] == ["--badlength"]:
        bad = int(args[1])
        args = args[2:]
    records = b""
    for arg in args:
        number, text = arg.split("=", 1)
        data = text.encode("iso-8859-1") + b"\0"
        length = len(data)
        if int(number) == bad:
            length = 1 << 20
        records += struct.pack(">II", int(number), length) + data + b"\0" * (-len(data) % 4)
    version = b"$VER: Quarvelle.catalog 1.0 (01.01.2024) made by the catalog tests\0"
    version += b"\0" * (len(version) % 2)
    body = b"CTLG" + b"FVER" + struct.pack(">I", len(version)) + version
    body += b"STRS" + struct.pack(">I", len(records)) + records
    out.write(b"FORM" + struct.pack(">I", len(body)) + body)


def escape(text):
    table = {"\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t", ";": "\\;"}
    return "".join(table.get(c, c) for c in text)


def text(out, args):
    lines = ["; Quarvelle catalog, made by the catalog tests", ""]
    for arg in args:
        escaped = escape(arg)
        # Continue long strings on the next line; never split an escape.
        parts, part = [], ""
        for c in escaped:
            part += c
            if len(part) >= 30 and not part.endswith("\\") and not (len(part) >= 2 and part[-2] == "\\"):
                parts.append(part)
                part = ""
        parts.append(part)
        lines.append("\\\n".join(p for p in parts if p))
    out.write(("\n".join(lines) + "\n").encode("utf-8"))


def main():
    form, path, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(path, "wb") as out:
        {"iff": iff, "text": text}[form](out, args)


if __name__ == "__main__":
    main()
