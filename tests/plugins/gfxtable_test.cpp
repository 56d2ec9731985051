// The graphics table as plug-ins use it: pictures against Pillow's reading of an ImageMagick PNG, brushes
// made, edited through a lock by a C plug-in and read back through the brush library, bitmaps read by
// rectangle, satellites on a headless display, and drawing into plain buffers against what the player's
// own kernels draw there.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "draw/shapes/polygonraster.h"
#include "graphics/adapter.h"
#include "graphics/brushrecord.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/layerrecords.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/primitives.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/iconcommands.h"
#include "images/icons.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/vm/do.h"
#include "kernel/vm/foreign.h"
#include "platform/headless/views.h"
#include "plugins/hosttables.h"
#include "plugins/loader.h"
#include "plugins/manager.h"
#include "tests/support/fakeadapter.h"
#include "tests/support/headlessdisplay.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

using calltest::value;

// Fixture that loads the host-call plug-in afresh for each test and takes the graphics table out
// of the plug-in's own API table. Tests call the slots through gfx directly, or let the plug-in's
// C code call them through Export, and then check the result by another route: the script
// libraries through Call, the record structures, or the drawing kernels.
class HostGfxTable : public testdisplay::HeadlessDisplayTest {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        // Set before the plug-in loads and cleared after FreePlugins, so it leads to the VM for as
        // long as the plug-in is loaded.
        PluginHostVM = vm;
        // Whatever is printed during loading is captured and dropped, so that it does not mix with
        // the test's own output.
        testing::internal::CaptureStdout();
        const std::string path = std::string(QV_TESTPLUGINS) + "/host/hostcalls.qvp";
        const int error = LoadPluginFile(path.c_str(), 0, &node);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(error, 0) << path;
        // HostTable is an export of the plug-in itself, so the table under test is the one a
        // plug-in gets to see, not one fetched from the host's side. The graphics slots are its
        // subtable at index QVP_GFXBASE.
        const auto *api =
            reinterpret_cast<const pluginapitable *(*)()>(dlsym(node->handle->library, "HostTable"))();
        gfx = static_cast<const gfxbaseinfo *>(api->subtables[QVP_GFXBASE]);
        ASSERT_NE(gfx, nullptr);
    }
    // Takes things down in the reverse order of SetUp: plug-ins go first, while PluginHostVM and
    // the headless display still exist, and the base class comes last.
    void TearDown() override {
        FreePlugins();
        FreeCapabilityLists();
        PluginHostVM = nullptr;
        HeadlessDisplayTest::TearDown();
    }
    // F is the function type, not a pointer to it, as in Export<int32_t(const pluginidinfo *)>. It
    // has to match the export's C signature exactly, because the cast checks nothing.
    template <typename F>
    F *Export(const char *name) {
        return reinterpret_cast<F *>(dlsym(node->handle->library, name));
    }
    // ReadBrushPixel through the brush library: 0xRRGGBB.
    uint32_t BrushPixel(const value &id, int x, int y) {
        std::vector<value> out;
        EXPECT_EQ(Call("ReadBrushPixel", {id, x, y}, &out), 0);
        // This helper returns a value, so it can use EXPECT but not ASSERT. A failed call has been
        // reported by the line above, and 0 lets the caller go on; it reads like a black pixel, so
        // look for the first failure in the log.
        return out.empty() ? 0 : uint32_t(out[0].number);
    }
    // Slot 29 in a plug-in call of a running script: the code of the error it raised in the VM, which comes
    // back to the plug-in call's landing point (0 for none); *run gets the protected run's own result.
    int FreeInPluginCall(const pluginidinfo *id, int *run = nullptr) {
        // The callbacks below capture nothing and get their state through a void pointer, so this
        // record carries the arguments in and the error code out. The code starts as -1, which
        // remains if the run ends before RunForeignCode returns and so differs from 0 for no
        // error.
        struct freecall {
            const gfxbaseinfo *gfx;
            vmstateinfo *vm;
            const pluginidinfo *id;
            int code;
        } call{gfx, vm, id, -1};
        // Two levels are nested: RunProtected enters the VM as a script would, and RunForeignCode
        // inside it sets the landing point of the plug-in call. An error raised by
        // FreeBrushForPlugin ends at the inner level and becomes its return value, so the outer
        // run still finishes with 0.
        const int result = RunProtected(
            vm,
            [](vmstateinfo *, void *data) {
                auto *c = static_cast<freecall *>(data);
                c->code = RunForeignCode(
                    [](void *d) {
                        auto *c = static_cast<freecall *>(d);
                        c->gfx->FreeBrushForPlugin(c->vm, c->id);
                    },
                    c);
            },
            &call);
        if (run) *run = result;
        return call.code;
    }
    // A lock of the brush through the brush slots, or of its bitmap through the bitmap slots (handle NULL
    // when refused).
    struct anylock {
        // The parts of a lock that both kinds of slot report. The pixels belong to the brush and
        // may be used until the handle is unlocked.
        void *handle = nullptr, *pixels = nullptr;
        int32_t format = 0;
    };
    // Null tags ask for a writing lock, and the tag list {1, 1} asks for a reading one. The lock
    // record itself is a local that is gone on return; handle, pixel pointer and format are what
    // outlive it.
    anylock LockEither(bool bitmapslots, pluginidinfo *id, const plugintagitem *tags) {
        if (!bitmapslots) {
            pluginbrushlock lock{};
            void *handle = gfx->LockBrushForPlugin(id, tags, &lock);
            return {handle, lock.pixels, lock.format};
        }
        pluginbitmaplock lock{};
        // With an id and no bitmap, this slot looks up the brush's bitmap. The bitmap slots take
        // that handle rather than the brush id.
        void *bitmap = gfx->GetBrushBitMapForPlugin(id, nullptr);
        void *handle = bitmap ? gfx->LockBitMapForPlugin(bitmap, 0, &lock, tags) : nullptr;
        return {handle, lock.pixels, lock.format};
    }
    // A handle has to go back through the slots it came from, so pass the same bitmapslots value
    // as to LockEither.
    void UnlockEither(bool bitmapslots, void *handle) {
        if (bitmapslots)
            gfx->UnLockBitMapForPlugin(handle);
        else
            gfx->UnLockBrushForPlugin(handle);
    }
    // Filled in by LoadPluginFile. Its library handle is where Export looks up names.
    pluginnodeinfo *node = nullptr;
    // Borrowed from the plug-in's API table; the fixture does not free it.
    const gfxbaseinfo *gfx = nullptr;
};

// Tag values are 64-bit integers, so an address that a slot should read from or write to travels
// as a number. A null pointer becomes 0, which the line tests use for a clip tag without a clip.
uint64_t Tag(const void *address) {
    return uint64_t(uintptr_t(address));
}

