/*
 * Exercises the byte stream that holds a vector path's commands, from writer to reader, along with
 * the list of paths and the style snapshot taken when a path is created. The fixture builds paths
 * from the global VectorStyle and its own draw style, appends commands through small helpers, and
 * compares lengths, raw bytes or the fields ReadPathCommand gives back. Paths hang on the global
 * PathList, so teardown clears them and the global style between tests. One test packs the same
 * commands with Python as an independent reference.
 */
#include "draw/vector/vectorpath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "draw/vector/pathstream.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "tests/kernel/commandtest.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

class VectorPath : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        SetDefaultDrawStyle(&draw);
    }
    void TearDown() override {
        // Runs before the base teardown because it needs vm. Resetting the style undoes changes
        // such as the dashes and line join that the snapshot test makes.
        FreeAllPaths(vm);
        ResetVectorStyle();
        CommandTest::TearDown();
    }
    // A path of that number, or with an automatic id.
    vectorpathinfo *New(std::optional<int32_t> number = std::nullopt) {
        // A fatal gtest assertion is not allowed in a function that returns a value, so a failed
        // creation is recorded and the test goes on.
        vectorpathinfo *path = nullptr;
        EXPECT_EQ(CreatePath(vm, number ? &*number : nullptr, &VectorStyle, &draw, &path), 0);
        return path;
    }
    // The extra 4 bytes take in the terminator, which PathStreamLength leaves out. Call it only
    // once a command has been appended, as buffer is null before that.
    static std::string Bytes(const vectorpathinfo *path) {
        return std::string(reinterpret_cast<const char *>(path->buffer), PathStreamLength(path) + 4);
    }
    // Takes 24 bytes in the stream: code and integer at 4 each, then two doubles at 8.
    static int MoveTo(vectorpathinfo *path, double x, double y) {
        pathoperandinfo ops[] = {PathInt(0), PathDouble(x), PathDouble(y)};
        return AppendPathCommandTo(path, PATHCMD_MOVETO, ops);
    }
    // Takes 16 bytes before the padded text: code 4, pointer 8, font size 4.
    static int Text(vectorpathinfo *path, const char *text) {
        pathoperandinfo ops[] = {PathPointer(0x1122334455667788ull), PathInt(12), PathString(text)};
        return AppendPathCommandTo(path, PATHCMD_TEXT, ops);
    }
    drawstyleinfo draw;
};

TEST_F(VectorPath, FirstCommandAllocatesOneKilobyteAndEndsWithATerminator) {
    vectorpathinfo *path = New();
    EXPECT_EQ(path->buffer, nullptr);
    ASSERT_EQ(MoveTo(path, 1.5, -2), 0);
    EXPECT_EQ(path->capacity, 1024);
    EXPECT_EQ(PathStreamLength(path), 24u);
    int32_t end = -1;
    memcpy(&end, path->writepos, 4);
    EXPECT_EQ(end, 0);
    ClearPathCommands(path);
    EXPECT_EQ(path->buffer, nullptr);
    EXPECT_EQ(path->capacity, 0);
    EXPECT_EQ(PathStreamLength(path), 0u);
    EXPECT_NE(path->style, nullptr);
}

TEST_F(VectorPath, TextsTakeTheirPaddedSize) {
    // The text part takes 4 * ((n + 1) / 4 + 1) bytes in whole division, on top of the fixed 16:
    // "ab" gives 4, but "abc" already gives 8 and "abcdefg" 12.
    struct row {
        const char *text;
        size_t bytes;
    } rows[] = {{"abc", 24}, {"ab", 20}, {"", 20}, {"a", 20}, {"abcd", 24}, {"abcdefg", 28}};
    for (const row &r : rows) {
        vectorpathinfo *path = New();
        ASSERT_EQ(Text(path, r.text), 0);
        EXPECT_EQ(PathStreamLength(path), r.bytes) << r.text;
        pathcommandinfo c;
        ASSERT_EQ(ReadPathCommand(path->buffer, PathStreamLength(path) + 4, 0, &c), 1);
        EXPECT_EQ(c.size, r.bytes);
        EXPECT_STREQ(c.text, r.text);
        EXPECT_EQ(c.fonthandle, 0x1122334455667788ull);
        EXPECT_EQ(c.fontsize, 12);
        FreePathObject(vm, path);
    }
}

