#!/usr/bin/python3
"""Writes the Unicode class and case tables of the character-set layer.

Reads the Unicode character database (Debian's unicode-data package installs it in /usr/share/unicode)
and writes kernel/charset/unicodetables.cpp. The output is committed, so the build never needs the data.

    /usr/bin/python3 tools/unicode/gen_tables.py [--data DIR] [--out FILE]

Class tables are sorted, disjoint ranges {first, last, stride}; mapping tables add the delta that every
member on the stride maps by. The ranges are the fewest that cover each table exactly.
"""
import argparse
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read_rows(path):
    """Yields the semicolon-separated fields of each data line, comments removed."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    """'0041' or '0041..005A' as a range of code points."""
    first, _, last = text.partition("..")
    return range(int(first, 16), int(last or first, 16) + 1)


def read_unicode_data(path):
    """General category and simple case mappings of every assigned code point."""
    category, lower, upper = {}, {}, {}
    range_start = None
    for fields in read_rows(path):
        c, name, gc = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = c
            continue
        if name.endswith(", Last>"):
            for d in range(range_start, c + 1):
                category[d] = gc
            continue
        category[c] = gc
        if fields[12]:
            upper[c] = int(fields[12], 16)
        if fields[13]:
            lower[c] = int(fields[13], 16)
    return category, lower, upper


def read_property(path, name):
    members = set()
    for fields in read_rows(path):
        if fields[1] == name:
            members.update(code_range(fields[0]))
    return members


def read_simple_folding(path):
    folding = {}
    for fields in read_rows(path):
        if fields[1] in ("C", "S"):
            folding[int(fields[0], 16)] = int(fields[2], 16)
    return folding


def fewest_ranges(items, key):
    """Splits sorted items into the fewest runs whose code points step evenly and whose keys agree.

    Covering a prefix never takes more runs than covering a longer one, so the fewest runs for the first
    i + 1 items are one more than for the items before the longest admissible run ending at item i. Among
    equally few runs, fewer two-item runs with a wide stride are better: they only make the table harder
    to read. Trying the longest run's start and the last few items as starts is enough for that.
    """
    n = len(items)
    cost = [(0, 0)] * (n + 1)  # (runs, wide two-item runs) covering the first i items
    start = [0] * (n + 1)  # where the last of those runs begins
    run = 0  # first item of the longest admissible run ending at the current item
    for i in range(n):
        if i == 0 or key(items[i]) != key(items[i - 1]):
            run = i
        elif i - run >= 2 and items[i][0] - items[i - 1][0] != items[i - 1][0] - items[i - 2][0]:
            run = i - 1
        choices = []
        for j in {run} | set(range(max(run, i - 3), i + 1)):
            wide_pair = int(j == i - 1 and items[i][0] - items[j][0] > 1)
            choices.append(((cost[j][0] + 1, cost[j][1] + wide_pair), -j))
        (cost[i + 1], negative_start) = min(choices)
        start[i + 1] = -negative_start
    runs = []
    i = n
    while i > 0:
        runs.append(items[start[i]:i])
        i = start[i]
    runs.reverse()
    return runs


def class_ranges(members):
    rows = []
    for run in fewest_ranges([(c,) for c in sorted(members)], key=lambda item: 0):
        stride = run[1][0] - run[0][0] if len(run) > 1 else 1
        rows.append((run[0][0], run[-1][0], stride))
    return rows


def map_ranges(mapping):
    items = [(c, to - c) for c, to in sorted(mapping.items()) if to != c]
    rows = []
    for run in fewest_ranges(items, key=lambda item: item[1]):
        stride = run[1][0] - run[0][0] if len(run) > 1 else 1
        rows.append((run[0][0], run[-1][0], stride, run[0][1]))
    return rows


def format_table(kind, name, rows):
    # Code points in hexadecimal as the Unicode data writes them; strides and deltas in decimal.
    cells = ["{%s}," % ", ".join([hex(row[0]), hex(row[1])] + [str(v) for v in row[2:]]) for row in rows]
    lines, line = [], "   "
    for cell in cells:
        if len(line) + 1 + len(cell) > 110:
            lines.append(line)
            line = "   "
        line += " " + cell
    lines.append(line)
    return "const %s %s[] = {\n%s\n};\n" % (kind, name, "\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default="/usr/share/unicode")
    parser.add_argument("--out", default=os.path.join(REPO, "kernel", "charset", "unicodetables.cpp"))
    args = parser.parse_args()

    data = lambda name: os.path.join(args.data, name)
    category, lower, upper = read_unicode_data(data("UnicodeData.txt"))
    with open(data("DerivedCoreProperties.txt"), encoding="utf-8") as f:
        version = f.readline().strip("# \n").split("-")[-1].removesuffix(".txt")

    def categories(*prefixes):
        return {c for c, gc in category.items() if gc.startswith(prefixes)}

    classes = [
        ("UnicodeLetters", read_property(data("DerivedCoreProperties.txt"), "Alphabetic")),
        ("UnicodeLower", read_property(data("DerivedCoreProperties.txt"), "Lowercase")),
        ("UnicodeUpper", read_property(data("DerivedCoreProperties.txt"), "Uppercase")),
        ("UnicodeControl", categories("Cc", "Cf", "Co")),
        ("UnicodeDigits", categories("Nd")),
        ("UnicodeHexDigits", read_property(data("PropList.txt"), "Hex_Digit")),
        ("UnicodePunct", categories("P", "Sm", "Sc", "Sk")),
        ("UnicodeSpace", read_property(data("PropList.txt"), "White_Space")),
        ("UnicodeGraphic", categories("L", "N", "P", "S", "Z")),
        ("UnicodeMarks", categories("Mn", "Mc", "Me")),
        ("UnicodeNumbers", categories("Nd", "Nl", "No")),
    ]
    mappings = [
        ("UnicodeToLower", lower),
        ("UnicodeToUpper", upper),
        ("UnicodeCaseFold", read_simple_folding(data("CaseFolding.txt"))),
    ]

    out = [
        "// Generated by tools/unicode/gen_tables.py from the Unicode %s character database. Do not edit."
        % version,
        '#include "kernel/charset/unicodetables.h"',
        "",
        "namespace qv {",
        "namespace {",
        "",
    ]
    spans = []
    for name, members in classes:
        out.append(format_table("unicodeclassrange", "k" + name, class_ranges(members)))
        spans.append("const std::span<const unicodeclassrange> %s(k%s);" % (name, name))
    for name, mapping in mappings:
        out.append(format_table("unicodemaprange", "k" + name, map_ranges(mapping)))
        spans.append("const std::span<const unicodemaprange> %s(k%s);" % (name, name))
    out += ["}  // namespace", ""] + spans + ["", "}  // namespace qv", ""]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