// The RGBA bytes Pillow reads from a picture file, pixel after pixel.
std::vector<uint32_t> PillowPixels(const std::string &file) {
    const std::string out = file + ".txt";
    // Each pixel is printed as one decimal number that is already in 0xAARRGGBB order, so the
    // loader's words can be compared without conversion. For example, alpha 0x80 with pure red,
    // 0x80FF0000, is printed as 2164195328.
    EXPECT_EQ(testfiles::Shell("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                               "im = Image.open(sys.argv[1]).convert(\"RGBA\"); "
                               "print(\" \".join(\"%d\" % (a << 24 | r << 16 | g << 8 | b) "
                               "for r, g, b, a in im.getdata()))' " +
                               file + " > " + out),
              0);
    std::istringstream in(testfiles::ReadFileString(out));
    std::vector<uint32_t> pixels;
    // Reading stops at the end of the text or at the first thing that is not a number, so a failed
    // script gives an empty or short list. The caller asserts that the list is not empty before
    // comparing.
    for (uint32_t p; in >> p;)
        pixels.push_back(p);
    return pixels;
}

// A PNG written by ImageMagick from a PAM of the given 0xAARRGGBB pixels (alpha dropped when opaque).
std::string MakePng(const std::string &name, int width, int height, const std::vector<uint32_t> &argb,
                    bool withalpha) {
    // The picture goes through a PAM file because that format is a short text header followed by
    // plain bytes, which needs no encoder here. ImageMagick then does the encoding, so the loader
    // is checked against a file written by another program.
    const std::string pam = testfiles::TempPath(name + ".pam"), png = testfiles::TempPath(name + ".png");
    std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    testfiles::bytes data(header.begin(), header.end());
    // PAM wants the bytes in the order R, G, B, A, hence the shifts 16, 8, 0 and 24: 0x80FF0000 is
    // written as FF 00 00 80.
    for (uint32_t p : argb)
        for (int shift : {16, 8, 0, 24})
            data.push_back(uint8_t(p >> shift));
    testfiles::WriteFile(pam, data);
    // With -alpha off the PNG gets no alpha channel at all, rather than one that is 255
    // everywhere. The picture test relies on this when it expects the alpha answer 0 for the
    // opaque file.
    EXPECT_EQ(testfiles::Shell("convert " + pam + (withalpha ? "" : " -alpha off") + " " + png), 0);
    return png;
}

// Runs a PNG with alpha, a PNG without and a GIF with a transparent colour through both output
// layouts of the loader and through the probe slot, with Pillow's reading as the reference.
// Scaling, refused scales and a file that does not exist follow.
TEST_F(HostGfxTable, PicturesLoadAsPillowReadsThemInWordsOrRawBytes) {
    // Alpha takes the values 0xFF, 0x80, 0, 0xC0, 0x40 and 0x01, so one that was rounded or
    // multiplied into the colour would show. The third pixel is fully transparent but still
    // carries green, which is what colourless is for.
    const std::vector<uint32_t> pixels = {0xFF102030, 0x80FF0000, 0x0000FF00, 0xC00000FF,
                                          0xFFFFFFFF, 0x40123456, 0xFF000000, 0x01ABCDEF};
    const std::string alpha = MakePng("gfxalpha", 4, 2, pixels, true);
    const std::string opaque = MakePng("gfxopaque", 3, 3, std::vector<uint32_t>(9, 0xFF336699), false);
    // Pixels 1 and 6 transparent: a GIF keeps them as its transparent colour.
    std::vector<uint32_t> keyed = pixels;
    // A GIF pixel is either opaque or transparent, so the partial alphas are raised to 0xFF first.
    // Only then are two pixels cleared.
    for (uint32_t &p : keyed)
        p |= 0xFF000000;
    keyed[1] = keyed[6] = 0;
    const std::string gif = testfiles::TempPath("gfxkeyed.gif");
    ASSERT_EQ(testfiles::Shell("convert " + MakePng("gfxkeyed", 4, 2, keyed, true) + " " + gif), 0);
    auto load =
        Export<int32_t(const char *, int32_t, double, uint32_t *, int32_t, int32_t *, int32_t *, int32_t *)>(
            "GfxLoadPicture");
    // Transparent pixels' colours are not the picture's: only their alpha counts.
    const auto colourless = [](std::vector<uint32_t> words) {
        // Works on its own copy of the words. A pixel with alpha 0 becomes 0 as a whole; one with
        // alpha 1, such as 0x01ABCDEF, keeps its colour and is compared in full.
        for (uint32_t &p : words)
            if (!(p >> 24)) p = 0;
        return words;
    };
    for (const std::string &file : {alpha, opaque, gif}) {
        SCOPED_TRACE(file);
        const std::vector<uint32_t> oracle = colourless(PillowPixels(file));
        ASSERT_FALSE(oracle.empty());
        // Both alpha answers start at -1, which is neither of the expected values 0 and 1, so a
        // call that leaves them unset cannot pass.
        int32_t w = 0, h = 0, a = -1, pw = 0, ph = 0, pa = -1;
        std::vector<uint32_t> words(64), raw(64);
        // The second argument picks the layout, 0 for words and 1 for raw bytes; the third is the
        // scale, and 64 is the room in the buffer in pixels. The answer is the number of pixels,
        // or -1 on failure.
        ASSERT_EQ(load(file.c_str(), 0, 1.0, words.data(), 64, &w, &h, &a), int32_t(oracle.size()));
        // The buffer has room for 64 pixels and the pictures have 8 or 9, so the unused rest is
        // cut off before the vectors are compared.
        words.resize(oracle.size());
        EXPECT_EQ(colourless(words), oracle);
        EXPECT_EQ(a, file == opaque ? 0 : 1);
        ASSERT_EQ(load(file.c_str(), 1, 1.0, raw.data(), 64, &w, &h, &a), int32_t(oracle.size()));
        // The raw layout is defined by bytes in memory, R, G, B, A, and not by the value of the
        // word. The bytes are therefore picked out one by one and put together as 0xAARRGGBB: FF
        // 00 00 80 gives 0x80FF0000.
        for (size_t i = 0; i < oracle.size(); i++) {
            const auto *bytes = reinterpret_cast<const uint8_t *>(&raw[i]);
            const uint32_t word = bytes[0] << 16 | bytes[1] << 8 | bytes[2] | uint32_t(bytes[3]) << 24;
            EXPECT_EQ(colourless({word})[0], oracle[i]) << i;
        }
        ASSERT_EQ(gfx->ProbeImageForPlugin(file.c_str(), &pw, &ph, &pa), 1);
        // Folds width and height into one number, so 4 x 2 becomes 42. That is unambiguous for
        // sizes below 10 and is done the same way in other tests here.
        EXPECT_EQ(pw * 10 + ph, w * 10 + h);
        EXPECT_EQ(pa, a);
    }
    int32_t w = 0, h = 0, a = 0;
    uint32_t one[64];
    // Half of 3 is 1.5 and comes out as 1, so the 3 x 3 picture shrinks to a single pixel. Its
    // colour can be checked exactly because the whole source has one colour.
    EXPECT_EQ(load(opaque.c_str(), 0, 0.5, one, 64, &w, &h, &a), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(one[0], 0xFF336699u);
    EXPECT_EQ(load(alpha.c_str(), 0, 2.0, one, 64, &w, &h, &a), 32) << "8 x 4";
    for (double refused : {0.0, -1.0})
        EXPECT_EQ(load(opaque.c_str(), 0, refused, one, 64, &w, &h, &a), -1) << refused;
    EXPECT_EQ(load(testfiles::TempPath("nothing.png").c_str(), 0, 1.0, one, 64, &w, &h, &a), -1);
    EXPECT_EQ(gfx->ProbeImageForPlugin(testfiles::TempPath("nothing.png").c_str(), &w, &h, &a), 0);
}

// Follows one brush from creation through export, an edit by the plug-in and a reading lock to its
// release, with a second brush in between for the alpha channel. The steps build on each other:
// the colours after the inversion are those of the pixels given at the start.
TEST_F(HostGfxTable, BrushesMadeEditedThroughALockAndFreedReadBackInTheBrushLibrary) {
    // 3 x 2: the middle column is the transparent colour, hidden through the mask.
    const uint32_t pixels[] = {0xFF112233, 0xFF00FF00, 0xFF445566, 0xFF778899, 0xFF00FF00, 0xFFAABBCC};
    // The fields are the pixels, width, height, the transparent colour (-1 for none) and whether
    // the alpha bytes count. Here they do not, so the middle column is hidden by its colour
    // although its alpha is 0xFF.
    pluginbrushpixels made{pixels, 3, 2, 0x00FF00, 0};
    pluginidinfo id{7, nullptr};
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &id, &made), 0);
    EXPECT_EQ(BrushPixel(7, 0, 0), 0x112233u);
    EXPECT_EQ(BrushPixel(7, 2, 1), 0xAABBCCu);

    int32_t w = 0, h = 0, opaque = -1;
    // Tags 1 and 2 hold addresses that receive the size, and tag 3 one that receives whether the
    // picture is opaque. A tag of 0 ends the list, so every list needs that last entry.
    const plugintagitem answers[] = {{1, Tag(&w)}, {2, Tag(&h)}, {3, Tag(&opaque)}, {0, 0}};
    uint32_t *argb = gfx->GetBrushPixelsForPlugin(&id, answers);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(opaque, 0);
    // Pixels hidden by the mask come out with alpha 0 but keep their colour: 0xFF00FF00 went in
    // and 0x0000FF00 comes back.
    const uint32_t exported[] = {0xFF112233, 0x0000FF00, 0xFF445566, 0xFF778899, 0x0000FF00, 0xFFAABBCC};
    EXPECT_EQ(std::vector<uint32_t>(argb, argb + 6), std::vector<uint32_t>(exported, exported + 6));
    gfx->FreeBrushPixelsForPlugin(argb);
    // Tag 4 bit 0 scales to the screen's backing factor.
    SetHeadlessBackingFactor(2);
    const plugintagitem backing[] = {{4, 1}, {1, Tag(&w)}, {2, Tag(&h)}, {0, 0}};
    argb = gfx->GetBrushPixelsForPlugin(&id, backing);
    // Set back before anything is asserted, because a failing ASSERT leaves the test at once and
    // the factor would stay at 2.
    SetHeadlessBackingFactor(1);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
    // At twice the size the picture is 6 x 4, so row 3, column 5 is word 23. It comes from the
    // source's last pixel, 0xFFAABBCC.
    EXPECT_EQ(argb[3 * 6 + 5], exported[5]) << "the bottom right pixel, doubled";
    gfx->FreeBrushPixelsForPlugin(argb);

    // The plug-in inverts the visible pixels through a writing lock.
    ASSERT_EQ(Export<int32_t(const pluginidinfo *)>("GfxInvertBrush")(&id), 1);
    // Each channel is subtracted from 0xFF: 0x11, 0x22 and 0x33 become 0xEE, 0xDD and 0xCC. The
    // pixel at the other end goes from 0xAABBCC to 0x554433.
    EXPECT_EQ(BrushPixel(7, 0, 0), 0xEEDDCCu);
    EXPECT_EQ(BrushPixel(7, 1, 0), 0x00FF00u) << "masked out: left alone";
    EXPECT_EQ(BrushPixel(7, 2, 1), 0x554433u);

    // A read-only lock reports the planes without changing anything.
    pluginbrushlock lock{};
    const plugintagitem readonly[] = {{1, 1}, {0, 0}};
    void *handle = gfx->LockBrushForPlugin(&id, readonly, &lock);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(lock.width, 3);
    EXPECT_EQ(lock.height, 2);
    // A brush made with a transparent colour has a mask plane and no alpha plane.
    EXPECT_NE(lock.mask, nullptr);
    EXPECT_EQ(lock.alpha, nullptr);
    EXPECT_EQ(lock.bytesperpixel, GetFormatBytesPerPixel(lock.format));
    // A row may be padded, so step through the pixels with bytesperrow and do not work it out from
    // the width.
    EXPECT_GE(lock.bytesperrow, 3 * lock.bytesperpixel);
    gfx->UnLockBrushForPlugin(handle);

    // An automatic id with an alpha channel from the alpha bytes.
    const uint32_t translucent[] = {0x80FF0000};
    pluginbrushpixels alphamade{translucent, 1, 1, -1, 1};
    // Number 0 asks for an automatic id, which is handed back in the handle. The handle is preset
    // to vm, a pointer that can be no brush, so that the check below can tell that the call
    // replaced it.
    pluginidinfo automatic{0, vm};
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &automatic, &alphamade), 0);
    ASSERT_NE(automatic.handle, vm);
    argb = gfx->GetBrushPixelsForPlugin(&automatic, nullptr);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(argb[0], 0x80FF0000u);
    gfx->FreeBrushPixelsForPlugin(argb);

    // Freeing, in a plug-in call of a running script: a missing brush raises its error in the VM, which
    // comes back to the plug-in call's landing point.
    int run = -1;
    // Freed once with success, which also shows that the protected run itself ended normally. The
    // second attempt further down finds no brush and has to give ERR_FINDBRUSH.
    EXPECT_EQ(FreeInPluginCall(&id, &run), 0);
    ASSERT_EQ(run, 0);
    EXPECT_NE(Call("ReadBrushPixel", {7, 0, 0}), 0);
    EXPECT_EQ(FreeInPluginCall(&id), ERR_FINDBRUSH);
    EXPECT_EQ(gfx->LockBrushForPlugin(&id, nullptr, &lock), nullptr);
    EXPECT_EQ(gfx->GetBrushPixelsForPlugin(&id, nullptr), nullptr);

    // A width of 0 is refused with an error of its own instead of making an empty brush.
    const pluginbrushpixels empty{pixels, 0, 2, -1, 0};
    EXPECT_EQ(gfx->CreateBrushForPlugin(vm, &id, &empty), ERR_BADDIMENSIONS);
}