TEST_F(VectorPath, ALongTextGrowsTheBufferByItsReservedSizeInOneStep) {
    vectorpathinfo *path = New();
    ASSERT_EQ(MoveTo(path, 0, 0), 0);
    std::string text(3000, 'x');  // more than the 1,000 free bytes plus 1,024
    ASSERT_EQ(Text(path, text.c_str()), 0);
    // PathTextSize(3000) is 4 * (3001 / 4 + 1) = 3004, so the command needs 3020 bytes against
    // 1000 free. Growth adds 128 + 3004 at once, to 4156, rather than going in steps of 1024.
    EXPECT_EQ(path->capacity, static_cast<int32_t>(1024 + 128 + PathTextSize(3000)));
    EXPECT_EQ(PathStreamLength(path), 24 + 16 + PathTextSize(3000));
    pathcommandinfo c;
    ASSERT_EQ(ReadPathCommand(path->buffer, PathStreamLength(path) + 4, 24, &c), 1);
    EXPECT_EQ(c.textlength, 3000u);
}

TEST_F(VectorPath, GrowthFailuresLeaveTheStreamAsItWas) {
    vectorpathinfo *path = New();
    ASSERT_EQ(MoveTo(path, 1, 2), 0);
    std::string before = Bytes(path);
    std::string text(2000, 'y');
    // The text needs 16 + 2004 bytes and 1000 are free, so the append has to grow the buffer and
    // meets the forced failure. Passing -1 afterwards lets allocations succeed again.
    FailAllocationAfter(0);
    EXPECT_EQ(Text(path, text.c_str()), ERR_MEM);
    FailAllocationAfter(-1);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(path->capacity, 1024);
    // A stream that would pass 2 GiB is refused before anything is allocated.
    EXPECT_EQ(EnsurePathCapacity(path, size_t{0x7FFFFFFF}), ERR_MEM);
    EXPECT_EQ(Bytes(path), before);
    // A good operand comes before the bad one, so the comparison also catches a half-written
    // command left in the stream or a lost terminator.
    pathoperandinfo bad[] = {PathInt(0), {7, 0, 0, nullptr, 0}};
    EXPECT_EQ(AppendPathCommandTo(path, PATHCMD_MOVETO, bad), ERR_WRONGUSAGE);
    EXPECT_EQ(Bytes(path), before);
}

TEST_F(VectorPath, ReaderStepsOverUnknownCodesAndStopsAtTruncation) {
    vectorpathinfo *path = New();
    ASSERT_EQ(MoveTo(path, 3, 4), 0);
    ASSERT_EQ(AppendPathCommandTo(path, 4, {}), 0);
    ASSERT_EQ(AppendPathCommandTo(path, 77, {}), 0);
    ASSERT_EQ(MoveTo(path, 5, 6), 0);
    std::vector<int32_t> codes;
    size_t length = PathStreamLength(path) + 4;
    pathcommandinfo c;
    // Offsets run 0, 24, 28, 32, 56: the two codes without operands take 4 bytes each. At 56 the
    // reader returns 0 for the terminator but still fills in c.code, which the check after the
    // loop relies on.
    for (size_t at = 0; ReadPathCommand(path->buffer, length, at, &c); at += c.size)
        codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<int32_t>{1, 4, 77, 1}));
    EXPECT_EQ(c.code, PATHCMD_END);
    EXPECT_EQ(ReadPathCommand(path->buffer, 23, 0, &c), 0);  // a MoveTo cut short
    EXPECT_STREQ(PathCommandName(77), "Unknown");
}

