#!/usr/bin/python3
"""An independent reader and writer of chunk files, for tests.

    chunkfmt.py summary CHUNK              prints every field of every function record, one record a line
    chunkfmt.py convert CHUNK OUT ORDER N  rewrites CHUNK with byte order byte ORDER (1 little-endian, any
                                           other value big-endian) and N-byte size fields (4 or 8)

It reads a chunk of either byte order and size-field width and insists that the header is well formed and
that the records use up the file exactly. Exit status 1 with a message on standard error otherwise.
"""
import struct
import sys

SIGNATURE = b"\x1bQVB"
TESTNUMBER_BITS = 0x417DF5E7689309B6


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.endian = "<"
        self.sizewidth = 8

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated at byte %d" % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def byte(self):
        return self.take(1)[0]

    def int(self):
        return struct.unpack(self.endian + "i", self.take(4))[0]

    def word(self):
        return struct.unpack(self.endian + "I", self.take(4))[0]

    def count(self):
        n = self.int()
        if n < 0:
            raise ValueError("negative count at byte %d" % (self.pos - 4))
        return n

    def number(self):
        return struct.unpack(self.endian + "d", self.take(8))[0]

    def string(self):
        fmt = "Q" if self.sizewidth == 8 else "I"
        size = struct.unpack(self.endian + fmt, self.take(self.sizewidth))[0]
        if size == 0:
            return None
        text = self.take(size)
        if text[-1] != 0:
            raise ValueError("string without its 0 byte at byte %d" % (self.pos - 1))
        return text[:-1]


def read_header(r):
    if r.take(4) != SIGNATURE:
        raise ValueError("bad signature")
    order = r.byte()
    r.endian = "<" if order == 1 else ">"
    sizes = list(r.take(8))
    if sizes[1] not in (4, 8) or sizes[:1] + sizes[2:] != [4, 4, 6, 8, 9, 9, 8]:
        raise ValueError("bad sizes %r" % sizes)
    r.sizewidth = sizes[1]
    bits = struct.unpack(r.endian + "Q", r.take(8))[0]
    if bits != TESTNUMBER_BITS:
        raise ValueError("test number bits %#x" % bits)


def read_function(r):
    f = {"source": r.string(), "line": r.int()}
    f["up"], f["params"], f["vararg"], f["maxstack"] = r.take(4)
    f["lines"] = [r.int() for _ in range(r.count())]
    f["locals"] = [(r.string(), r.int(), r.int()) for _ in range(r.count())]
    f["upnames"] = [r.string() for _ in range(r.count())]
    constants = []
    for _ in range(r.count()):
        tag = r.byte()
        if tag == 3:
            constants.append((tag, r.number()))
        elif tag == 4:
            constants.append((tag, r.string()))
        else:
            constants.append((tag, None))
    f["constants"] = constants
    f["nested"] = [read_function(r) for _ in range(r.count())]
    f["code"] = [r.word() for _ in range(r.count())]
    return f


def read_chunk(data):
    r = Reader(data)
    read_header(r)
    main = read_function(r)
    if r.pos != len(data):
        raise ValueError("%d bytes after the main function" % (len(data) - r.pos))
    return main


def text(s):
    return "none" if s is None else repr(s.decode("latin-1"))


def summary(f, depth=0, out=None):
    out = [] if out is None else out
    consts = []
    for tag, value in f["constants"]:
        if tag == 3:
            consts.append(repr(value))
        elif tag == 4:
            consts.append(text(value))
        else:
            consts.append("tag%d" % tag)
    out.append("%sfunction source=%s line=%d up=%d params=%d vararg=%d maxstack=%d lines=%s locals=%s "
               "upnames=%s constants=[%s] code=[%s]" % (
                   "  " * depth, text(f["source"]), f["line"], f["up"], f["params"], f["vararg"],
                   f["maxstack"], f["lines"], "[%s]" % ", ".join("%s %d %d" % (text(n), a, b)
                                                                  for n, a, b in f["locals"]),
                   "[%s]" % ", ".join(text(n) for n in f["upnames"]), ", ".join(consts),
                   ", ".join("%08x" % w for w in f["code"])))
    for n in f["nested"]:
        summary(n, depth + 1, out)
    return out


class Writer:
    def __init__(self, endian, sizewidth):
        self.endian = endian
        self.sizewidth = sizewidth
        self.out = bytearray()

    def put(self, fmt, *values):
        self.out += struct.pack(self.endian + fmt, *values)

    def string(self, s):
        fmt = "Q" if self.sizewidth == 8 else "I"
        if s is None:
            self.put(fmt, 0)
        else:
            self.put(fmt, len(s) + 1)
            self.out += s + b"\0"

    def function(self, f):
        self.string(f["source"])
        self.put("i", f["line"])
        self.out += bytes([f["up"], f["params"], f["vararg"], f["maxstack"]])
        self.put("i", len(f["lines"]))
        for line in f["lines"]:
            self.put("i", line)
        self.put("i", len(f["locals"]))
        for name, first, last in f["locals"]:
            self.string(name)
            self.put("ii", first, last)
        self.put("i", len(f["upnames"]))
        for name in f["upnames"]:
            self.string(name)
        self.put("i", len(f["constants"]))
        for tag, value in f["constants"]:
            self.out.append(tag)
            if tag == 3:
                self.put("d", value)
            elif tag == 4:
                self.string(value)
        self.put("i", len(f["nested"]))
        for n in f["nested"]:
            self.function(n)
        self.put("i", len(f["code"]))
        for w in f["code"]:
            self.put("I", w)


def write_chunk(main, order, sizewidth):
    w = Writer("<" if order == 1 else ">", sizewidth)
    w.out += SIGNATURE + bytes([order, 4, sizewidth, 4, 6, 8, 9, 9, 8])
    w.put("Q", TESTNUMBER_BITS)
    w.function(main)
    return bytes(w.out)


def main(argv):
    try:
        with open(argv[2], "rb") as f:
            chunk = read_chunk(f.read())
        if argv[1] == "summary":
            print("\n".join(summary(chunk)))
        elif argv[1] == "convert":
            with open(argv[3], "wb") as f:
                f.write(write_chunk(chunk, int(argv[4]), int(argv[5])))
        else:
            raise ValueError("unknown command " + argv[1])
    except (ValueError, IndexError, OSError) as e:
        print("chunkfmt: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