// A layer refers to a brush by number until a writing lock is taken. At that moment the layer gets
// a private copy with the old pixels, so the edit changes the brush but not what the background
// picture shows. The test checks this through the brush slots and the bitmap slots, and that
// reading locks and refused locks leave the layer alone.
TEST_F(HostGfxTable, AWritingLockGivesTheLayersThatShowTheBrushACopy) {
    ASSERT_EQ(Call("CreateBGPic", {2, 8, 8}), 0);
    const qvidinfo bgid{2, nullptr};
    bgpicinfo *bgpic = nullptr;
    ASSERT_EQ(FindBGPic(vm, &bgid, &bgpic, 0), 0);
    const uint32_t pixels[] = {0xFF111111, 0xFF222222};
    const pluginbrushpixels made{pixels, 2, 1, -1, 0};
    pluginidinfo id{5, nullptr};
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &id, &made), 0);
    qvLayer layer{};
    layer.type = LAYER_BRUSH;
    layer.id = {5, nullptr};
    // The background picture's list now points at a record on this test's stack. It has to be
    // unlinked again before the test returns, as happens at the end.
    AppendLayer(bgpic, &layer);

    pluginbrushlock lock{};
    const plugintagitem readonly[] = {{1, 1}, {0, 0}};
    // Taken and released in one expression: a reading lock must not trigger the copy.
    gfx->UnLockBrushForPlugin(gfx->LockBrushForPlugin(&id, readonly, &lock));
    EXPECT_EQ(layer.id.number, 5) << "reading changes nothing";
    ASSERT_EQ(Export<int32_t(const pluginidinfo *)>("GfxInvertBrush")(&id), 1);
    // The layer's id has changed form: the number is 0 and the handle points at the copy's brush
    // record.
    ASSERT_EQ(layer.id.number, 0);
    const auto *copy = static_cast<const brushinfo *>(layer.id.handle);
    ASSERT_NE(copy, nullptr);
    // The copy still shows 0x111111, while the brush itself reads 0xEEEEEE after the inversion.
    EXPECT_EQ(ReadBitMapPixel(copy->bitmap, 0, 0, 0) & 0xFFFFFF, 0x111111u);
    EXPECT_EQ(BrushPixel(5, 0, 0), 0xEEEEEEu);

    // A vector brush cannot be locked: the layer that shows it keeps it rather than getting a copy.
    imagesourceinfo *source = CreateCustomImageSource(nullptr, nullptr, nullptr, nullptr, nullptr, 2, 2, 0);
    ASSERT_NE(source, nullptr);
    qvidinfo vectorid{6, nullptr};
    // The brush gets an ordinary 2 x 2 bitmap besides its vector source, so a refusal to lock it
    // is due to its kind and not to a missing bitmap.
    ASSERT_EQ(AddBrush(&vectorid, BRUSHKIND_VECTOR, 2, 2, 2, 0, source, AllocPixelBitMap(2, 2, 0, nullptr),
                       -1, nullptr, nullptr, nullptr, nullptr),
              0);
    qvLayer shown{};
    shown.type = LAYER_BRUSH;
    shown.id = vectorid;
    AppendLayer(bgpic, &shown);
    // The same through the bitmap slots on the brush's bitmap.
    layer.id = {5, nullptr};
    // The layer was pointed back at number 5 just above, since the first round had turned its id
    // into a handle and a second copy could not be observed otherwise.
    void *bitmap = gfx->GetBrushBitMapForPlugin(&id, nullptr);
    pluginbitmaplock bitmaplock{};
    gfx->UnLockBitMapForPlugin(gfx->LockBitMapForPlugin(bitmap, 0, &bitmaplock, readonly));
    EXPECT_EQ(layer.id.number, 5) << "reading changes nothing";
    void *handle = gfx->LockBitMapForPlugin(bitmap, 0, &bitmaplock, nullptr);
    EXPECT_NE(handle, nullptr);
    // The swap happens while the lock is taken, before the caller can write a pixel and not when
    // it unlocks. Doing it later would copy pixels that have already been changed.
    EXPECT_EQ(layer.id.number, 0);
    gfx->UnLockBitMapForPlugin(handle);
    const auto *second = static_cast<const brushinfo *>(layer.id.handle);
    // A new copy has to be made, not the first one used again: by now the brush holds the inverted
    // 0xEEEEEE, and that is what the layer must go on showing.
    EXPECT_TRUE(second && second != copy &&
                (ReadBitMapPixel(second->bitmap, 0, 0, 0) & 0xFFFFFF) == 0xEEEEEE);

    const pluginidinfo vector{6, nullptr};
    EXPECT_EQ(gfx->LockBrushForPlugin(&vector, nullptr, &lock), nullptr);
    // The refused lock must have no side effect either: the layer still refers to brush 6 by
    // number.
    EXPECT_EQ(shown.id.number, 6);
    // Both layers live on this stack, so they leave the list before the test returns.
    UnlinkLayer(bgpic, &shown);
    UnlinkLayer(bgpic, &layer);
}

