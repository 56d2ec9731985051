// The text library through its commands on a headless display: styles, tab stops, margins, printing,
// encodings and fonts; text objects with the layers that show them; the line editor fed by scripted keys.
#include "draw/text/textlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "draw/fonts/fontengine.h"
#include "draw/fonts/inbuiltfont.h"
#include "draw/text/textobjects.h"
#include "draw/text/textsettings.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/primitives.h"
#include "graphics/sprites.h"
#include "images/bgpiclib.h"
#include "images/vectorbrush.h"
#include "kernel/eventqueue.h"
#include "kernel/objects.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "platform/headless/views.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "platform/shell/input.h"
#include "records/display.h"
#include "scene/sprite/animobject.h"
#include "scene/sprite/spritestore.h"
#include "system/string/encoding.h"
#include "system/string/stringlib.h"
#include "system/system/requesters.h"
#include "tests/graphics/transform/triple.h"
#include "tests/support/calltest.h"
#include "tests/support/layerlist.h"

namespace qv {
namespace {

using calltest::value;

// Expectations are worked out from this size: the rightmost column is kW - 1 = 319, and a pixel
// read back from the display bitmap lies at index y * kW + x.
constexpr int32_t kW = 320, kH = 200;

// Each test runs against a fresh display 1 that is already open and current, with layers off until
// LayersOn is called. Commands go in by name through Call, as a script would send them; the tests
// then read the display record, the text settings or the layers directly to see what changed.
class TextLibrary : public calltest::CallTest {
  protected:
    // The order matters: the libraries are registered before any command is called by name, the
    // default font is opened before text is drawn, and the headless platform ops are in place
    // before OpenDisplay needs a window. A failed ASSERT here makes googletest skip the test body.
    void SetUp() override {
        CallTest::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        InitLibrary(InitDisplayLibrary);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitStringLibrary);
        InitLibrary(InitTextLibrary);
        ASSERT_EQ(OpenDefaultFont(vm), 0);
        SetPlatformOps(HeadlessPlatform.ops);
        ResetDefaultDisplayOptions();
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"width", kW}, {"height", kH}})}), 0);
        ASSERT_EQ(Call("OpenDisplay", {1}), 0);
        // An id is a number or a pointer; with a null pointer the number 1 is what is looked up.
        qvidinfo one{1, nullptr};
        ASSERT_EQ(FindDisplay(&one, &display), 0);
        ResetDefaultStringEncoding();
    }
    // Layers are freed first because they are reached through the display's shown BGPic, which has
    // to exist still. The requester ops are reset here as well, since LineInput installs a pointer
    // to its own member, which dies with the fixture.
    void TearDown() override {
        FreeAllLayers(vm, display->shownbgpic, 1);
        SetRequesterOps(nullptr);
        SetCurrentDisplay(nullptr);
        FreeDisplayLibrary(vm);
        FreeTextLibrary(vm);
        SetPlatformOps(nullptr);
        FreeBGPicLibrary(vm);
        FreeEventQueue(vm);
        FreeObjectTypes();
        ResetDefaultStringEncoding();
        CallTest::TearDown();
    }
    std::vector<qvLayer *> Layers() { return testlayers::LayersOf(display->shownbgpic); }
    // The text a PRINT or TEXTOUT layer keeps.
    static std::string LayerText(const qvLayer *layer) {
        const auto *data = static_cast<const textlayerinfo *>(layer->base->typedata);
        // A layer without a text record, or with a null text, reads as a marker string, so a
        // comparison fails with a message instead of dereferencing null.
        return data && data->item.text ? data->item.text : "<none>";
    }
    // A failed ASSERT in a helper leaves the helper and not the calling test, so the test body
    // would go on with layers still off.
    void LayersOn() { ASSERT_EQ(EnableDisplayLayers(display), 0); }
    displayarrayinfo *display = nullptr;
};

