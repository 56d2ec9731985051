"""Independent reader of serialised table files ("QVT0", or "QVT1" Base64 text), written from the format
description alone. Prints the table in a canonical form: {key=value;...} with the pairs sorted, numbers as
n:<16 hex digits of the big-endian double>, strings as s:<hex bytes>, functions as f:<chunk length>."""
import base64
import struct
import sys


def read_items(data, at, depth=0):
    if depth > 200:
        raise ValueError("too deep")
    pairs = []
    while True:
        tag = data[at]
        at += 1
        if tag == 0:
            return "{" + "".join(sorted(k + "=" + v + ";" for k, v in pairs)) + "}", at
        key, at = read_scalar(data, at, tag)
        vtag = data[at]
        at += 1
        if vtag == 4:
            value, at = read_items(data, at, depth + 1)
        elif vtag == 5:
            (n,) = struct.unpack(">I", data[at:at + 4])
            if at + 4 + n > len(data):
                raise ValueError("short chunk")
            value, at = "f:%d" % n, at + 4 + n
        else:
            value, at = read_scalar(data, at, vtag)
        pairs.append((key, value))


def read_scalar(data, at, tag):
    if tag == 2:
        return "n:" + data[at:at + 8].hex(), at + 8
    if tag == 3:
        (n,) = struct.unpack(">I", data[at:at + 4])
        if at + 4 + n > len(data):
            raise ValueError("short string")
        return "s:" + data[at + 4:at + 4 + n].hex(), at + 4 + n
    raise ValueError("tag %d" % tag)


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:4] == b"QVT1":
        count = int(data[4:12], 16)
        if count != len(data) - 12:
            raise ValueError("count %d, text %d" % (count, len(data) - 12))
        data = base64.b64decode(b"".join(data[12:].split()), validate=True)
    if data[:4] != b"QVT0":
        raise ValueError("magic")
    text, at = read_items(data, 4)
    if at != len(data):
        raise ValueError("trailing bytes")
    print(text)


main()