// Reads one brush's bitmap through a lock, as a whole and as a rectangle. The colours count
// upwards, so a wrong offset shows as a wrong colour.
TEST_F(HostGfxTable, BitmapsOfBrushesAreLockedAndReadByRectangle) {
    std::vector<uint32_t> pixels(4 * 3);
    // Pixel i has the colour i times 0x010203, for example 0x050A0F for 5 and 0x09121B for 9. With
    // twelve pixels no channel overflows, so the colours are all different.
    for (uint32_t i = 0; i < pixels.size(); i++)
        pixels[i] = 0xFF000000 | i * 0x010203;
    const pluginbrushpixels made{pixels.data(), 4, 3, -1, 0};
    pluginidinfo id{3, nullptr};
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &id, &made), 0);
    void *bitmap = gfx->GetBrushBitMapForPlugin(&id, nullptr);
    ASSERT_NE(bitmap, nullptr);
    // Given a bitmap and an empty id, the same slot works the other way round and fills in the id
    // of the brush that owns the bitmap.
    pluginidinfo owner{0, nullptr};
    EXPECT_NE(gfx->GetBrushBitMapForPlugin(&owner, bitmap), nullptr);
    EXPECT_EQ(owner.number, 3);
    // Attribute 0 is the width and attribute 1 the height.
    EXPECT_EQ(gfx->GetBitMapAttrForPlugin(bitmap, 0), 4);
    EXPECT_EQ(gfx->GetBitMapAttrForPlugin(bitmap, 1), 3);

    pluginbitmaplock lock{};
    void *handle = gfx->LockBitMapForPlugin(bitmap, 0, &lock, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(lock.width, 4);
    EXPECT_EQ(lock.height, 3);
    uint32_t value = 0;
    // Addresses row 2, column 1, which is pixel 2 * 4 + 1 = 9. Just bytesperpixel bytes are copied
    // into the zeroed word, because the native format may use fewer than four.
    std::memcpy(&value, static_cast<uint8_t *>(lock.pixels) + 2 * lock.bytesperrow + 1 * lock.bytesperpixel,
                size_t(lock.bytesperpixel));
    EXPECT_EQ(gfx->FromNativePixel(value, lock.format) & 0xFFFFFF, pixels[9] & 0xFFFFFF);
    gfx->UnLockBitMapForPlugin(handle);

    // The pixels can be received through the pointer argument, as here, or through the return
    // value, as below. Either way the buffer is the caller's and goes back with FreeMemory.
    uint32_t *whole = nullptr;
    ASSERT_NE(gfx->GetBitMapPixelsForPlugin(bitmap, 0, &whole, nullptr), nullptr);
    for (size_t i = 0; i < pixels.size(); i++)
        EXPECT_EQ(whole[i] & 0xFFFFFF, pixels[i] & 0xFFFFFF) << i;
    FreeMemory(whole);
    // Tags 1 to 4 are left, top, width and height. The 2 x 2 rectangle at (1, 1) starts at pixel 1
    // * 4 + 1 = 5 and ends at 2 * 4 + 2 = 10, which are the two corners checked below.
    const plugintagitem part[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {0, 0}};
    uint32_t *inner = gfx->GetBitMapPixelsForPlugin(bitmap, 0, nullptr, part);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner[0] & 0xFFFFFF, pixels[5] & 0xFFFFFF);
    EXPECT_EQ(inner[3] & 0xFFFFFF, pixels[10] & 0xFFFFFF);
    FreeMemory(inner);
    // Rectangles that leave the bitmap are refused rather than read past its end.
    const plugintagitem outside[][3] = {
        {{1, 3}, {3, 2}, {0, 0}}, {{2, 2}, {4, 2}, {0, 0}}, {{1, uint64_t(-1)}, {0, 0}, {0, 0}}};
    // In the 4 x 3 bitmap the first rectangle ends at column 3 + 2 = 5 and the second at row 2 + 2
    // = 4, both one too far. The third starts at -1, which arrives as a huge unsigned tag value.
    for (const auto &tags : outside)
        EXPECT_EQ(gfx->GetBitMapPixelsForPlugin(bitmap, 0, nullptr, tags), nullptr);
}

// Walks a satellite through attaching, queries, a resize and detaching, then looks up windows by
// id and ids by window, with and without a display adapter.
TEST_F(HostGfxTable, SatellitesAnswerWhatTheyAskOfTheirDisplay) {
    const pluginidinfo display{1, nullptr};
    // The hook does nothing and answers 0; the test needs the satellite's handle, not its
    // messages.
    void *satellite = gfx->AddDisplayHookForPlugin(
        &display, [](void *, int32_t, void *, void *) -> intptr_t { return 0; }, nullptr, nullptr);
    ASSERT_NE(satellite, nullptr);
    int32_t w = 0, h = 0;
    // Tag 99 is not known. It is passed over and not counted, so the answer is 2 for three
    // entries.
    const plugintagitem asked[] = {{1, Tag(&w)}, {2, Tag(&h)}, {99, 0}, {0, 0}};
    EXPECT_EQ(gfx->GetSatelliteDisplayAttrs(satellite, asked), 2);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(gfx->GetSatelliteDisplayAttrs(satellite, nullptr), 0);
    ASSERT_EQ(gfx->ResizeSatelliteDisplay(satellite, 50, 20, nullptr), 0);
    gfx->RefreshSatelliteDisplay(satellite);
    EXPECT_EQ(gfx->GetSatelliteDisplayAttrs(satellite, asked), 2);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 20);
    gfx->DetachDisplaySatellite(satellite);
    // The detached handle is still passed in, and it has to be recognised as gone: -1 instead of a
    // count, with nothing read through it.
    EXPECT_EQ(gfx->GetSatelliteDisplayAttrs(satellite, asked), -1);
    // Handles and ids both ways; without a display adapter a window is the platform's, not an adapter's.
    void *window = CurrentDisplay()->window;
    // The lookup takes a changeable id because it can fill it in, so the constant one is copied.
    pluginidinfo id = display;
    EXPECT_EQ(gfx->GetDisplayHandleForPlugin(&id, nullptr), nullptr);
    // An adapter with nothing in it is enough, since merely having one installed changes the
    // answer from null to the window.
    const displayadapterinfo adapter{};
    InstallDisplayAdapter(&adapter);
    EXPECT_EQ(gfx->GetDisplayHandleForPlugin(&id, nullptr), window);
    UninstallDisplayAdapter();
    pluginidinfo found{0, nullptr};
    EXPECT_EQ(gfx->GetDisplayHandleForPlugin(&found, window), window);
    EXPECT_EQ(found.number, 1);
    EXPECT_EQ(gfx->RedrawAdapterDisplay(window), 0);
    // Its address stands for a window that is on no display. It has to be turned down by
    // comparison, not by reading through it.
    int notawindow = 0;
    EXPECT_EQ(gfx->RedrawAdapterDisplay(&notawindow), ERR_FINDDISPLAY);
    EXPECT_EQ(gfx->GetDisplayHandleForPlugin(&found, &notawindow), nullptr);
    // Adapters register only while the start-up activates plug-ins.
    plugininfo plugin{};
    // The plug-in does declare the needed capability, so the refusal comes from the moment of the
    // call and not from a missing flag.
    plugin.capabilities = PLUGINCAPS_DISPLAYADAPTER;
    EXPECT_EQ(gfx->SetDisplayAdapter(&plugin, 0, nullptr), ERR_SETADAPTER);
}

// Builds one icon by hand with a normal and a selected picture, and expects the table to give them
// as two images in a linked list, or one of them scaled on request.
TEST_F(HostGfxTable, IconObjectsGiveTheirPicturesAsImages) {
    InitLibrary(InitIconLibrary);
    // A 2 x 2 icon with a selected picture, linked (and indexed) as the icon library links its objects.
    auto *icon = static_cast<iconinfo *>(AllocateMemory(sizeof(iconinfo), 1));
    auto *entry = static_cast<iconentryinfo *>(AllocateMemory(sizeof(iconentryinfo), 1));
    // 16 bytes are the four pixels of a 2 x 2 picture.
    auto *normal = static_cast<uint32_t *>(AllocateMemory(16, 0));
    auto *selected = static_cast<uint32_t *>(AllocateMemory(16, 0));
    ASSERT_TRUE(icon && entry && normal && selected);
    // The selected picture differs by 0x10, so pixel 3 is 0xFF000003 in one and 0xFF000013 in the
    // other, and mixing them up is noticed.
    for (uint32_t i = 0; i < 4; i++)
        normal[i] = 0xFF000000 | i, selected[i] = 0xFF000010 | i;
    *entry = {nullptr, 2, 2, 0, 1, normal, selected, nullptr, nullptr};
    icon->header.type = ICON;
    icon->header.id = {9, nullptr};
    icon->entries = entry;
    // From here the icon belongs to the icon library; the test frees none of its parts itself.
    ASSERT_EQ(AppendIcon(icon), 0);

    const pluginidinfo id{9, nullptr};
    pluginiconimage *list = gfx->GetIconImages(&id);
    ASSERT_NE(list, nullptr);
    // One icon entry gives two images here, because its normal and its selected picture each
    // become a list node.
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->next, nullptr);
    EXPECT_EQ(list->width * 10 + list->height, 22);
    EXPECT_EQ(list->pixels[3], 0xFF000003u);
    EXPECT_EQ(list->next->pixels[3], 0xFF000013u);
    EXPECT_EQ(list->next->flags & 2, 2u) << "the selected picture";
    gfx->FreeIconImageList(list);  // the images are the plug-in's: ASan sees them all go
    // The scale is passed by address. Twice 2 x 2 is 4 x 4, so pixel 15 comes from the source's
    // pixel 3, and its value 0xFF000013 shows that the last argument 1 chose the selected picture.
    const double twice = 2;
    pluginiconimage *image = gfx->GetIconImage(&id, &twice, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width * 10 + image->height, 44);
    EXPECT_EQ(image->pixels[15], 0xFF000013u);
    gfx->FreeIconImage(image);
    const pluginidinfo missing{10, nullptr};
    EXPECT_EQ(gfx->GetIconImages(&missing), nullptr);
    EXPECT_EQ(gfx->GetApplicationIconImages(), nullptr) << "the applet declares no icons";
    FreeIconLibrary(vm);
}

