/*
 * Checks that containers written by CompressPackedFile can be read by Python's zlib, and that
 * DecompressPackedFile reads those Python writes. A container here is a four-byte magic, four zero
 * bytes and a zlib stream. The fixture gives each test its own folder with paths for the input,
 * the container and the output, and the helpers fill these files or run Python scripts on them.
 * Later tests place containers inside other files and open streams, unpack into blocks that are
 * too small, and damage containers to see which error comes back and what is left of the
 * destination.
 */
#include "system/dos/packedfile.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/errors.h"
#include "system/streams/stream.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::ReadFile;
using test::WriteFile;

// Python's zlib is the oracle in both directions.
const std::string PYTHON = "/usr/bin/python3 -c ";

// The shell gets the script in single quotes, so a script must not hold a single quote itself; its
// Python strings use double quotes. A script that fails is reported with its output, but the
// calling test goes on.
std::string Python(const std::string &script, const std::string &args) {
    int status = -1;
    std::string out = test::RunCommand(PYTHON + "'" + script + "' " + args, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// Sizes around the 16 KiB blocks, and inputs that do and do not compress.
struct inputcase {
    size_t size;
    // False takes the sample bytes, true the generated noise of Input.
    bool random;
};
// 16384 bytes fill one block exactly and 16385 spill a single byte into a second.
const inputcase INPUTS[] = {{0, false},    {1, false},      {16384, false},
                            {16385, true}, {100000, false}, {300000, true}};

std::string Input(const inputcase &c) {
    if (!c.random) return test::SampleBytes(c.size);
    std::string s(c.size, '\0');
    // The generator's state must not start at 0, since shifts and XORs would keep it there. With a
    // fixed start the same case gives the same bytes on each call and each run.
    uint64_t x = 88172645463325252ull;
    for (char &ch : s) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        ch = static_cast<char>(x);
    }
    return s;
}

class PackedFileTest : public ::testing::Test {
  protected:
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared.
    test::TempDir dir;
    std::string input = dir / "input.bin";
    std::string packed = dir / "packed.qvpk";
    std::string output = dir / "output.bin";

    // Python packs input into packed with the given magic (a Python bytes literal).
    void PythonPack(const std::string &magic, const std::string &extra = "") {
        // A non-empty extra takes the place of the line that compresses, so it must itself set z
        // from data and end with a newline.
        Python(
            "import sys, zlib\n"
            "data = open(sys.argv[1], \"rb\").read()\n" +
                (extra.empty() ? std::string("z = zlib.compress(data, 9)\n") : extra) +
                "open(sys.argv[2], \"wb\").write(" + magic + " + b\"\\0\\0\\0\\0\" + z)\n",
            input + " " + packed);
    }
};

// The script demands that the zlib stream reaches its end and that no byte follows it, so a
// container that unpacks correctly but carries extra bytes still fails.
TEST_F(PackedFileTest, OurContainersInflateInPython) {
    for (const inputcase &c : INPUTS) {
        SCOPED_TRACE(c.size);
        std::string data = Input(c);
        WriteFile(input, data);
        // Starts at a value no file size can have, so a size that is never stored is noticed.
        int64_t size = -1;
        ASSERT_EQ(CompressPackedFile("QVPK", input.c_str(), packed.c_str(), nullptr, &size), 0);
        EXPECT_EQ(size, static_cast<int64_t>(ReadFile(packed).size()));
        EXPECT_EQ(Python("import sys, zlib\n"
                         "p = open(sys.argv[1], \"rb\").read()\n"
                         "assert p[:8] == b\"QVPK\\0\\0\\0\\0\", p[:8]\n"
                         "d = zlib.decompressobj()\n"
                         "out = d.decompress(p[8:])\n"
                         "assert d.eof and not d.unused_data\n"
                         "assert out == open(sys.argv[2], \"rb\").read()\n"
                         "print(\"same\")\n",
                         packed + " " + input),
                  "same\n");
    }
}

TEST_F(PackedFileTest, PythonContainersUnpack) {
    for (const inputcase &c : INPUTS) {
        SCOPED_TRACE(c.size);
        std::string data = Input(c);
        WriteFile(input, data);
        PythonPack("b\"QVPK\"");
        int64_t unpacked = -1, consumed = -1;
        ASSERT_EQ(DecompressPackedFile("QVPK", packed.c_str(), nullptr, 0, output.c_str(), nullptr, 0,
                                       &unpacked, &consumed),
                  0);
        EXPECT_EQ(ReadFile(output), data);
        EXPECT_EQ(unpacked, static_cast<int64_t>(data.size()));
        // The count covers the eight header bytes as well as the zlib stream, which here is the
        // whole file.
        EXPECT_EQ(consumed, static_cast<int64_t>(ReadFile(packed).size()));
    }
}

TEST_F(PackedFileTest, ContainersInsideLargerFilesAndStreams) {
    std::string data = Input({50000, true});
    WriteFile(input, data);
    PythonPack("b\"QVZ\\0\"");
    std::string container = ReadFile(packed);
    std::string host = dir / "host.bin";
    // The container lies between other bytes: unpacking has to start at offset 1234, and the 14
    // trailing bytes must not be counted as consumed.
    WriteFile(host, std::string(1234, 'x') + container + "trailing bytes");

    int64_t unpacked = 0, consumed = 0;
    ASSERT_EQ(DecompressPackedFile(std::string("QVZ\0", 4).c_str(), host.c_str(), nullptr, 1234,
                                   output.c_str(), nullptr, 0, &unpacked, &consumed),
              0);
    EXPECT_EQ(ReadFile(output), data);
    EXPECT_EQ(consumed, static_cast<int64_t>(container.size()));

    // An open stream is read from where it stands.
    memfiledescinfo desc;
    std::string inmemory = "head" + container;
    MakeMemoryFileName(&desc, inmemory.data(), inmemory.size());
    streaminfo *s = OpenFileStream(reinterpret_cast<const char *>(&desc), STREAM_READ, nullptr);
    ASSERT_NE(s, nullptr);
    // Steps over the four bytes of "head", so that the magic is the next thing read.
    SeekFileStream(s, 4, 1);
    // Ten bytes larger than needed, which lets the check of unpacked below tell the size of the
    // data from the size of the block.
    std::string block(data.size() + 10, '\0');
    ASSERT_EQ(DecompressPackedFile(std::string("QVZ\0", 4).c_str(), "memory", s, 0, nullptr, block.data(),
                                   block.size(), &unpacked, &consumed),
              0);
    EXPECT_EQ(block.substr(0, data.size()), data);
    EXPECT_EQ(unpacked, static_cast<int64_t>(data.size()));
    CloseFileStream(s);

    // Packing into an open stream counts only the container.
    s = OpenFileStream(output.c_str(), STREAM_WRITE, nullptr);
    ASSERT_NE(s, nullptr);
    WriteStreamString(s, "prefix");
    int64_t size = 0;
    ASSERT_EQ(CompressPackedFile("PLPK", input.c_str(), nullptr, s, &size), 0);
    CloseFileStream(s);
    // The six bytes of "prefix" were in the stream before packing began and are not part of size.
    EXPECT_EQ(size + 6, static_cast<int64_t>(ReadFile(output).size()));
    EXPECT_EQ(ReadFile(output).substr(6, 8), std::string("PLPK\0\0\0\0", 8));
}

TEST_F(PackedFileTest, PartialUnpackFillsAFixedBlock) {
    std::string data = Input({100000, false});
    WriteFile(input, data);
    ASSERT_EQ(CompressPackedFile("QVPK", input.c_str(), packed.c_str(), nullptr, nullptr), 0);
    // Filling the block ends the unpacking with success although more data follows. The sizes stop
    // inside the first 16 KiB, at its end, one byte past it, and at the end of the data, where
    // nothing is left over.
    for (size_t blocksize : {size_t{2048}, size_t{16384}, size_t{16385}, data.size()}) {
        SCOPED_TRACE(blocksize);
        std::string block(blocksize, '\0');
        int64_t unpacked = 0;
        ASSERT_EQ(DecompressPackedFile("QVPK", packed.c_str(), nullptr, 0, nullptr, block.data(), blocksize,
                                       &unpacked, nullptr),
                  0);
        EXPECT_EQ(block, data.substr(0, blocksize));
        EXPECT_EQ(unpacked, static_cast<int64_t>(blocksize));
    }
}

TEST_F(PackedFileTest, BadContainersGiveTheirErrors) {
    std::string data = Input({100000, true});
    WriteFile(input, data);
    ASSERT_EQ(CompressPackedFile("QVPK", input.c_str(), packed.c_str(), nullptr, nullptr), 0);
    std::string good = ReadFile(packed);

    // The wrong magic fails before the destination is made.
    EXPECT_EQ(DecompressPackedFile("PLPK", packed.c_str(), nullptr, 0, output.c_str(), nullptr, 0, nullptr,
                                   nullptr),
              ERR_PAKFORMAT);
    EXPECT_FALSE(test::FileExists(output));

    struct damagecase {
        const char *what;
        std::string bytes;
        int error;
    };
    std::string flipped = good;
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    flipped[good.size() / 2] ^= 0x55;
    // A file that ends within the magic gives a read error, while one that ends anywhere after it
    // counts as bad zlib data, even in the reserved bytes. Cutting two bytes leaves half of the
    // four-byte checksum that closes a zlib stream.
    const damagecase damaged[] = {
        {"cut in the middle", good.substr(0, good.size() / 2), ERR_ZLIBDATA},
        {"cut before the checksum", good.substr(0, good.size() - 2), ERR_ZLIBDATA},
        {"header only", good.substr(0, 8), ERR_ZLIBDATA},
        {"cut in the reserved bytes", good.substr(0, 6), ERR_ZLIBDATA},
        {"cut in the magic", good.substr(0, 2), ERR_READ},
        {"a changed byte", flipped, ERR_ZLIBDATA},
        {"not zlib", std::string("QVPK\0\0\0\0", 8) + "plain text, no zlib header at all", ERR_ZLIBDATA},
    };
    for (const damagecase &c : damaged) {
        SCOPED_TRACE(c.what);
        WriteFile(packed, c.bytes);
        EXPECT_EQ(DecompressPackedFile("QVPK", packed.c_str(), nullptr, 0, output.c_str(), nullptr, 0,
                                       nullptr, nullptr),
                  c.error);
    }

    // A stream that asks for a preset dictionary cannot be unpacked.
    PythonPack("b\"QVPK\"",
               "c = zlib.compressobj(zdict=b\"dictionary\")\nz = c.compress(data) + c.flush()\n");
    EXPECT_EQ(DecompressPackedFile("QVPK", packed.c_str(), nullptr, 0, output.c_str(), nullptr, 0, nullptr,
                                   nullptr),
              ERR_ZLIBDATA);

    std::string missing = dir / "missing.qvpk";
    EXPECT_EQ(DecompressPackedFile("QVPK", missing.c_str(), nullptr, 0, output.c_str(), nullptr, 0, nullptr,
                                   nullptr),
              ERR_READFILE);
    // The error text is the bare path of the file that failed, which here tells the source from
    // the destination.
    EXPECT_EQ(std::string(GetErrorString()), missing);
    // The container was last overwritten by the one with a dictionary. With a good one back in
    // place, only the destination can make the next call fail.
    WriteFile(packed, good);
    // Nothing creates the folders no/folder, so this file cannot be opened for writing.
    std::string nowhere = dir / "no/folder/out";
    EXPECT_EQ(DecompressPackedFile("QVPK", packed.c_str(), nullptr, 0, nowhere.c_str(), nullptr, 0, nullptr,
                                   nullptr),
              ERR_WRITEFILE);
    EXPECT_EQ(std::string(GetErrorString()), nowhere);
    EXPECT_EQ(CompressPackedFile("QVPK", missing.c_str(), output.c_str(), nullptr, nullptr), ERR_READFILE);
    EXPECT_EQ(CompressPackedFile("QVPK", input.c_str(), nowhere.c_str(), nullptr, nullptr), ERR_WRITEFILE);
}

// The destination is replaced only once it is whole: a failed unpack keeps the file that was there, and a
// file packed or unpacked onto itself is read to its end before it is replaced.
TEST_F(PackedFileTest, ADestinationIsReplacedOnlyWhenWhole) {
    std::string data = Input({100000, true});
    WriteFile(input, data);
    ASSERT_EQ(CompressPackedFile("QVPK", input.c_str(), packed.c_str(), nullptr, nullptr), 0);
    std::string good = ReadFile(packed);

    WriteFile(output, "the old contents");
    // The header and the first half of the stream are intact, so the error comes from the missing
    // rest and not from the magic.
    WriteFile(packed, good.substr(0, good.size() / 2));
    EXPECT_EQ(DecompressPackedFile("QVPK", packed.c_str(), nullptr, 0, output.c_str(), nullptr, 0, nullptr,
                                   nullptr),
              ERR_ZLIBDATA);
    EXPECT_EQ(ReadFile(output), "the old contents");
    std::string missing = dir / "missing.bin";
    EXPECT_EQ(CompressPackedFile("QVPK", missing.c_str(), output.c_str(), nullptr, nullptr), ERR_READFILE);
    EXPECT_EQ(ReadFile(output), "the old contents");

    int64_t size = -1;
    ASSERT_EQ(CompressPackedFile("QVPK", input.c_str(), input.c_str(), nullptr, &size), 0);
    // The same bytes packed under the same magic must give the same container as before. Comparing
    // inside EXPECT_TRUE keeps a mismatch from printing 100000 bytes of noise.
    EXPECT_TRUE(ReadFile(input) == good);
    EXPECT_EQ(size, static_cast<int64_t>(good.size()));
    // By now the input file holds the container, and this call turns it back into the original
    // data in place.
    ASSERT_EQ(DecompressPackedFile("QVPK", input.c_str(), nullptr, 0, input.c_str(), nullptr, 0, &size,
                                   nullptr),
              0);
    EXPECT_TRUE(ReadFile(input) == data);
    EXPECT_EQ(size, static_cast<int64_t>(data.size()));
}

}  // namespace
}  // namespace qv
