// Font discovery over a private fontconfig configuration: names against fontTools (with the reader's
// language filter), a collection built by fontTools, the extracted face opened by freetype-py.
#include "draw/fonts/fontdiscovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "draw/fonts/fontengine.h"
#include "draw/fonts/inbuiltfont.h"
#include "system/streams/stream.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

const std::string VERA = "/usr/share/fonts/truetype/ttf-bitstream-vera/";
const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/";

std::string Oracle(const std::string &args) {
    std::string out = RunCommand("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/fonts/nameoracle.py " + args);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The system folder (through fontconfig) holds DejaVu Sans and Bold, Vera Sans, a collection of Vera Sans
// Bold and Serif, a one-letter file and a bitmap contents file; a font path holds a second Vera Sans.
struct discoverytest : ::testing::Test {
    static std::string dir;
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qvdiscovery.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string sys = dir + "/system", paths = dir + "/paths";
        ASSERT_EQ(system(("mkdir -p " + sys + "/sub " + paths + " " + dir + "/cache").c_str()), 0);
        ASSERT_EQ(system(("cp " + DEJAVU + "DejaVuSans.ttf " + DEJAVU + "DejaVuSans-Bold.ttf " + VERA +
                          "Vera.ttf " + sys + "/ && cp " + VERA + "VeraMono.ttf " + sys + "/a.ttf && cp " +
                          VERA + "VeraMoBd.ttf " + sys + "/sub/monobold.ttf && cp " + VERA + "Vera.ttf " +
                          paths + "/first.TTF")
                             .c_str()),
                  0);
        Oracle("ttc " + sys + "/pair.ttc " + VERA + "VeraBd.ttf " + VERA + "VeraSe.ttf");
        // A bitmap contents file listing sizes 8, 11, 8 and 300.
        FILE *f = fopen((sys + "/bm.font").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const uint8_t head[] = {0x0F, 0x00, 0, 4};
        fwrite(head, 1, 4, f);
        for (int size : {8, 11, 8, 300}) {
            uint8_t entry[260] = {};
            snprintf(reinterpret_cast<char *>(entry), 256, "bm/%d", size);
            entry[256] = uint8_t(size >> 8);
            entry[257] = uint8_t(size);
            fwrite(entry, 1, 260, f);
        }
        fclose(f);
        f = fopen((dir + "/fonts.conf").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(
            f,
            "<?xml "
            "version=\"1.0\"?>\n<fontconfig>\n<dir>%s</dir>\n<cachedir>%s/cache</cachedir>\n</fontconfig>\n",
            sys.c_str(), dir.c_str());
        fclose(f);
        setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
    }
    static void TearDownTestSuite() { (void)system(("rm -rf '" + dir + "'").c_str()); }
    std::string pathdir;
    fontpathinfo fontpath{nullptr, nullptr};
    void SetUp() override {
        pathdir = dir + "/paths";
        fontpath.path = pathdir.data();
        FontPathList = &fontpath;
    }
    void TearDown() override {
        FreeAvailableFonts();
        FontPathList = nullptr;
    }
    static availablefontinfo *Find(const char *fullname) {
        for (availablefontinfo *f = AvailableFontList; f; f = f->next)
            if (!strcmp(f->fullname, fullname)) return f;
        return nullptr;
    }
};
std::string discoverytest::dir;

std::string NamesAt(const std::string &path, int64_t offset) {
    streaminfo *s = OpenFileStream(path.c_str(), STREAM_READ, nullptr);
    EXPECT_NE(s, nullptr);
    if (!s) return "";
    char family[256], style[256];
    SeekFileStream(s, offset, 1);
    int32_t found = ReadTrueTypeNames(s, family, sizeof family, style, sizeof style, 0);
    CloseFileStream(s);
    return found ? std::string(family) + "|" + style : "none";
}

TEST_F(discoverytest, NamesAgreeWithFontTools) {
    for (const std::string &file :
         {DEJAVU + "DejaVuSans.ttf", DEJAVU + "DejaVuSerif-Bold.ttf", VERA + "Vera.ttf", VERA + "VeraSe.ttf",
          VERA + "VeraMono.ttf", VERA + "VeraBI.ttf"})
        EXPECT_EQ(NamesAt(file, 0), Oracle("names " + file)) << file;
    std::string ttc = dir + "/system/pair.ttc";
    for (int k = 0; k < 2; k++) {
        streaminfo *s = OpenFileStream(ttc.c_str(), STREAM_READ, nullptr);
        ASSERT_NE(s, nullptr);
        SeekFileStream(s, 12 + 4 * k, 1);
        uint32_t offset = uint32_t(ReadStreamBE32(s));
        CloseFileStream(s);
        EXPECT_EQ(NamesAt(ttc, offset), Oracle("names " + ttc + " " + std::to_string(k)));
    }
    EXPECT_EQ(NamesAt(dir + "/system/bm.font", 0), "none");
}

// A name table of its own: records of platform 3 in German are passed over, platform 0 counts in any
// language, UTF-16BE text loses its zero bytes, and a string of 512 bytes refuses the whole font.
std::vector<uint8_t> NameTable(const std::vector<std::vector<uint16_t>> &records, uint16_t longlength) {
    std::vector<uint8_t> t = {0,   1,   0, 0, 0, 1, 0, 16, 0, 0,  0, 0, 'n', 'a',
                              'm', 'e', 0, 0, 0, 0, 0, 0,  0, 28, 0, 0, 0,   0};
    auto be16 = [&t](uint16_t v) {
        t.push_back(uint8_t(v >> 8));
        t.push_back(uint8_t(v));
    };
    const uint8_t text[] = {0, 'V', 0, 'e', 0, 'r', 0, 'a', 'D', 'e', 'u', 't', 's', 'c', 'h'};
    be16(0);
    be16(uint16_t(records.size()));
    be16(uint16_t(6 + 12 * records.size()));
    for (const auto &r : records) {  // platform, language, id, which text (0 UTF-16 Vera, 1 Deutsch)
        for (uint16_t v : {r[0], uint16_t(1), r[1], r[2]})
            be16(v);
        be16(r[3] ? 7 : (longlength ? longlength : 8));
        be16(r[3] ? 8 : 0);
    }
    t.insert(t.end(), text, text + sizeof text);
    t.resize(t.size() + 600);
    return t;
}

TEST(ReadTrueTypeNames, LanguageFilter) {
    struct row {
        std::vector<std::vector<uint16_t>> records;
        uint16_t longlength;
        std::string want;
    } rows[] = {
        {{{3, 0x0407, 1, 1}, {3, 0x0409, 1, 0}, {0, 0x0407, 2, 1}}, 0, "Vera|Deutsch"},
        {{{1, 0, 1, 0}, {1, 7, 2, 1}, {3, 0x0C09, 2, 0}}, 0, "Vera|Vera"},
        {{{3, 0x0409, 2, 1}, {3, 0x0409, 1, 0}}, 512, "none"},
        {{}, 0, "|"},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> bytes = NameTable(r.records, r.longlength);
        memfiledescinfo desc;
        MakeMemoryFileName(&desc, bytes.data(), bytes.size());
        streaminfo *s = OpenFileStream(reinterpret_cast<const char *>(&desc), STREAM_READ, nullptr);
        ASSERT_NE(s, nullptr);
        char family[64], style[64];
        int32_t found = ReadTrueTypeNames(s, family, sizeof family, style, sizeof style, 0);
        CloseFileStream(s);
        EXPECT_EQ(found ? std::string(family) + "|" + style : "none", r.want) << r.want;
    }
}

TEST_F(discoverytest, ScanListsFacesOnce) {
    ScanFontDirectories(0);
    // The font path comes first; the system's second Vera Sans gives the same full name and is dropped.
    availablefontinfo *sans = Find("Bitstream Vera Sans Roman");
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(std::string(sans->path), dir + "/paths/first.TTF");
    ASSERT_NE(Find("Bitstream Vera Sans"), nullptr);  // the plain style listed under the family too
    EXPECT_STREQ(Find("Bitstream Vera Sans")->path, sans->path);
    availablefontinfo *bold = Find("DejaVu Sans Bold");
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->weight, 200);
    EXPECT_EQ(bold->slant, 0);
    ASSERT_NE(Find("DejaVu Sans Book"), nullptr);
    EXPECT_EQ(Find("DejaVu Sans Book")->weight, 75);
    // The collection's faces carry their directory offsets; fontconfig lists the subfolder too.
    ASSERT_NE(Find("Bitstream Vera Sans Bold"), nullptr);
    EXPECT_GT(Find("Bitstream Vera Sans Bold")->collectionoffset, 0);
    ASSERT_NE(Find("Bitstream Vera Serif Roman"), nullptr);
    EXPECT_NE(Find("Bitstream Vera Sans Mono Bold"), nullptr);
    // A one-letter file name is never looked at.
    EXPECT_EQ(Find("Bitstream Vera Sans Mono Roman"), nullptr);
    availablefontinfo *bm = Find("bm");
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->bitmap, 1);
    EXPECT_EQ(std::vector<uint8_t>(bm->sizes, bm->sizes + bm->sizecount), (std::vector<uint8_t>{8, 11, 44}));
    // A second scan does nothing while the list is filled; no duplicates of plain styles with the flag.
    int32_t count = 0;
    for (availablefontinfo *f = AvailableFontList; f; f = f->next)
        count++;
    ScanFontDirectories(1);
    int32_t again = 0;
    for (availablefontinfo *f = AvailableFontList; f; f = f->next)
        again++;
    EXPECT_EQ(again, count);
    FreeAvailableFonts();
    ScanFontDirectories(1);
    EXPECT_EQ(Find("Bitstream Vera Sans"), nullptr);
    EXPECT_NE(Find("Bitstream Vera Sans Roman"), nullptr);
}