// Converts samples to each native format and back. Since narrow formats cannot hold a full colour,
// the samples are first cut down to what the format can keep, and that has to return unchanged.
TEST_F(HostGfxTable, PixelValuesRoundTripInEveryFormat) {
    for (int32_t format = 0; format <= 13; format++) {
        SCOPED_TRACE(format);
        const int32_t depth = GetFormatDepth(format);
        // Samples that the format holds whole: 5- and 6-bit channels lose their low bits.
        const uint32_t green = depth == 15   ? 0xF8
                               : depth == 16 ? 0xFC
                                             : 0xFF,
                       redblue = depth <= 16 ? 0xF8 : 0xFF, alpha = depth == 32 ? 0xFF : 0;
        for (uint32_t sample : {0x00000000u, 0xFFFFFFFFu, 0x80123456u, 0x7FA5C3E1u, 0x01FF0080u}) {
            // The shifts bind tighter than the ands, so each mask is moved to its channel first.
            // At depth 16, 0x80123456 loses its alpha and the low bits of red and blue and becomes
            // 0x00103450.
            const uint32_t held = (sample & alpha << 24) | (sample & redblue << 16) | (sample & green << 8) |
                                  (sample & redblue);
            EXPECT_EQ(gfx->FromNativePixel(gfx->ToNativePixel(held, format), format), held)
                << std::hex << held;
        }
    }
    // Fixed values, because a round trip would not notice two channels swapped in both directions.
    // Red alone fills the top five bits of the 16-bit pixel, and the alpha is dropped.
    EXPECT_EQ(gfx->ToNativePixel(0x80FF0000, PIXFMT_RGB565), 0xF800u);
    EXPECT_EQ(gfx->ToNativePixel(0x11223344, PIXFMT_ABGR32), 0x11443322u);
    EXPECT_EQ(gfx->ToNativePixel(0x11223344, PIXFMT_BGRA32), 0x44332211u);
}

// A 16 x 12 buffer of 32-bit pixels with 4 spare words a row, filled with one value.
struct rawbuffer {
    // The stride is counted in pixels. The four spare words at the end of each row are part of
    // every comparison, so drawing past the width shows up there.
    static constexpr int32_t width = 16, height = 12, stride = 20;
    // The fill is not zero, so that even a stray write of 0 is noticed.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(stride) * height, 0x01010101);
    bool operator==(const rawbuffer &o) const { return pixels == o.pixels; }
};
// The table's slots take the row length in bytes, 80, while most kernels called for comparison
// take it in pixels, 20.
constexpr int32_t kRowBytes = rawbuffer::stride * 4;

// Each case draws one rectangle through the table and the part that should remain through the
// kernel, then compares whole buffers. This tests the clipping and the handling of tags, not the
// kernel's arithmetic.
TEST_F(HostGfxTable, RectanglesAndPixelsFillOrTintWithinTheirClip) {
    // A clip is left, top, right and bottom, with the last two exclusive. The rectangle covers
    // columns 2 to 7 and rows 1 to 4, so {4, 0, 10, 2} leaves columns 4 to 7 of row 1, that is x
    // 4, y 1, 4 x 1.
    const int32_t clip[] = {4, 0, 10, 2}, missing[] = {30, 30, 5, 5};
    // For the drawing slots, tag 1 is the pixel format, tag 2 the bytes per row and tag 3 the
    // clip. Without tag 1 the pixels count as ARGB32; without tag 2 nothing can be drawn.
    const plugintagitem plain[] = {{2, kRowBytes}, {0, 0}},
                        clipped[] = {{2, kRowBytes}, {3, Tag(clip)}, {0, 0}},
                        elsewhere[] = {{2, kRowBytes}, {3, Tag(missing)}, {0, 0}},
                        norow[] = {{1, PIXFMT_ARGB32}, {0, 0}};
    const struct {
        const char *name;
        const plugintagitem *tags;
        uint32_t flags;
        int32_t x, y, width, height;  // what the kernel should draw, width 0 for nothing
    } cases[] = {
        {"whole", plain, 0, 2, 1, 6, 4},
        {"clipped", clipped, 0, 4, 1, 4, 1},
        {"tinted", plain, 1, 2, 1, 6, 4},
        {"clip misses", elsewhere, 0, 0, 0, 0, 0},
        {"no bytes per row", norow, 0, 0, 0, 0, 0},
    };
    const uint32_t colour = 0x80C08040;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rawbuffer got, expected;
        gfx->RectFillForPlugin(got.pixels.data(), 2, 1, 6, 4, colour, c.flags, c.tags);
        // Flags bit 0 decides whether the colour's alpha byte is used as opacity. Without it the
        // rectangle is filled at full strength, although the alpha byte is 0x80 here too.
        TintPixelRect(expected.pixels.data(), c.x, c.y, c.width, c.height, colour, c.flags ? 0x80 : 255,
                      rawbuffer::stride, PIXFMT_ARGB32);
        EXPECT_TRUE(got == expected);
    }
    // One pixel of a 16-bit buffer.
    std::vector<uint16_t> narrow(8 * 2, 0);
    const plugintagitem rgb565[] = {{1, PIXFMT_RGB565}, {2, 16}, {0, 0}};
    gfx->WritePixelForPlugin(narrow.data(), 3, 1, 0xFFFF0000, 0, rgb565);
    // A row of 16 bytes holds 8 pixels, so (3, 1) is element 1 * 8 + 3 = 11. The neighbours have
    // to stay 0, since a 32-bit write would spill into one of them.
    for (size_t i = 0; i < narrow.size(); i++)
        EXPECT_EQ(narrow[i], i == 11 ? 0xF800 : 0) << i;
}