TEST_F(TextLibrary, StylesTabsAndMarginsFollowTheirRules) {
    // A reference to the live settings, so every check below sees the effect of the latest call
    // without fetching them again.
    const textstyleinfo &s = GetTextSettings()->style;
    ASSERT_EQ(Call("SetFontStyle", {2}), 0);
    ASSERT_EQ(Call("SetFontStyle", {4}), 0);
    // Styles add up: the plain style 1 with 2 and 4 set on top gives 1 + 2 + 4 = 7. Setting style
    // 1 afterwards drops the added bits.
    EXPECT_EQ(s.style, 7);
    ASSERT_EQ(Call("SetFontStyle", {1}), 0);
    EXPECT_EQ(s.style, 1);
    // Values out of range are brought into range and not refused: the size 100 becomes 64 and the
    // direction 9 becomes 3.
    ASSERT_EQ(Call("SetFontStyle", {32, 0xFF0000, 100, 9}), 0);
    EXPECT_EQ(s.shadowsize, 64);
    EXPECT_EQ(s.shadowdir, 3);
    EXPECT_EQ(s.shadowcolour, 0xFF0000u);
    // Style 2 takes no further arguments. Neither does 96, which is 32 + 64, shadow and edge at
    // once, although each of these alone accepts a colour.
    EXPECT_EQ(Call("SetFontStyle", {2, 5}), ERR_TOOMANYARGS);
    EXPECT_EQ(Call("SetFontStyle", {96, 0xFF}), ERR_TOOMANYARGS);

    // Given out of order on purpose: the stops are kept sorted, whatever order they arrive in.
    ASSERT_EQ(Call("AddTab", {50, 10, 30}), 0);
    EXPECT_EQ(std::vector<int32_t>(display->tabstops, display->tabstops + display->tabcount),
              (std::vector<int32_t>{10, 30, 50}));
    // Three stops exist already, and i from 3 to 31 makes 29 more calls, 32 in total. The values
    // 10 and 30 come a second time and are accepted too; the next call after these finds the table
    // full.
    for (int i = 3; i < 32; i++)
        ASSERT_EQ(Call("AddTab", {i}), 0);
    EXPECT_EQ(Call("AddTab", {99}), ERR_INTERNAL);
    EXPECT_EQ(Call("ResetTabs", {}), 0);
    EXPECT_EQ(Call("AddTab", {-1}), ERR_NEGCOORDS);

    // The left margin has to be smaller than the right one, so equal margins are refused, while
    // margins beyond the display are clamped: -5 to 0 and 100000 to 319.
    EXPECT_EQ(Call("SetMargins", {10, 10}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("SetMargins", {-5, 100000}), 0);
    EXPECT_EQ(display->leftmargin, 0);
    EXPECT_EQ(display->rightmargin, kW - 1);
    ASSERT_EQ(Call("SetMargins", {0, 319}), 0);
    // Column 500 lies beyond the right margin 319, so the cursor goes to the left margin, while
    // the row is kept as given.
    ASSERT_EQ(Call("Locate", {500, 20}), 0);
    EXPECT_EQ(display->cursorx, 0);
    EXPECT_EQ(display->cursory, 20);
    EXPECT_EQ(Call("Locate", {-100000, 0}), ERR_NOCOORDCST);
}

TEST_F(TextLibrary, PrintJoinsConversionsAndKeepsTheTextInItsLayer) {
    LayersOn();
    // The arguments are converted to text and joined with single blanks, and no line break is
    // added. NPrint adds one, which is why the cursor checked below is just one 8-pixel line down
    // after two calls.
    ASSERT_EQ(Call("Print", {1, value::Nil(), "a"}), 0);
    ASSERT_EQ(Call("NPrint", {"b"}), 0);
    const auto layers = Layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(LayerText(layers[0]), "1 Nil a");
    EXPECT_EQ(LayerText(layers[1]), "b\n");
    // After the line break the cursor stands at the left margin one line lower.
    EXPECT_EQ(display->cursorx, 0);
    EXPECT_EQ(display->cursory, 8);
}

// With layers on, a colour's transparency and the edge go to the layer, and leave the text the layer keeps:
// drawn again, the text must not carry them twice.
TEST_F(TextLibrary, TheLayerTakesTheTextsTransparencyAndEdgeOnce) {
    LayersOn();
    // The top byte, 0x80 = 128, is the transparency the layer must take over, leaving 0xFFFFFF as
    // the kept colour. The number is passed as a double because it does not fit into a signed
    // 32-bit integer.
    ASSERT_EQ(Call("SetFontColor", {double(0x80FFFFFFu)}), 0);
    ASSERT_EQ(Call("SetFontStyle", {64, 0xFF0000, 2}), 0);  // EDGE
    ASSERT_EQ(Call("TextOut", {0, 0, "hh"}), 0);
    ASSERT_EQ(Layers().size(), 1u);
    const qvLayer *layer = Layers()[0];
    EXPECT_EQ(layer->transparency, 128);
    EXPECT_TRUE(layer->border.on);
    const auto *data = static_cast<const textlayerinfo *>(layer->base->typedata);
    EXPECT_EQ(data->item.style.colour, 0xFFFFFFu);
    EXPECT_EQ(data->item.style.style & TEXTSTYLE_EDGE, 0);
}

TEST_F(TextLibrary, PrintWithLayersOffLandsInTheDisplayBitmap) {
    ASSERT_EQ(Call("SetFontColor", {0xFFFFFF}), 0);
    ASSERT_EQ(Call("Locate", {16, 16}), 0);
    ASSERT_EQ(Call("Print", {"I"}), 0);
    // Counting white pixels in the 8 x 8 cell at (16, 16) shows that a glyph arrived there without
    // fixing its shape. The cursor then stands one cell further right, at 16 + 8 = 24.
    int32_t lit = 0;
    for (int32_t y = 16; y < 24; y++)
        for (int32_t x = 16; x < 24; x++)
            lit += (ReadBitMapPixel(display->displaybitmap, x, y, 0) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(lit, 4);
    EXPECT_EQ(display->cursorx, 24);
    EXPECT_TRUE(Layers().empty());
}

TEST_F(TextLibrary, WordWrapTableHasALimit) {
    // Builds the option table with n word wrap entries, keyed from 0 and each of value 1, so that
    // the limit can be tried from both sides: 32767 entries pass and 32768 fail.
    auto table = [](int n) {
        value t = value::Table({});
        value entries = value::Array({});
        for (int i = 0; i < n; i++)
            entries.fields.emplace_back(value(i), value(1));
        t.fields.emplace_back(value("wordwraptable"), entries);
        return t;
    };
    EXPECT_EQ(Call("TextOut", {0, 0, "a b", table(32768)}), ERR_INTERNAL);
    EXPECT_EQ(Call("TextOut", {0, 0, "a b", table(32767)}), 0);
    EXPECT_EQ(Call("TextOut", {0, 0, "a", 0, -1}), ERR_WRONGUSAGE);
}

TEST_F(TextLibrary, EncodingsFontsAndFontPaths) {
    // Text and strings have separate encodings. With one argument the command changes the text
    // encoding alone, so the string encoding has to equal this saved value afterwards.
    const int strings = GetDefaultStringEncoding();
    ASSERT_EQ(Call("SetDefaultEncoding", {1}), 0);
    EXPECT_EQ(GetDefaultStringEncoding(), strings);
    EXPECT_EQ(DefaultTextEncoding, 1);
    // An unknown text encoding is refused before anything is stored, so the previous value 1 stays
    // in force.
    EXPECT_EQ(Call("SetDefaultEncoding", {2}), ERR_WRONGUSAGE);
    EXPECT_EQ(DefaultTextEncoding, 1);
    ASSERT_EQ(Call("SetDefaultEncoding", {0, 0}), 0);
    std::vector<value> results;
    ASSERT_EQ(Call("GetDefaultEncoding", {}, &results), 0);
    // The text encoding is returned first and the string encoding second.
    EXPECT_EQ(results, (std::vector<value>{0, 0}));
    EXPECT_EQ(Call("SetDefaultEncoding", {1, 5}), ERR_WRONGUSAGE);
    EXPECT_EQ(DefaultTextEncoding, 1);  // stored before the string encoding failed

    ASSERT_EQ(Call("SetFont", {":::default_sans", 12}), 0);
    // With Nil as the id the command makes up an id itself and returns it as a pointer, which the
    // later calls pass back in place of a number.
    const value font = One("OpenFont", {value::Nil(), ":::default_bitmap", 8});
    ASSERT_EQ(font.type, VT_LIGHTUSERDATA);
    // Leaves an added style bit behind, so the check after UseFont shows that choosing a font puts
    // the style back to plain, 1.
    ASSERT_EQ(Call("SetFontStyle", {2}), 0);
    ASSERT_EQ(Call("UseFont", {font}), 0);
    EXPECT_EQ(GetTextSettings()->style.style, 1);
    EXPECT_EQ(GetCurrentFont()->height, 8);
    ASSERT_EQ(Call("CloseFont", {font}), 0);
    // After closing, the pointer id is no longer found. An unknown pointer and an unknown number
    // fail with different errors, ERR_FINDARRAY and ERR_FINDFONT2.
    EXPECT_EQ(Call("UseFont", {font}), ERR_FINDARRAY);
    EXPECT_EQ(Call("UseFont", {7}), ERR_FINDFONT2);

    EXPECT_EQ(Call("AddFontPath", {"/nonexistent/fonts"}), ERR_LOCK2);
    // The failing path is kept as the error's text, so a message can name it.
    EXPECT_EQ(std::string(GetErrorString()), "/nonexistent/fonts");
}

// FreeType is started by the first font of the built-in engine: when it cannot be, the font commands fail
// with ERR_FT2, not as a font that could not be opened; a later call starts it.
TEST_F(TextLibrary, BuiltInEngineFontsWithoutFreeType) {
    // A precondition: opening the default font in SetUp must not have started FreeType, or the
    // forced failure below would have nothing to act on.
    ASSERT_EQ(FreeTypeLibrary, nullptr);
    FailFreeTypeStartForTests(1);
    EXPECT_EQ(Call("SetFont", {":::default_sans", 12}), ERR_FT2);
    EXPECT_EQ(Call("OpenFont", {1, ":::default_sans", 12}), ERR_FT2);
    FailFreeTypeStartForTests(0);
    // The earlier failures leave no lasting mark: the same request that failed above succeeds once
    // FreeType can start.
    EXPECT_EQ(Call("SetFont", {":::default_sans", 12}), 0);
}

// A face found twice (the system's folders and a font path) is listed once; a bitmap font with its sizes.
TEST_F(TextLibrary, AvailableFontsListFacesOnceAndBitmapSizes) {
    char pattern[] = "/tmp/qvfontsXXXXXX";
    // mkdtemp replaces the X characters in the array itself, so the real directory name can be
    // read from pattern only after this call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(
        std::system(("cp /usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf " + dir + "/a.ttf && cp " +
                     "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf " + dir + "/b.ttf")
                        .c_str()),
        0);
    FILE *f = fopen((dir + "/bm.font").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint8_t head[] = {0x0F, 0x00, 0, 2};
    fwrite(head, 1, 4, f);
    for (int size : {8, 11}) {
        // An entry takes 260 bytes, zeroed first: the name fills at most the first 256 with its
        // terminator, and the size goes into byte 257.
        uint8_t entry[260] = {};
        snprintf(reinterpret_cast<char *>(entry), 256, "bm/%d", size);
        entry[257] = uint8_t(size);
        fwrite(entry, 1, 260, f);
    }
    fclose(f);
    ASSERT_EQ(Call("AddFontPath", {dir}), 0);
    ASSERT_EQ(Call("AddFontPath", {dir}), 0);  // a path already listed is not added again
    // CallKeep leaves the returned table on the VM stack, where the loop reads it at index 1.
    ASSERT_EQ(CallKeep("GetAvailableFonts", {}), 0);
    int vera = 0;
    std::vector<double> sizes;
    // Entries are numbered from 0 and the first nil ends the list. Each pass must leave the stack
    // as it found it, so whatever it pushes is popped before the next one; the nil that ends the
    // loop is cleared with the table afterwards.
    for (int i = 0;; i++) {
        GetTableIndexRaw(vm, 1, i);
        if (GetValueType(vm, -1) == VT_NIL) break;
        // The absolute index is kept because a relative one such as -1 would name another value as
        // soon as the next key is pushed.
        const int entry = GetStackTop(vm);
        // The family alone is not enough, as it also has bold and oblique faces; weight and slant
        // single out the upright one.
        if (FieldString(entry, "family") == "Bitstream Vera Sans" && FieldNumber(entry, "weight") == 80 &&
            FieldNumber(entry, "slant") == 0) {
            vera++;
            EXPECT_EQ(FieldString(entry, "name"), "Bitstream Vera Sans Roman");
        }
        if (FieldString(entry, "name") == "bm") {
            EXPECT_EQ(FieldNumber(entry, "bitmap"), 1);
            PushString(vm, "sizes");
            // The lookup replaces the key on the stack with its value, so popping one value after
            // reading the sizes brings the entry back to the top.
            GetTableValueRaw(vm, entry);
            sizes = {};
            for (const auto &[key, size] : Read(-1).fields)
                sizes.push_back(size.number);
            SetStackTop(vm, -2);
        }
        SetStackTop(vm, -2);
    }
    SetStackTop(vm, 0);
    EXPECT_EQ(vera, 1);
    EXPECT_EQ(sizes, (std::vector<double>{8, 11}));
    std::system(("rm -rf " + dir).c_str());
}

// A text object on a layer: the layer keeps its picture when the script changes or frees the object.
TEST_F(TextLibrary, TextObjectsOutliveTheirIdWhileLayersShowThem) {
    LayersOn();
    ASSERT_EQ(Call("CreateTextObject", {1, "Hello"}), 0);
    ASSERT_EQ(Call("DisplayTextObject", {1, 10, 20}), 0);
    ASSERT_EQ(Layers().size(), 1u);
    // The width before the turn, taken from the list's head, which is the one object made so far.
    // After 90 degrees it has to reappear as the object's height.
    const int32_t width = TextObjectList->width;

    // Turning the object leaves the layer on a private copy of the old picture.
    ASSERT_EQ(Call("RotateTextObject", {1, 90}), 0);
    qvidinfo one{1, nullptr};
    textobjectinfo *object = nullptr;
    ASSERT_EQ(FindTextObject(vm, &one, &object, 0), 0);
    EXPECT_EQ(object->height, width);
    textobjectinfo *shown = nullptr;
    // The layer's id leads to the private copy. It carries freed = 1 although no script freed it,
    // hence the lookup with FINDTEXT_FREED.
    ASSERT_EQ(FindTextObject(vm, &Layers()[0]->id, &shown, FINDTEXT_FREED), 0);
    EXPECT_NE(shown, object);
    EXPECT_EQ(shown->width, width);
    EXPECT_EQ(shown->freed, 1);

    // The brush makers find the object's picture.
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t w = 0, h = 0;
    // The lookup hands out the object's own bitmap and not a copy, as the pointer comparison below
    // shows, so it must not be freed here.
    ASSERT_EQ(BrushSourceOps().findtextobject(vm, &one, &bitmap, &mask, &alpha, &w, &h), 0);
    EXPECT_EQ(bitmap, object->bitmap);
    EXPECT_EQ(std::vector<int32_t>({w, h}), std::vector<int32_t>({object->width, object->height}));
    const qvidinfo two{2, nullptr};
    EXPECT_EQ(BrushSourceOps().findtextobject(vm, &two, &bitmap, &mask, &alpha, &w, &h), ERR_FINDTEXTOBJECT);
    // A sprite made from it has its picture as its one frame.
    animsourceinfo request{};
    request.id = {3, nullptr};
    request.sourceid = one;
    request.sourcetype = TEXTOBJECT;
    request.requester = ANIMREQUEST_SPRITE;
    request.cutmode = 3;
    request.transparency = -1;
    ASSERT_EQ(BuildAnim(vm, &request), 0);
    ASSERT_NE(SpriteList, nullptr);
    EXPECT_EQ(std::vector<int32_t>({SpriteList->framecount, SpriteList->width, SpriteList->height}),
              std::vector<int32_t>({1, object->width, object->height}));
    request.sourceid = two;
    EXPECT_EQ(BuildAnim(vm, &request), ERR_FINDTEXTOBJECT);
    FreeAllSprites(vm);

    // Freed while shown: the id is gone at once, the record once the layer goes.
    ASSERT_EQ(Call("DisplayTextObject", {1, 100, 20}), 0);
    ASSERT_EQ(Call("FreeTextObject", {1}), 0);
    EXPECT_EQ(Call("FreeTextObject", {1}), ERR_FINDTEXTOBJECT);
    int count = 0;
    // Two records remain after the free: the unturned private copy shown by the first layer, and
    // the object itself, still shown by the second layer though its id is gone. Freeing the layers
    // releases both.
    for (textobjectinfo *t = TextObjectList; t; t = t->next)
        count++;
    EXPECT_EQ(count, 2);
    FreeAllLayers(vm, display->shownbgpic, 1);
    EXPECT_EQ(TextObjectList, nullptr);
}

TEST_F(TextLibrary, TextLayerEdgeAndCopies) {
    LayersOn();
    ASSERT_EQ(Call("CreateTextObject", {1, "Edge"}), 0);
    ASSERT_EQ(Call("DisplayTextObject", {1, 0, 0}), 0);
    qvLayer *layer = Layers()[0];
    int32_t x = 0, y = 0, w = 0, h = 0;
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    // An edge of size s makes the picture 2 * s + 1 larger in both directions, so size 2 adds 5
    // pixels, and the reported offsets equal the edge size. The returned bitmaps belong to the
    // caller.
    ASSERT_EQ(RenderTextLayerEdge(vm, layer, layer->current, 0xFF0000, 2, &x, &y, &w, &h, &b, &m, &a), 0);
    EXPECT_EQ(w, TextObjectList->width + 5);
    EXPECT_EQ(h, TextObjectList->height + 5);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    FreePixelBitMap(b);
    FreeMaskBitMap(m);
    FreeAlphaBitMap(a);

    // A copy turned by 30 degrees is the source turned by 30 degrees.
    const value copy = One("CopyTextObject", {1, value::Nil()});
    ASSERT_EQ(Call("RotateTextObject", {copy, 30}), 0);
    ASSERT_EQ(Call("RotateTextObject", {1, 30}), 0);
    qvidinfo one{1, nullptr}, other{0, copy.pointer};
    textobjectinfo *source = nullptr, *duplicate = nullptr;
    ASSERT_EQ(FindTextObject(vm, &one, &source, 0), 0);
    ASSERT_EQ(FindTextObject(vm, &other, &duplicate, 0), 0);
    // Equal sizes are asserted first because the loops use the source's size to read both bitmaps.
    ASSERT_EQ(source->width, duplicate->width);
    ASSERT_EQ(source->height, duplicate->height);
    for (int32_t yy = 0; yy < source->height; yy++)
        for (int32_t xx = 0; xx < source->width; xx++)
            ASSERT_EQ(ReadBitMapPixel(source->bitmap, xx, yy, 0),
                      ReadBitMapPixel(duplicate->bitmap, xx, yy, 0));
    EXPECT_EQ(Call("CopyTextObject", {1, 1}), ERR_WRONGUSAGE);
}

// An anti-aliased text layer's edge is soft: each pixel's coverage is the sum of the text's coverage over
// the (2s + 1)^2 offsets, divided by 2s + 1 and held at 255, so faint rims stay faint and the body saturates.
TEST_F(TextLibrary, AnAntialiasedTextLayerEdgeSumsTheCoverageOfEveryOffset) {
    LayersOn();
    ASSERT_EQ(Call("SetFont", {":::default_sans", 24}), 0);
    // Style 16 is anti-aliasing; without it the text would come with a mask and the alpha plane
    // asserted below would be missing.
    ASSERT_EQ(Call("SetFontStyle", {16}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "Sag"}), 0);
    ASSERT_EQ(Call("DisplayTextObject", {1, 0, 0}), 0);
    qvLayer *layer = Layers()[0];
    bitmapinfo *ib = nullptr, *im = nullptr, *ia = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(GetLayerItemBitMaps(vm, layer, layer->current, 0, 0, -1, &ib, &im, &ia, &w, &h, nullptr), 0);
    ASSERT_NE(ia, nullptr);
    const int32_t s = 2;
    int32_t x = 0, y = 0, W = 0, H = 0;
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    ASSERT_EQ(RenderTextLayerEdge(vm, layer, layer->current, 0xFF0000, s, &x, &y, &W, &H, &b, &m, &a), 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(W, w + 2 * s + 1);
    const planeinfo in = GetPlane(ia), out = GetPlane(a);
    int faint = 0;
    for (int32_t yy = 0; yy < H; yy++)
        for (int32_t xx = 0; xx < W; xx++) {
            uint32_t sum = 0;
            // The offsets run from 0 to 2s and not from -s to s, since the edge picture starts s
            // pixels further up and left than the text. With s = 2, column xx gathers the text's
            // columns xx - 4 to xx.
            for (int32_t j = 0; j <= 2 * s; j++)
                for (int32_t i = 0; i <= 2 * s; i++) {
                    const int32_t u = xx - i, v = yy - j;
                    if (u >= 0 && v >= 0 && u < w && v < h) sum += in.pixels[int64_t{v} * in.bytesperrow + u];
                }
            // With s = 2 the divisor is 5. One fully covered pixel among the 25 offsets gives 255
            // / 5 = 51, a soft rim; five of them give 1275 / 5 = 255, and more are held there.
            const uint32_t expected = std::min<uint32_t>(sum / (2 * s + 1), 255);
            ASSERT_EQ(out.pixels[int64_t{yy} * out.bytesperrow + xx], expected) << xx << "," << yy;
            faint += expected > 0 && expected < 255;
        }
    // Without partly covered pixels the comparison would say nothing about the soft rim, so some
    // have to occur.
    EXPECT_GT(faint, 0);
    FreePixelBitMap(b);
    FreeMaskBitMap(m);
    FreeAlphaBitMap(a);
}

// A turned text object is black where no text reaches, never what the memory held before (freed blocks of
// a known colour are left behind first).
TEST_F(TextLibrary, TurnedTextObjectsAreBlackWhereNoTextReaches) {
    ASSERT_EQ(Call("CreateTextObject", {1, "Turn me"}), 0);
    // The blocks grow from 512 bytes to 16 KB, and each is freed at the end of its pass, so memory
    // holding the known colour is likely to be handed out again for the turned picture.
    for (size_t words = 128; words <= 4096; words *= 2) {
        std::vector<uint32_t> block(words, 0xABCDEF);
        ASSERT_EQ(block.back(), 0xABCDEFu);
    }
    ASSERT_EQ(Call("RotateTextObject", {1, 30}), 0);
    qvidinfo one{1, nullptr};
    textobjectinfo *object = nullptr;
    ASSERT_EQ(FindTextObject(vm, &one, &object, 0), 0);
    const uncoveredinfo u = CountUncovered(object->bitmap, object->mask, object->alpha);
    // Turning by 30 degrees leaves uncovered corners in the enclosing box. Requiring some keeps
    // the check on dirty pixels from passing with nothing to look at.
    EXPECT_GT(u.uncovered, 0);
    EXPECT_EQ(u.dirty, 0) << "of " << u.uncovered << " uncovered pixels";
}

// The bitmap font and a scalable one, each with the size its objects are made in.
const std::pair<const char *, int> kObjectFonts[] = {{":::default_bitmap", 8}, {":::default_sans", 20}};

// The record is looked up again after each change. A missing object is reported without stopping
// the test and comes back as null, so callers ask for objects they have just made.
textobjectinfo *TextObject(vmstateinfo *vm, int32_t number) {
    const qvidinfo id{number, nullptr};
    textobjectinfo *object = nullptr;
    EXPECT_EQ(FindTextObject(vm, &id, &object, 0), 0);
    return object;
}

// The size of the box its ink covers.
std::pair<int32_t, int32_t> InkSize(const textobjectinfo *object) {
    // Anti-aliased text has its coverage in the alpha plane, other text in the mask. Any value
    // other than 0 counts as ink, faint rims included.
    const std::vector<uint8_t> cover = object->alpha ? ReadAlpha(object->alpha) : ReadMask(object->mask);
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = -1, y2 = -1;
    for (int32_t y = 0; y < object->height; y++)
        for (int32_t x = 0; x < object->width; x++)
            if (cover[size_t(y) * object->width + x])
                x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
    // Both ends belong to the box, hence the + 1: ink in columns 2 to 6 is 5 wide. Text without
    // ink would leave the starting values and give a negative size, so this is meant for text that
    // draws something.
    return {x2 - x1 + 1, y2 - y1 + 1};
}

// Turned by 90 degrees, a text object's picture and its ink swap their sides, in a bitmap font as in a
// scalable one, scaled or not, and a wrapped text keeps its lines; 45 degrees give the turned box.
TEST_F(TextLibrary, TurningATextObjectTurnsItsPictureInEveryFont) {
    for (const auto &[font, size] : kObjectFonts) {
        SCOPED_TRACE(font);
        ASSERT_EQ(Call("SetFont", {font, size}), 0);
        ASSERT_EQ(Call("CreateTextObject", {1, "abcde"}), 0);
        const int32_t w = TextObject(vm, 1)->width, h = TextObject(vm, 1)->height;
        const struct {
            const char *what;
            std::vector<value> options;  // of CreateTextObject
            const char *scale;           // ScaleTextObject's width and height first, or none
            double angle;
        } cases[] = {
            {"90 degrees", {}, nullptr, 90},
            {"45 degrees", {}, nullptr, 45},
            {"200% then 90 degrees", {}, "200%", 90},
            {"three wrapped lines, 90 degrees", {value::Table({{"wordwrap", w + 4}})}, nullptr, 90},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            // The wrapped case needs three words. A wrap width of w + 4 has room for one word of
            // width w but not for two, so each word gets its own line.
            std::vector<value> args{2, c.options.empty() ? "abcde" : "abcde abcde abcde"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            ASSERT_EQ(Call("CreateTextObject", args), 0);
            if (c.scale) {
                ASSERT_EQ(Call("ScaleTextObject", {2, c.scale, c.scale}), 0);
            }
            const textobjectinfo *before = TextObject(vm, 2);
            // The sizes are copied before the turn, because turning changes the object they are
            // read from.
            const int32_t bw = before->width, bh = before->height;
            const auto [iw, ih] = InkSize(before);
            ASSERT_EQ(Call("RotateTextObject", {2, c.angle}), 0);
            const textobjectinfo *turned = TextObject(vm, 2);
            if (c.angle == 90) {
                EXPECT_NEAR(turned->width, bh, 1);
                EXPECT_NEAR(turned->height, bw, 1);
                const auto [tw, th] = InkSize(turned);
                EXPECT_NEAR(tw, ih, 1);
                EXPECT_NEAR(th, iw, 1);
            } else {
                // The box around a w x h picture turned by 45 degrees measures (w + h) / sqrt(2)
                // on both sides: 40 x 8 becomes about 34 x 34. Two pixels of slack allow for
                // rounding outwards.
                EXPECT_NEAR(turned->width, (bw + bh) / std::sqrt(2.0), 2);
                EXPECT_NEAR(turned->height, (bw + bh) / std::sqrt(2.0), 2);
            }
            if (c.options.size()) {
                EXPECT_GT(bh, 2 * h);  // three lines, each about as high as the one of "abcde"
            }
        }
    }
}

// With layers off a transformed text object is drawn as its own picture, once; display options that
// change its matrix draw it as the object made with that matrix would be.
TEST_F(TextLibrary, ShownWithLayersOffATransformedTextObjectIsItsOwnPicture) {
    for (const auto &[font, size] : kObjectFonts) {
        SCOPED_TRACE(font);
        ASSERT_EQ(Call("SetFont", {font, size}), 0);
        // A change of a text object: turned by an angle, or scaled to a percentage.
        struct change {
            double angle;
            const char *scale;
        };
        // An angle of 0 and a null scale each mean no change. Turning before scaling is no
        // restriction here: width and height get the same factor, so either order leads to the
        // same matrix.
        auto apply = [&](int32_t n, change c) {
            if (c.angle) {
                ASSERT_EQ(Call("RotateTextObject", {n, c.angle}), 0);
            }
            if (c.scale) {
                ASSERT_EQ(Call("ScaleTextObject", {n, c.scale, c.scale}), 0);
            }
        };
        // A rotate option replaces the object's angle and is not added to it: an object turned by
        // 45 and shown with 90 must look like one turned by 90, not 135. The scale is kept unless
        // the options name it.
        const struct {
            const char *what;
            change made;
            std::vector<value> options;  // of DisplayTextObject
            change expected;             // the object whose picture must be seen
        } cases[] = {
            {"turned by 45 degrees", {45, nullptr}, {}, {45, nullptr}},
            {"scaled to 200%", {0, "200%"}, {}, {0, "200%"}},
            {"turned by 45 degrees, shown turned by 90",
             {45, nullptr},
             {value::Table({{"rotate", 90}})},
             {90, nullptr}},
            // Options that say nothing of the size keep the object's own.
            {"scaled to 300%, shown turned by 45",
             {0, "300%"},
             {value::Table({{"rotate", 45}})},
             {45, "300%"}},
            {"scaled to 300%, shown unturned", {0, "300%"}, {value::Table({{"rotate", 0}})}, {0, "300%"}},
            {"turned by 30 and scaled to 200%, shown with an anchor",
             {30, "200%"},
             {value::Table({{"anchorx", 0}})},
             {30, "200%"}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            for (int32_t n : {1, 2})
                ASSERT_EQ(Call("CreateTextObject", {n, "abc"}), 0);
            // Object 1 is the one shown. Object 2 is never displayed; it supplies the picture that
            // object 1 has to produce.
            apply(1, c.made);
            apply(2, c.expected);
            // The cases draw into the same bitmap, so it is cleared to black each time; pixels
            // outside the text are then expected to be 0.
            FillBitMapRect(display->displaybitmap, 0, 0, kW, kH, 0);
            std::vector<value> args{1, 10, 10};
            args.insert(args.end(), c.options.begin(), c.options.end());
            ASSERT_EQ(Call("DisplayTextObject", args), 0);
            const textobjectinfo *expected = TextObject(vm, 2);
            const pictureinfo p = ReadTriple(expected->bitmap, expected->mask, expected->alpha);
            // A turned or scaled picture need not start at the position it was shown at; its
            // offsets say how far its top left corner lies from there.
            const int32_t px = 10 + expected->xoffset, py = 10 + expected->yoffset;
            const std::vector<uint32_t> shown = ReadPixels(display->displaybitmap);
            int32_t wrong = 0, lit = 0;
            for (int32_t y = 0; y < kH; y++)
                for (int32_t x = 0; x < kW; x++) {
                    const int32_t i = x - px, j = y - py;
                    const bool inside = i >= 0 && j >= 0 && i < p.width && j < p.height;
                    const size_t k = inside ? size_t(j) * p.width + i : 0;
                    // Coverage comes from the alpha plane if there is one, else from the mask with
                    // its 1 widened to 255, else the whole picture is opaque. Outside the picture
                    // it is 0.
                    const int cover = !inside          ? 0
                                      : p.alpha.size() ? p.alpha[k]
                                      : p.mask.size()  ? p.mask[k] * 255
                                                       : 255;
                    // Partly covered pixels are blended with the background, so their colour is
                    // not the picture's own; they are left out of the comparison.
                    if (cover != 0 && cover != 255) continue;
                    const uint32_t want = cover ? p.pixels[k] & 0xFFFFFF : 0;
                    lit += want != 0;
                    wrong += (shown[size_t(y) * kW + x] & 0xFFFFFF) != want;
                }
            // A blank picture on a blank display would match as well, so some text pixels are
            // required.
            EXPECT_GT(lit, 10);
            EXPECT_EQ(wrong, 0) << "of " << lit << " lit pixels";
        }
    }
}

// With layers on, options that turn a scaled text object keep its size: the layer is as large as the object
// scaled and turned by itself.
TEST_F(TextLibrary, ALayerTurnedByOptionsKeepsItsTextObjectsScale) {
    LayersOn();
    for (const double angle : {45.0, 0.0}) {
        SCOPED_TRACE(angle);
        for (int32_t n : {1, 2}) {
            ASSERT_EQ(Call("CreateTextObject", {n, "abc"}), 0);
            ASSERT_EQ(Call("ScaleTextObject", {n, "300%", "300%"}), 0);
        }
        // Only object 2 is turned by command. Object 1 gets its angle from the display options,
        // also when it is 0, where the option must not undo the scale.
        if (angle) {
            ASSERT_EQ(Call("RotateTextObject", {2, angle}), 0);
        }
        ASSERT_EQ(Call("DisplayTextObject", {1, 100, 100, value::Table({{"rotate", angle}})}), 0);
        // The layer just shown is the last in the list; the layer from the first pass may still
        // stand before it.
        const qvLayer *layer = Layers().back();
        const textobjectinfo *expected = TextObject(vm, 2);
        EXPECT_EQ(std::vector<int32_t>({layer->current->drawnwidth, layer->current->drawnheight}),
                  std::vector<int32_t>({expected->width, expected->height}));
    }
}

// ---- The line editor ----

constexpr uint32_t kReturn = 0xFF0D, kLeft = 0xFF51, kRight = 0xFF53, kBackSpace = 0xFF08, kTab = 0xFF09;
constexpr uint32_t kSuperL = 0xFFEB;

// A global, because the beep hook is a plain function that gets no pointer to the test. SetUp puts
// it back to 0 for each test.
int Beeps = 0;
int CountBeep(int) {
    Beeps++;
    return 0;
}

// The script is queued before the command runs: a test injects its keys, ends them with Return or
// with more characters than the editor takes, and then calls Input, which runs InKeyStr over the
// waiting events.
class LineInput : public TextLibrary {
  protected:
    void SetUp() override {
        TextLibrary::SetUp();
        // A copy of the table is changed, so the shared one keeps its own beep. The copy is a
        // member because the library is given its address, which has to stay valid until TearDown
        // resets it.
        ops = *DisplaylessRequesterOps();
        ops.beep = CountBeep;
        SetRequesterOps(&ops);
        Beeps = 0;
    }

  public:
    void Key(uint32_t keysym, uint32_t modifiers = 0) {
        // Keysyms below 0x100 are their own character code; keys such as Return or the arrows lie
        // above and carry no character, so 0 is sent.
        const uint32_t c = keysym < 0x100 ? keysym : 0;
        const keyinputinfo key{keysym, c, c, modifiers};
        InjectHeadlessKey(display, key, 1);
        InjectHeadlessKey(display, key, 0);
    }
    void Type(const std::string &text) {
        // The cast to unsigned char below keeps bytes from 0x80 up from being sign-extended into
        // huge keysyms.
        for (char c : text)
            Key(static_cast<unsigned char>(c));
    }
    void Paste() {
        // The super key is held down around the V, as on a real keyboard, and V itself also
        // carries the modifier flag.
        InjectHeadlessKey(display, {kSuperL, 0, 0, 0}, 1);
        Key('v', KEYMOD_SUPER);
        InjectHeadlessKey(display, {kSuperL, 0, 0, 0}, 0);
    }

  protected:
    std::string Input(const std::vector<value> &args) {
        std::vector<value> results;
        EXPECT_EQ(Call("InKeyStr", args, &results), 0);
        // Exactly one result is expected; any other number gives the marker, which matches none of
        // the expected texts.
        return results.size() == 1 ? results[0].text : "<none>";
    }
    requesteropsinfo ops{};
};

TEST_F(LineInput, TypesFilterLengthAndEditing) {
    struct inputcase {
        const char *name;
        // The arguments of InKeyStr in order: the filter (3 takes digits, 0 takes everything), the
        // longest length (0 sets none), hiding the text, and showing a movable cursor.
        std::vector<value> args;
        // The scripts call the fixture through a LineInput pointer. A test class derived from it
        // could not reach protected members that way, which is why Key, Type and Paste are public.
        std::function<void(LineInput *)> keys;
        std::string result;
    };
    const inputcase cases[] = {
        {"numerical ignores letters, blanks and tab",
         {3},
         [](LineInput *t) {
             t->Type("1a 2");
             t->Key(kTab);
         },
         "12"},
        {"all takes tab as a blank",
         {0},
         [](LineInput *t) {
             t->Type("a");
             t->Key(kTab);
             t->Type("b");
         },
         "a b"},
        {"a fourth character is ignored", {0, 3}, [](LineInput *t) { t->Type("abcd"); }, "abc"},
        {"without the cursor left and right do nothing",
         {0},
         [](LineInput *t) {
             t->Type("ab");
             t->Key(kLeft);
             t->Key(kLeft);
             t->Key(kRight);
             // The arrows changed nothing, so this removes the b at the end: "ab" becomes "a",
             // then "ac".
             t->Key(kBackSpace);
             t->Type("c");
         },
         "ac"},
        {"with the cursor characters go in at it",
         {0, 0, 0, 1},
         [](LineInput *t) {
             t->Type("ac");
             // The text goes from "ac" with the cursor before the c to "abc"; moving right puts
             // the cursor at the end again, where the d is added.
             t->Key(kLeft);
             t->Type("b");
             t->Key(kRight);
             t->Type("d");
         },
         "abcd"},
        {"hidden text is returned", {0, 0, 1}, [](LineInput *t) { t->Type("pw"); }, "pw"},
    };
    for (const inputcase &c : cases) {
        SCOPED_TRACE(c.name);
        // The editor has to leave the layer switch and the right margin as it found them, and no
        // layers of its own; this is checked after every case.
        const int32_t layers = display->layers;
        ASSERT_EQ(Call("Locate", {0, 0}), 0);
        c.keys(this);
        Key(kReturn);
        EXPECT_EQ(Input(c.args), c.result);
        EXPECT_EQ(display->layers, layers);
        EXPECT_TRUE(Layers().empty());
        EXPECT_EQ(display->rightmargin, kW - 1);
    }
}

TEST_F(LineInput, HiddenTextShowsStars) {
    LayersOn();
    Type("pw");
    Key(kReturn);
    EXPECT_EQ(Input({0, 0, 1}), "pw");
    const auto layers = Layers();
    ASSERT_EQ(layers.size(), 1u);  // the line printed once, the editor's layers gone
    EXPECT_EQ(LayerText(layers[0]), "**");
}

// The double-buffer picture record stays with the display after double buffering ended: input is read
// again then; while double buffering runs, or a selection only suspends it, input is refused.
TEST_F(LineInput, EndedDoubleBufferingNoLongerBlocksInput) {
    bgpicinfo picture{};
    // The record lives on the stack, so it is taken out of the display again at the end of the
    // test, before TearDown frees the display.
    display->doublebuffer = &picture;
    std::vector<value> results;
    // Each flag is raised alone and lowered again, so either one must be enough to refuse input,
    // while the record by itself must not be.
    for (int32_t *state : {&display->swdoublebuffer, &display->dbsuspended}) {
        *state = 1;
        EXPECT_EQ(Call("InKeyStr", {0}, &results), ERR_ENDDOUBLEBUFFER);
        *state = 0;
    }
    Type("ok");
    Key(kReturn);
    EXPECT_EQ(Input({0}), "ok");
    display->doublebuffer = nullptr;
}

TEST_F(LineInput, The1025thCharacterFinishesTheInput) {
    Type(std::string(1030, 'x'));
    // No Return is queued: the characters beyond the 1024th must end the input, or the command
    // would have nothing to finish on.
    const std::string text = Input({0});
    EXPECT_EQ(text, std::string(1024, 'x'));
}

TEST_F(LineInput, PasteInsertsAcceptedCharactersAndBeepsAtPictures) {
    clipboardtransferinfo record{};
    record.text = const_cast<char *>("12a");
    record.length = 3;
    ASSERT_EQ(ops.writeclipboard(1, &record), 0);
    // The paste runs through the same filter as typed keys: of "12a" the digits are taken and the
    // letter is dropped, without a beep.
    Paste();
    Key(kReturn);
    EXPECT_EQ(Input({3}), "12");
    EXPECT_EQ(Beeps, 0);

    uint32_t pixels[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
    clipboardtransferinfo picture{};
    picture.pixels = pixels;
    picture.width = picture.height = 2;
    ASSERT_EQ(ops.writeclipboard(2, &picture), 0);
    // A picture on the clipboard inserts nothing and beeps once, but the input goes on, so the 7
    // typed afterwards is the whole result.
    Paste();
    Type("7");
    Key(kReturn);
    EXPECT_EQ(Input({0}), "7");
    EXPECT_EQ(Beeps, 1);
}

}  // namespace
}  // namespace qv