TEST_F(discoverytest, StyleWords) {
    struct row {
        const char *style;
        int32_t weight, slant;
    } rows[] = {{"Bold Italic", 200, 100},        {"Demi Bold", 200, 0},    {"Condensed", 80, 0},
                {"extra-light oblique", 40, 110}, {"Bold  Italic", 200, 0}, {"", 80, 0}};
    for (const row &r : rows) {
        int32_t weight, slant;
        ParseFontStyle(r.style, &weight, &slant);
        EXPECT_EQ(weight, r.weight) << r.style;
        EXPECT_EQ(slant, r.slant) << r.style;
    }
    EXPECT_EQ(NormalizeStyleName("ROMAN"), 1);
    EXPECT_EQ(NormalizeStyleName("Bold"), 0);
}

TEST_F(discoverytest, FaceOfACollectionIsExtracted) {
    int32_t offset, length, temporary;
    const char *path = FindFontFile("bitstream vera serif roman", &offset, &length, &temporary);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(temporary, 1);
    std::string copy = path;
    EXPECT_EQ(Oracle("ft " + copy), "Bitstream Vera Serif|Roman");
    unlink(copy.c_str());
    EXPECT_EQ(FindFontFile("Nothing Like It", &offset, &length, &temporary), nullptr);
    EXPECT_EQ(FindFontFile("bm", &offset, &length, &temporary), nullptr);  // bitmap fonts are not files here
    // The built-in engine opens a face of the collection by name and removes its copy on close.
    fontinfo *topaz, *font = nullptr;
    ASSERT_EQ(InitFontEngines(&topaz), 0);
    ASSERT_EQ(LoadFont("Bitstream Vera Sans Bold", 12, FONTENGINE_INBUILT, 1, 0, 0, &font), 0);
    EXPECT_STREQ(font->name, "Bitstream Vera Sans Bold");
    DisposeFont(font);
    CloseFontEngines();
}

}  // namespace
}  // namespace qv
