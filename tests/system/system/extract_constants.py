#!/usr/bin/python3
"""Prints the system library's constant table, one "NAME<TAB>number" or "NAME<TAB>"text"" line each, from
the description of its families (the bulleted lines after "In table order the families are").
Usage: extract_constants.py DOCUMENT > constants_expected.txt"""
import re
import sys

text = open(sys.argv[1], encoding="utf-8").read()
start = text.index("In table order the families are:")
lines = []
for line in text[start:].splitlines()[1:]:
    if not line.strip():
        if lines:
            break
        continue
    lines.append(line)

rows = []
for line in lines:
    if line.startswith("- `QUARVELLE`"):
        rows.append(("QUARVELLE", '"' + "x" * 54 + '"'))
        continue
    m = re.match(r"- (Languages|Countries): \d+ rows", line)
    if m:
        # The note after the list repeats a name; only the list counts.
        names = re.findall(r"`([A-Z_]+)`(?: \((\d+)\))?", line.split(". (")[0])
        number = 0
        for name, fixed in names:
            if fixed:
                # The fixed row holds its place in the numbering.
                rows.append((name, fixed))
                number = int(fixed) + 1
            else:
                rows.append((name, str(number)))
                number += 1
        continue
    # The platform flag names the platform we run on.
    line = line.replace("`QV_MACOS`", "`QV_LINUX`")
    for name, string, number in re.findall(r'`([A-Z0-9_]+)` (?:"([^"]*)"|(-?\d+))', line):
        rows.append((name, '"' + string + '"' if string else number))
for name, value in rows:
    print(f"{name}\t{value}")