// Draws the same diagonal from (-5, -5) to (20, 20) through different clips and compares it with
// the short line that should remain. On a 45 degree line x equals y, so the remaining ends can be
// worked out by hand.
TEST_F(HostGfxTable, LinesAreClippedToExclusiveEndsAlongTheLine) {
    // The band allows columns 2 to 7, and then its rows 3 to 5 shorten the line to (3, 3) to (5,
    // 5). The last clip covers columns 12 to 15 but rows 0 to 3, which the diagonal does not
    // cross.
    const int32_t corner[] = {0, 0, 10, 10}, band[] = {2, 3, 8, 6}, away[] = {12, 0, 16, 4};
    const struct {
        const char *name;
        const int32_t *clip;
        int32_t x1, y1, x2, y2;  // the line that should be drawn, x1 < 0 for none
    } cases[] = {
        {"both ends outside", corner, 0, 0, 9, 9},
        {"x range, then y range", band, 3, 3, 5, 5},
        {"beside the clip", away, -1, 0, 0, 0},
        {"unclipped", nullptr, -5, -5, 20, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rawbuffer got, expected;
        const plugintagitem tags[] = {{2, kRowBytes}, {3, Tag(c.clip)}, {0, 0}};
        // A clip tag holding 0 counts as no clip. The coordinates in this table row are not used;
        // both sides draw a fixed line that fits the buffer.
        if (!c.clip) {
            // Nothing clips it: a line that stays inside the buffer.
            gfx->LineForPlugin(got.pixels.data(), 1, 2, 11, 7, 0xFFFF00FF, 0, tags);
            DrawPixelLineRaw(expected.pixels.data(), 1, 2, 11, 7, 0xFFFF00FF, 255, PIXFMT_ARGB32,
                             rawbuffer::stride);
        } else {
            gfx->LineForPlugin(got.pixels.data(), -5, -5, 20, 20, 0xFFFF00FF, 0, tags);
            if (c.x1 >= 0)
                DrawPixelLineRaw(expected.pixels.data(), c.x1, c.y1, c.x2, c.y2, 0xFFFF00FF, 255,
                                 PIXFMT_ARGB32, rawbuffer::stride);
        }
        EXPECT_TRUE(got == expected);
    }
}

// Checks that the polygon is shifted so that its bounding box starts at (0, 0), that the shift is
// written back into the caller's points, and that the fill matches the rasteriser's.
TEST_F(HostGfxTable, PolygonsMoveToTheOriginAndFill) {
    // The smallest x and y are both 10, so each point moves by (-10, -10) and the triangle becomes
    // (0, 0), (10, 0), (5, 10).
    int32_t points[] = {10, 10, 20, 10, 15, 20};
    rawbuffer got, expected;
    const plugintagitem tags[] = {{2, kRowBytes}, {0, 0}};
    gfx->PolygonFillForPlugin(got.pixels.data(), points, 3, 0xFF00FF00, 0, tags);
    const int32_t moved[] = {0, 0, 10, 0, 5, 10};
    EXPECT_EQ(std::vector<int32_t>(points, points + 6), std::vector<int32_t>(moved, moved + 6));
    const auto at = [&](int32_t x, int32_t y) {
        return got.pixels[size_t(y) * rawbuffer::stride + size_t(x)];
    };
    EXPECT_EQ(at(5, 1) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(at(5, 9) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(at(0, 9), 0x01010101u) << "outside the triangle";
    // The moved triangle ends at column 10, so everything from column 11 on has to keep the fill
    // value.
    for (int32_t y = 0; y < rawbuffer::height; y++)
        for (int32_t x = 11; x < rawbuffer::width; x++)
            EXPECT_EQ(at(x, y), 0x01010101u) << x << "," << y;
    // The area is 11 x 11 because the coordinates run from 0 to 10 inclusive.
    RasterizePolygon(0, 0, 11, 11, expected.pixels.data(), moved, 3, 0xFF00FF00, 0, 0, 1, nullptr, nullptr,
                     nullptr, nullptr, 0, 1, 0, 0, 0, 0, kRowBytes, PIXFMT_ARGB32);
    EXPECT_TRUE(got == expected);

    // With flags bit 0 the alpha byte is the opacity: half way from 0x01 towards 0xFF.
    rawbuffer half;
    // These points already start at the origin, so the shift changes nothing and the same tags and
    // positions can be used.
    int32_t again[] = {0, 0, 10, 0, 5, 10};
    gfx->PolygonFillForPlugin(half.pixels.data(), again, 3, 0x8000FF00, 1, tags);
    // The green channel starts at 0x01, and about half of the way to 0xFF is 0x80. The bounds 0x60
    // and 0xA0 leave room for rounding while excluding both no blending and a full fill.
    const uint32_t blended = half.pixels[size_t(1) * rawbuffer::stride + 5];
    EXPECT_GT((blended >> 8) & 0xFF, 0x60u);
    EXPECT_LT((blended >> 8) & 0xFF, 0xA0u);

    // Points further apart than an int32 reaches are left as they are, and nothing is drawn.
    rawbuffer untouched;
    // From INT32_MIN to INT32_MAX is a distance of 4294967295, so neither the width nor the shift
    // fits an int32. The call has to notice this before it changes the first point.
    int32_t far[] = {INT32_MIN, 0, INT32_MAX, 0, 0, 5};
    gfx->PolygonFillForPlugin(untouched.pixels.data(), far, 3, 0xFF00FF00, 0, tags);
    EXPECT_EQ(far[0], INT32_MIN);
    EXPECT_TRUE(untouched == rawbuffer());
}

// When a clip cuts columns off the left of the destination, the source has to move by the same
// amount, or the wrong columns land there. Mask and alpha planes are then tried without a clip.
TEST_F(HostGfxTable, BlitsClippedAtTheLeftCopyTheColumnsThatBelongThere) {
    // Source pixel (x, y) holds 0xFF00YYXX.
    rawbuffer source, target;
    for (int32_t y = 0; y < rawbuffer::height; y++)
        for (int32_t x = 0; x < rawbuffer::stride; x++)
            source.pixels[size_t(y) * rawbuffer::stride + size_t(x)] =
                0xFF000000 | uint32_t(y) << 8 | uint32_t(x);
    const int32_t clip[] = {3, 0, 16, 12};
    // The blit has its own tag numbers: the clip is tag 1 here, not tag 3 as for the drawing
    // slots. Format and row lengths come from the record.
    const plugintagitem tags[] = {{1, Tag(clip)}, {0, 0}};
    // Copies 6 x 2 pixels from (1, 2) to (0, 0). The clip starts at column 3, so three columns are
    // lost: the destination becomes column 3 with width 3, and the source column has to become 1 +
    // 3 = 4.
    pluginblit record{1, 2, 0, 0, 6, 2, PIXFMT_ARGB32, nullptr, nullptr, kRowBytes, kRowBytes, 0, 0};
    gfx->BltBitMapForPlugin(source.pixels.data(), target.pixels.data(), &record, 0, tags);
    EXPECT_EQ(record.destx, 3);
    EXPECT_EQ(record.width, 3);
    EXPECT_EQ(record.sourcex, 1) << "the source moves in our copy only";
    // Looks at one row and two columns more than were copied. Target column 3 must show source
    // column 4, hence x + 1, and row 0 must show source row 2.
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 8; x++) {
            const bool copied = y < 2 && x >= 3 && x < 6;
            EXPECT_EQ(target.pixels[size_t(y) * rawbuffer::stride + size_t(x)],
                      copied ? 0xFF000000 | uint32_t(y + 2) << 8 | uint32_t(x + 1) : 0x01010101u)
                << x << "," << y;
        }

    // Through a mask (aligned with the source): only the set bits land; through alpha 255 and 0 likewise.
    const uint8_t mask[] = {0xA0, 0, 0xA0, 0};  // pixels 0 and 2 of rows 0 and 1, 2 bytes a row
    const uint8_t alpha[] = {255, 0, 255, 0, 255, 0, 255, 0};  // 4 bytes a row
    // The first round passes the mask and the second the alpha plane, each with its own row
    // length. Both describe the same picture, so one expectation serves for both: the middle
    // column stays as it was.
    for (int planes = 0; planes < 2; planes++) {
        rawbuffer masked;
        pluginblit through{0,
                           0,
                           5,
                           5,
                           3,
                           2,
                           PIXFMT_ARGB32,
                           planes ? nullptr : mask,
                           planes ? alpha : nullptr,
                           kRowBytes,
                           kRowBytes,
                           2,
                           4};
        gfx->BltBitMapForPlugin(source.pixels.data(), masked.pixels.data(), &through, 0, nullptr);
        for (int32_t y = 0; y < 2; y++)
            for (int32_t x = 0; x < 3; x++)
                EXPECT_EQ(masked.pixels[size_t(y + 5) * rawbuffer::stride + size_t(x + 5)],
                          x != 1 ? 0xFF000000 | uint32_t(y) << 8 | uint32_t(x) : 0x01010101u)
                    << planes << ": " << x << "," << y;
    }
}

// Without a destination the call allocates the result, which the caller frees with FreeMemory;
// with one it fills that buffer and returns its address. A target width of 0 gives null in either
// role.
TEST_F(HostGfxTable, ScalingMakesOrFillsABuffer) {
    const uint32_t source[] = {1, 2, 3, 4};
    const pluginscaleinfo doubled{2, 2, 4, 4, 0};
    uint32_t *made = gfx->ScalePixelsForPlugin(source, nullptr, &doubled);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made[0], 1u);
    EXPECT_EQ(made[15], 4u);
    FreeMemory(made);
    uint32_t one = 0;
    // The fields are the source width and height and then the target's. Shrinking 2 x 2 to 1 x 1
    // keeps the top left pixel.
    const pluginscaleinfo shrunk{2, 2, 1, 1, 0}, none{2, 2, 0, 1, 0};
    EXPECT_EQ(gfx->ScalePixelsForPlugin(source, &one, &shrunk), &one);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(gfx->ScalePixelsForPlugin(source, &one, &none), nullptr);
}

// Through the brush slots or through the bitmap slots on the brush's bitmap: both hold the brush.
TEST_F(HostGfxTable, ALockedBrushIsNeitherFreedNorReplacedNorScaled) {
    const uint32_t pixels[] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    const pluginbrushpixels made{pixels, 2, 2, -1, 0};
    pluginidinfo id{9, nullptr};
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &id, &made), 0);
    const plugintagitem readonly[] = {{1, 1}, {0, 0}};
    for (bool bitmapslots : {false, true}) {
        // Each kind of slot writes its own value. The reading round writes nothing and has to find
        // what the writing round before it left, which is why writing comes first in the list
        // below.
        const uint32_t written = bitmapslots ? 0x040506 : 0x010203;
        for (const plugintagitem *tags : {static_cast<const plugintagitem *>(nullptr), readonly}) {
            SCOPED_TRACE(std::string(bitmapslots ? "bitmap slots, " : "brush slots, ") +
                         (tags ? "reading" : "writing"));
            const anylock lock = LockEither(bitmapslots, &id, tags);
            ASSERT_NE(lock.handle, nullptr);
            // A second writer is refused through both kinds of slot, whichever kind holds the
            // first lock, and also when that first lock is for reading.
            for (bool other : {false, true})
                EXPECT_EQ(LockEither(other, &id, nullptr).handle, nullptr) << "a second writer";
            // Four ways to lose or replace the pixels are tried under the lock: freeing and
            // scaling by a script, creating a brush with the same number, and freeing through the
            // table. All have to fail, since the plug-in still holds pointers into the bitmap.
            EXPECT_EQ(Call("FreeBrush", {9}), ERR_LOCKEDOBJ);
            EXPECT_EQ(Call("ScaleBrush", {9, 4, 4}), ERR_LOCKEDOBJ);
            EXPECT_EQ(gfx->CreateBrushForPlugin(vm, &id, &made), ERR_LOCKEDOBJ);
            EXPECT_EQ(FreeInPluginCall(&id), ERR_LOCKEDOBJ);
            // The plug-in's pointers still lead to the brush's own pixels (ASan watches the write).
            if (!tags)
                static_cast<uint32_t *>(lock.pixels)[0] =
                    gfx->ToNativePixel(0xFF000000 | written, lock.format);
            UnlockEither(bitmapslots, lock.handle);
            // Read after unlocking, so it shows the write through the lock, or in the reading
            // round that the refused calls changed nothing.
            EXPECT_EQ(BrushPixel(9, 0, 0), written);
        }
    }
    EXPECT_EQ(Call("FreeBrush", {9}), 0) << "unlocked";
}