// Every command of the format, written by the writer, equals the same commands packed by Python's struct
// from the layout table.
TEST_F(VectorPath, EveryCommandMatchesAReferencePackedByPython) {
    vectorpathinfo *path = New();
    pathoperandinfo move[] = {PathInt(0), PathDouble(1.25), PathDouble(-2.5)};
    pathoperandinfo line[] = {PathInt(1), PathDouble(3e10), PathDouble(0.1)};
    pathoperandinfo curve[] = {PathInt(0),      PathDouble(1), PathDouble(2), PathDouble(3),
                               PathDouble(4.5), PathDouble(5), PathDouble(-6)};
    pathoperandinfo arc[] = {PathDouble(10),  PathDouble(20),  PathDouble(30), PathDouble(40),
                             PathDouble(-90), PathDouble(450), PathInt(1)};
    pathoperandinfo box[] = {PathDouble(1), PathDouble(2), PathDouble(300), PathDouble(400),
                             PathInt(0),    PathInt(25),   PathInt(50),     PathInt(100)};
    // Four characters but five bytes in UTF-8. The padding counts bytes, giving 4 * (6 / 4 + 1) =
    // 8, so three zero bytes follow.
    pathoperandinfo text[] = {PathPointer(0xDEADBEEFCAFEF00Dull), PathInt(40), PathString("H\xC3\xA4g!")};
    ASSERT_EQ(AppendPathCommandTo(path, PATHCMD_MOVETO, move), 0);
    ASSERT_EQ(AppendPathCommandTo(path, PATHCMD_LINETO, line), 0);
    ASSERT_EQ(AppendPathCommandTo(path, PATHCMD_CURVETO, curve), 0);
    ASSERT_EQ(AppendPathCommandTo(path, PATHCMD_NEWSUBPATH, {}), 0);
    ASSERT_EQ(AppendPathCommandTo(path, PATHCMD_ARC, arc), 0);
    ASSERT_EQ(AppendPathCommandTo(path, PATHCMD_BOX, box), 0);
    ASSERT_EQ(AppendPathCommandTo(path, PATHCMD_TEXT, text), 0);
    ASSERT_EQ(AppendPathCommandTo(path, PATHCMD_CLOSEPATH, {}), 0);
    // The "<" formats pack little-endian without alignment gaps, so the text command's 8-byte
    // pointer starts at offset 4. The script is placed inside double quotes on the command line,
    // so its own strings use single quotes.
    std::string script =
        "import struct,sys\n"
        "t='H\\u00e4g!'.encode()\n"
        "n=4*((len(t)+1)//4+1)\n"
        "b=struct.pack('<iidd',1,0,1.25,-2.5)+struct.pack('<iidd',2,1,3e10,0.1)"
        "+struct.pack('<ii6d',3,0,1,2,3,4.5,5,-6)+struct.pack('<i',5)"
        "+struct.pack('<i6di',7,10,20,30,40,-90,450,1)+struct.pack('<i4d4i',8,1,2,300,400,0,25,50,100)"
        "+struct.pack('<iQi',9,0xDEADBEEFCAFEF00D,40)+t+bytes(n-len(t))+struct.pack('<ii',6,0)\n"
        "sys.stdout.write(b.hex())\n";
    std::string reference = RunCommand("/usr/bin/python3 -c \"" + script + "\"");
    std::string hex;
    for (unsigned char ch : Bytes(path)) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[ch >> 4];
        hex += digits[ch & 15];
    }
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(hex, reference);
}

TEST_F(VectorPath, LookupAndReplacement) {
    // A number with a null handle looks up a numbered path; number 0 with a handle looks up an
    // automatic one. The two kinds fail with different error codes.
    qvidinfo missing = {7, nullptr};
    vectorpathinfo *found = nullptr;
    EXPECT_EQ(FindPath(&missing, &found), ERR_FINDPATH);
    EXPECT_EQ(GetErrorNumber(), 7);
    int dummy;
    qvidinfo automatic = {0, &dummy};
    EXPECT_EQ(FindPath(&automatic, &found), ERR_FINDARRAY);

    vectorpathinfo *first = New(7);
    ASSERT_EQ(MoveTo(first, 1, 1), 0);
    vectorpathinfo *a = New();
    vectorpathinfo *b = New();
    EXPECT_NE(a->header.id.handle, b->header.id.handle);
    EXPECT_EQ(a->header.id.number, 0);
    vectorpathinfo *second = New(7);  // replaces the first path of number 7
    ASSERT_EQ(FindPath(&missing, &found), 0);
    EXPECT_EQ(found, second);
    EXPECT_EQ(found->buffer, nullptr);
    std::vector<vectorpathinfo *> order;
    // The first path 7 is gone and its replacement stands at the end, not in the old position.
    for (vectorpathinfo *p = PathList; p; p = p->next)
        order.push_back(p);
    EXPECT_EQ(order, (std::vector<vectorpathinfo *>{a, b, second}));
    qvidinfo aid = a->header.id;
    ASSERT_EQ(FindPath(&aid, &found), 0);
    EXPECT_EQ(found, a);
}