// The library going down frees brushes that plug-ins still lock: the locks give the adapter's bitmaps back
// before they are freed, and unlocking them late leaves alone the brush that came after.
TEST_F(HostGfxTable, BrushesFreedUnderTheirLocksLetGoOfThem) {
    // The fake adapter's log and counters are global, so they are reset before use.
    FakeState = fakeadapterstate{};
    displayadapterinfo adapter = MakeFakeAdapter();
    adapter.flags = ADAPTERF_OWNSBITMAPS;
    InstallDisplayAdapter(&adapter);
    const uint32_t pixels[] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    const pluginbrushpixels made{pixels, 2, 2, -1, 0};
    pluginidinfo id{9, nullptr};
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &id, &made), 0);
    const plugintagitem readonly[] = {{1, 1}, {0, 0}};
    // The writing lock comes first and a reading lock then joins it: a second writer is refused, a
    // reader is not. One goes through the brush slots and one through the bitmap slots, so both
    // kinds are open when the library goes down.
    void *locks[] = {LockEither(false, &id, nullptr).handle, LockEither(true, &id, readonly).handle};
    ASSERT_TRUE(locks[0] && locks[1]);
    // Cleared so that the log holds just what FreeAllBrushes causes, without the creation and the
    // locking.
    FakeState.log.clear();
    FreeAllBrushes(vm);
    // The order is the point: both locks on bitmap 0 are given back before it is freed.
    EXPECT_EQ(FakeState.log, (std::vector<std::string>{"unlock 0", "unlock 0", "free 0"}));

    // Made at once, the new brush may well get the old record's address.
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &id, &made), 0);
    void *held = LockEither(false, &id, readonly).handle;
    ASSERT_NE(held, nullptr);
    FakeState.log.clear();
    gfx->UnLockBrushForPlugin(locks[0]);
    gfx->UnLockBitMapForPlugin(locks[1]);
    // The old handles must not reach the adapter any more, as their bitmap is gone. An unlock
    // logged here would hit the new brush's bitmap.
    EXPECT_TRUE(FakeState.log.empty());
    // If a late unlock had been counted against the new brush, its lock would be gone and this
    // call would free it while the plug-in still holds it.
    EXPECT_EQ(Call("FreeBrush", {9}), ERR_LOCKEDOBJ) << "the new brush is still held";
    gfx->UnLockBrushForPlugin(held);
    EXPECT_EQ(Call("FreeBrush", {9}), 0);
    UninstallDisplayAdapter();
    EXPECT_EQ(FakeState.live, 0);
}

// A new brush with a number in use replaces the old one, but the old one may go only once the new
// one is certain to exist.
TEST_F(HostGfxTable, AReplacementThatCannotBeMadeKeepsTheNumberedBrush) {
    const uint32_t pixels[] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    const pluginbrushpixels made{pixels, 2, 2, -1, 0};
    pluginidinfo id{11, nullptr};
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &id, &made), 0);
    // Pixels beyond any bitmap's size: refused before a pixel is read.
    const pluginbrushpixels huge{pixels, 100000, 100000, -1, 0};
    // The record claims 100000 x 100000 pixels while four words stand behind it, so the size has
    // to be judged before anything is copied.
    EXPECT_NE(gfx->CreateBrushForPlugin(vm, &id, &huge), 0);
    EXPECT_EQ(BrushPixel(11, 0, 0), 0x112233u);
}

// A display adapter that offers video bitmaps but leaves the others to us: the handle of a hardware brush
// is the adapter's, never our buffer record.
TEST_F(HostGfxTable, HardwareBrushHandlesAreReadThroughTheAdapterAndNeverLockedAsOurs) {
    FakeState = fakeadapterstate{};
    displayadapterinfo adapter = MakeFakeAdapter();
    // The flags offer video bitmaps but do not claim ordinary ones, so the brush below has to be
    // made as a hardware brush for its bitmap to come from the adapter.
    adapter.flags = ADAPTERF_VIDEOBITMAPS;
    InstallDisplayAdapter(&adapter);
    qvidinfo brushid{4, nullptr};
    brushinfo *b = nullptr;
    ASSERT_EQ(CreateBlankBrush(&brushid, 3, 2, 0x123456, BLANK_HARDWARE, CurrentDisplay(), &b), 0);
    ASSERT_EQ(b->hardware, 1);
    pluginidinfo id{4, nullptr};
    void *handle = gfx->GetBrushBitMapForPlugin(&id, nullptr);
    // The plug-in gets the adapter's own handle. The other slots therefore cannot treat the
    // pointer as a buffer record and have to find out first whose it is.
    ASSERT_EQ(handle, b->bitmap->handle);
    pluginbitmaplock lock{};
    // Locking gives direct access to a buffer of ours, and a hardware bitmap has none, so the lock
    // is refused. Size and pixels can still be asked for below; 3 x 2 folds into 32.
    EXPECT_EQ(gfx->LockBitMapForPlugin(handle, 0, &lock, nullptr), nullptr);
    EXPECT_EQ(gfx->GetBitMapAttrForPlugin(handle, 0) * 10 + gfx->GetBitMapAttrForPlugin(handle, 1), 32);
    uint32_t *read = gfx->GetBitMapPixelsForPlugin(handle, 0, nullptr, nullptr);
    ASSERT_NE(read, nullptr);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(read[i] & 0xFFFFFF, 0x123456u) << i;
    FreeMemory(read);
    // A handle that no brush has (freed, or never ours) is refused rather than read.
    int32_t stranger[16] = {};
    EXPECT_EQ(gfx->LockBitMapForPlugin(stranger, 0, &lock, nullptr), nullptr);
    EXPECT_EQ(gfx->GetBitMapAttrForPlugin(stranger, 0), 0);
    EXPECT_EQ(gfx->GetBitMapPixelsForPlugin(stranger, 0, nullptr, nullptr), nullptr);
    // Deleted while the adapter is still installed, because the bitmap has to be given back to it.
    // The counters below then have to be 0.
    EXPECT_EQ(DeleteBrush(vm, &brushid, 1), 0);
    UninstallDisplayAdapter();
    EXPECT_EQ(FakeState.live, 0);
    EXPECT_EQ(FakeState.liveread, 0);
}

// When the adapter owns the bitmaps, it also decides how long their rows are. The lock has to
// report the lengths the adapter gave for the colour, mask and alpha planes, and not ones worked
// out from the width.
TEST_F(HostGfxTable, PlaneLocksOfAnAdapterThatOwnsBitmapsReportThePlanesRows) {
    FakeState = fakeadapterstate{};
    displayadapterinfo adapter = MakeFakeAdapter();
    adapter.flags = ADAPTERF_OWNSBITMAPS;
    InstallDisplayAdapter(&adapter);
    const uint32_t pixels[] = {0xFF00FF00, 0x80112233, 0xFF445566, 0xFF00FF00, 0x40778899,
                               0xFF00FF00, 0xFF00FF00, 0xFFAABBCC, 0x20DDEEFF, 0xFF00FF00};
    // The same pixels are used twice: once the transparent colour makes a mask, and once the alpha
    // bytes make an alpha plane.
    const pluginbrushpixels masked{pixels, 5, 2, 0x00FF00, 0}, translucent{pixels, 5, 2, -1, 1};
    pluginidinfo maskid{12, nullptr}, alphaid{13, nullptr};
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &maskid, &masked), 0);
    ASSERT_EQ(gfx->CreateBrushForPlugin(vm, &alphaid, &translucent), 0);
    const qvidinfo ids[] = {{12, nullptr}, {13, nullptr}};
    brushinfo *withmask = nullptr, *withalpha = nullptr;
    ASSERT_EQ(FindBrushRecord(vm, &ids[0], &withmask, 0), 0);
    ASSERT_EQ(FindBrushRecord(vm, &ids[1], &withalpha, 0), 0);
    ASSERT_TRUE(withmask->mask && withalpha->alpha);
    pluginbrushlock lock{};
    void *handle = gfx->LockBrushForPlugin(&maskid, nullptr, &lock);
    ASSERT_NE(handle, nullptr);
    // The reported length is compared with the fake adapter's own record of the bitmap, so the
    // test holds whatever padding the adapter chooses.
    EXPECT_EQ(lock.bytesperrow, FakeBitmap(withmask->bitmap)->bytesperrow);
    EXPECT_EQ(lock.maskbytesperrow, FakeBitmap(withmask->mask)->bytesperrow);
    gfx->UnLockBrushForPlugin(handle);
    handle = gfx->LockBrushForPlugin(&alphaid, nullptr, &lock);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(lock.alphabytesperrow, FakeBitmap(withalpha->alpha)->bytesperrow);
    // The last byte of the plane's last row is the alpha of the bottom right pixel.
    EXPECT_EQ(static_cast<const uint8_t *>(lock.alpha)[lock.alphabytesperrow + 4], 0xFF);
    gfx->UnLockBrushForPlugin(handle);
    EXPECT_EQ(DeleteBrush(vm, &ids[0], 1), 0);
    EXPECT_EQ(DeleteBrush(vm, &ids[1], 1), 0);
    UninstallDisplayAdapter();
    EXPECT_EQ(FakeState.live, 0);
}

// Two guard rows above and below a 20-pixel row buffer of 8 rows: whatever lands outside the rows the
// plug-in can address shows there.
struct guardedbuffer {
    static constexpr int32_t stride = rawbuffer::stride, guard = 2, rows = 8;
    // 20 words by 8 + 4 rows make 240. The guard rows are part of the same vector, so a write just
    // above or below the rows stays in valid memory and shows up in the comparison.
    std::vector<uint32_t> words = std::vector<uint32_t>(size_t(stride) * (rows + 2 * guard), 0x01010101);
    // What the plug-in is given as the start of its buffer, 40 words into the vector.
    uint32_t *Rows() { return words.data() + size_t(stride) * guard; }
};