TEST_F(VectorPath, SnapshotsOwnTheirDashesAndPathsFreeTheirNamedData) {
    double dashes[] = {4, 2, 1};
    VectorStyle.dashes = static_cast<double *>(AllocateMemory(sizeof dashes, 0));
    memcpy(VectorStyle.dashes, dashes, sizeof dashes);
    VectorStyle.numdashes = 3;
    VectorStyle.linejoin = JOINBEVEL;
    draw.linewidth = 9;
    vectorpathinfo *path = New(3);
    ASSERT_NE(path->style->vector.dashes, VectorStyle.dashes);
    // The original dashes are released before the snapshot is read, so a snapshot that shared the
    // array would read freed memory.
    FreeVectorStyleDash(&VectorStyle);
    EXPECT_EQ(path->style->vector.numdashes, 3);
    EXPECT_EQ(path->style->vector.dashes[2], 1.0);
    EXPECT_EQ(path->style->vector.linejoin, JOINBEVEL);
    EXPECT_EQ(path->style->draw.linewidth, 9);

    pathstyleinfo *copy = CopyPathStyle(&path->style->vector, &path->style->draw);
    ASSERT_NE(copy, nullptr);
    FailAllocationAfter(0);  // the dash array of a copy cannot be had: the whole copy fails
    EXPECT_EQ(CopyPathStyle(&copy->vector, &copy->draw), nullptr);
    FailAllocationAfter(-1);
    FreePathStyle(copy);

    // ASSERT_EQ inside the lambda leaves just the lambda, so a failure there does not stop the
    // test itself.
    EXPECT_EQ(InCommand([&] {
                  PushString(vm, "kept");
                  ASSERT_EQ(SetObjectDataItem(vm, "note", -1, &path->header.data), 0);
                  SetStackTop(vm, -2);
              }),
              0);
    FreePathObject(vm, path);  // ASan reports a leak or a double free here
    EXPECT_EQ(PathList, nullptr);
}

TEST(DrawStyle, DefaultsAndClamping) {
    drawstyleinfo s;
    SetDefaultDrawStyle(&s);
    EXPECT_EQ(s.formstyle, 1u);
    EXPECT_EQ(s.gradient.style, 2);
    EXPECT_EQ(s.gradient.startcolor, 0x0000FFu);
    EXPECT_EQ(s.bordercolor, 0x0093DDu);
    EXPECT_EQ(s.shadowdir, 3);
    // Sizes go to the nearest limit, -9 to 1 and 100 to 64, while an out-of-range direction or
    // fill style falls back to a fixed value: 8 and -1 both give direction 3, 4 and -1 both give
    // fill 0.
    struct row {
        int32_t linewidth, shadowsize, bordersize, shadowdir, fillstyle;
        int32_t linewidth2, shadowsize2, bordersize2, shadowdir2, fillstyle2;
    } rows[] = {{0, 0, 65, 8, 4, 1, 1, 64, 3, 0},
                {5, 64, 1, 7, 3, 5, 64, 1, 7, 3},
                {-9, 100, -1, -1, -1, 1, 64, 1, 3, 0}};
    for (const row &r : rows) {
        s.linewidth = r.linewidth, s.shadowsize = r.shadowsize, s.bordersize = r.bordersize;
        s.shadowdir = r.shadowdir, s.fillstyle = r.fillstyle;
        ClampDrawStyle(&s);
        EXPECT_EQ(s.linewidth, r.linewidth2);
        EXPECT_EQ(s.shadowsize, r.shadowsize2);
        EXPECT_EQ(s.bordersize, r.bordersize2);
        EXPECT_EQ(s.shadowdir, r.shadowdir2);
        EXPECT_EQ(s.fillstyle, r.fillstyle2);
    }
}

}  // namespace
}  // namespace qv