// Covers clips that contain nothing, ends at the limits of int32 and lines that leave the buffer
// without a clip. The guard rows and the whole width are compared, so a line that wraps into the
// next row is found.
TEST_F(HostGfxTable, LinesWithEmptyClipsOrFarEndsStayInsideTheirRows) {
    const int32_t norow[] = {0, 0, 4, 0}, nocolumn[] = {0, 0, 0, 2}, inverted[] = {6, 6, 2, 2},
                  corner[] = {0, 0, 10, 8};
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    const struct {
        const char *name;
        const int32_t *clip;
        int32_t x1, y1, x2, y2;
        // An entry of {-1} leaves the other three at 0; the negative first value alone means that
        // nothing is drawn.
        int32_t drawn[4];  // the line that should be drawn, x1 < 0 for none
    } cases[] = {
        {"clip without a row", norow, 0, -4, 0, 1, {-1}},
        {"clip without a column", nocolumn, -4, -4, 1, 2, {-1}},
        {"inverted clip", inverted, 0, 0, 9, 7, {-1}},
        {"far diagonal", corner, lo, lo, hi, hi, {0, 0, 7, 7}},
        {"far across", corner, lo, 3, hi, 3, {0, 3, 9, 3}},
        {"before the buffer", nullptr, -5, -5, 6, 6, {0, 0, 6, 6}},
        {"past the row", nullptr, 10, 1, 30, 1, {10, 1, 19, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        guardedbuffer got, expected;
        const plugintagitem tags[] = {{2, kRowBytes}, {3, Tag(c.clip)}, {0, 0}};
        // Without a clip, the bytes per row are the limit on the right: 80 bytes are 20 pixels, so
        // the line from column 10 to 30 ends at column 19, since column 20 would be the next row's
        // first pixel. The number of rows is not passed, so the unclipped cases end within the
        // eight rows.
        gfx->LineForPlugin(got.Rows(), c.x1, c.y1, c.x2, c.y2, 0xFFFF00FF, 0, tags);
        if (c.drawn[0] >= 0)
            DrawPixelLineRaw(expected.Rows(), c.drawn[0], c.drawn[1], c.drawn[2], c.drawn[3], 0xFFFF00FF, 255,
                             PIXFMT_ARGB32, guardedbuffer::stride);
        EXPECT_EQ(got.words, expected.words);
    }
}

// Rectangles, single pixels, polygons and blits are cut at the buffer's top and left edges and at
// the row's length, even when the plug-in passes no clip.
TEST_F(HostGfxTable, RectanglesPixelsPolygonsAndBlitsStayInsideTheirRows) {
    const plugintagitem tags[] = {{2, kRowBytes}, {0, 0}};
    // The rectangle at (-2, -1) of 4 x 3 loses two columns and one row and leaves 2 x 2 at the
    // origin. The one at column 18 keeps two of its five columns, because the row ends after
    // column 19.
    const struct {
        const char *name;
        int32_t x, y, width, height;
        int32_t drawn[4];  // the rectangle that should be filled, width 0 for none
    } cases[] = {
        {"above and left", -2, -1, 4, 3, {0, 0, 2, 2}},
        {"past the row", 18, 0, 5, 1, {18, 0, 2, 1}},
        {"pixel before the buffer", -1, 0, 1, 1, {0}},
        {"pixel past the row", 20, 0, 1, 1, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        guardedbuffer got, expected;
        // The 1 x 1 cases go through the pixel slot, so one table serves both slots.
        if (c.width == 1 && c.height == 1)
            gfx->WritePixelForPlugin(got.Rows(), c.x, c.y, 0xFF00FF00, 0, tags);
        else
            gfx->RectFillForPlugin(got.Rows(), c.x, c.y, c.width, c.height, 0xFF00FF00, 0, tags);
        TintPixelRect(expected.Rows(), c.drawn[0], c.drawn[1], c.drawn[2], c.drawn[3], 0xFF00FF00, 255,
                      guardedbuffer::stride, PIXFMT_ARGB32);
        EXPECT_EQ(got.words, expected.words);
    }

    // A polygon wider than the row is filled in the row's width.
    guardedbuffer polygon, cut;
    int32_t points[] = {0, 0, 30, 0, 0, 6};
    gfx->PolygonFillForPlugin(polygon.Rows(), points, 3, 0xFF0000FF, 0, tags);
    const int32_t moved[] = {0, 0, 30, 0, 0, 6};
    // The expected picture keeps the polygon's points and narrows the area to the row's 20
    // columns. Moving the far point to column 19 instead would change the slope of the edge.
    RasterizePolygon(0, 0, guardedbuffer::stride, 7, cut.Rows(), moved, 3, 0xFF0000FF, 0, 0, 1, nullptr,
                     nullptr, nullptr, nullptr, 0, 1, 0, 0, 0, 0, kRowBytes, PIXFMT_ARGB32);
    EXPECT_EQ(polygon.words, cut.words);

    // Blits from and to positions before either buffer lose the columns and rows that lie there; the
    // record is the plug-in's and keeps what it gave.
    rawbuffer source;
    for (int32_t i = 0; i < int32_t(source.pixels.size()); i++)
        source.pixels[size_t(i)] = 0xFF000000 | uint32_t(i);
    guardedbuffer blitted, copied;
    // Source column -2 costs two columns on the left, and target row -1 costs one row at the top.
    // Of 5 x 3 pixels, 3 x 2 remain, from source (0, 1) to target (5, 0), which is what the loop
    // below builds by hand.
    pluginblit record{-2, 0, 3, -1, 5, 3, PIXFMT_ARGB32, nullptr, nullptr, kRowBytes, kRowBytes, 0, 0};
    gfx->BltBitMapForPlugin(source.pixels.data(), blitted.Rows(), &record, 0, nullptr);
    for (int32_t y = 0; y < 2; y++)
        for (int32_t x = 0; x < 3; x++)
            copied.Rows()[size_t(y) * guardedbuffer::stride + size_t(x + 5)] =
                source.pixels[size_t(y + 1) * rawbuffer::stride + size_t(x)];
    EXPECT_EQ(blitted.words, copied.words);
    // Both positions in one number: -2 * 10 + 3 = -17. Without a clip nothing is written back to
    // the record, unlike the clipped blit, which updates the target column and the width.
    EXPECT_EQ(record.sourcex * 10 + record.destx, -17);
    // A clip far from the destination would move the source beyond an int32: nothing is drawn.
    const int32_t clip[] = {0, 0, 16, 8};
    const plugintagitem clipped[] = {{1, Tag(clip)}, {0, 0}};
    // Bringing the target from INT32_MIN to the clip's column 0 would add 2^31 to a source column
    // that is already INT32_MAX. The sum does not fit, so the call has to give up and leave the
    // record as it was.
    pluginblit far{INT32_MAX, 0,       INT32_MIN, 0,         INT32_MAX, 1, PIXFMT_ARGB32,
                   nullptr,   nullptr, kRowBytes, kRowBytes, 0,         0};
    guardedbuffer untouched;
    gfx->BltBitMapForPlugin(source.pixels.data(), untouched.Rows(), &far, 0, clipped);
    EXPECT_EQ(untouched.words, guardedbuffer().words);
    EXPECT_EQ(far.sourcex, INT32_MAX);
}

// Null ids, null records and unknown handles have to come back as null or as an error code, with
// nothing read through them.
TEST_F(HostGfxTable, MissingArgumentsAreRefused) {
    pluginbrushlock brushlock{};
    pluginbitmaplock bitmaplock{};
    pluginidinfo id{1, nullptr};
    // Its address is a valid pointer that belongs to no bitmap.
    int32_t stranger = 0;
    EXPECT_EQ(gfx->LockBrushForPlugin(nullptr, nullptr, &brushlock), nullptr);
    // The record that would receive the planes is missing, so the lock is refused: the plug-in
    // would have no way to reach the pixels.
    EXPECT_EQ(gfx->LockBrushForPlugin(&id, nullptr, nullptr), nullptr);
    EXPECT_EQ(gfx->GetBrushPixelsForPlugin(nullptr, nullptr), nullptr);
    const uint32_t pixel = 0xFF000000;
    const pluginbrushpixels one{&pixel, 1, 1, -1, 0};
    EXPECT_EQ(gfx->CreateBrushForPlugin(vm, nullptr, &one), ERR_WRONGUSAGE);
    EXPECT_EQ(gfx->LockBitMapForPlugin(&stranger, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(gfx->LockBitMapForPlugin(nullptr, 0, &bitmaplock, nullptr), nullptr);
    EXPECT_EQ(gfx->GetDisplayHandleForPlugin(nullptr, nullptr), nullptr);
    EXPECT_EQ(gfx->GetBrushBitMapForPlugin(nullptr, nullptr), nullptr);
    EXPECT_EQ(gfx->GetBrushBitMapForPlugin(nullptr, &stranger), nullptr);
    EXPECT_EQ(gfx->GetIconImages(nullptr), nullptr);
    EXPECT_EQ(gfx->GetIconImage(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(gfx->ScalePixelsForPlugin(&pixel, nullptr, nullptr), nullptr);
    EXPECT_EQ(FreeInPluginCall(nullptr), ERR_WRONGUSAGE) << "slot 29 fails by raising its error";
}

}  // namespace
}  // namespace qv
