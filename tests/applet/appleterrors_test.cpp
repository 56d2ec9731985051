// Damaged and hostile applets: each fails with its error code, without reading outside the file or
// allocating what the file cannot back, and without leaking what was read before the failure.
#include <gtest/gtest.h>

#include <string>

#include "tests/applet/appletfixture.h"

namespace qv::test {
namespace {

// Loads applets that must be refused and compares the returned code, and in places the message,
// with the expected one. The input comes in three ways: descriptions assembled by the applet
// writer, raw bytes put into a file, and a good applet whose bytes are cut or patched. A further
// load within one test follows a Reset, which frees what the previous attempt left in the records
// and sets vermajor back to 8. Messages are read right after the load they belong to, since they
// name the version or file of the latest failure.
TEST_F(AppletTest, ANewerAppletIsRefusedNamingItsVersion) {
    int code = LoadDescription("version 8 1\n");
    EXPECT_EQ(code, ERR_APPLETVERSION);
    EXPECT_EQ(ErrorText(code), "This applet requires at least Quarvelle 8.1!");
    Reset();
    EXPECT_EQ(LoadDescription("version 9 0\n"), ERR_APPLETVERSION);
    EXPECT_EQ(ErrorText(ERR_APPLETVERSION), "This applet requires at least Quarvelle 9.0!");
}

TEST_F(AppletTest, FilesThatAreNoAppletsAreRefusedByName) {
    EXPECT_EQ(Load(dir / "missing.qva"), ERR_FILEEXIST);
    EXPECT_EQ(ErrorText(ERR_FILEEXIST), "File " + (dir / "missing.qva") + " does not exist!");
    // The explicit lengths keep the zero bytes, at which a string made from the bare literal would
    // end. The cases run from an empty file over files that stop early to files with other opening
    // bytes.
    for (const std::string &bytes : {std::string(), std::string("QVA"), std::string("QVA\0", 4),
                                     std::string("QVB\0\x01", 5), std::string("QVP!\0", 5)}) {
        SCOPED_TRACE(bytes);
        Reset();
        EXPECT_EQ(Load(Put("notes.txt", bytes)), ERR_NOAPPLET);
        // This message carries the bare file name, while the one for a missing file above carries
        // the whole path.
        EXPECT_EQ(ErrorText(ERR_NOAPPLET), "notes.txt is no Quarvelle applet!");
    }
}

TEST_F(AppletTest, AnAppletThatEndsBeforeItsBytecodeIsCutShort) {
    int code = LoadDescription("title \"no bytecode\"\nnobytecode\n");
    EXPECT_EQ(code, ERR_UNEXPECTEDEOF);
    EXPECT_EQ(ErrorText(code), "Unexpected end of file!");
    EXPECT_STREQ(applet.title, "no bytecode");  // what was read stays for the shutdown to free
}

TEST_F(AppletTest, EveryCutOfACompleteAppletFails) {
    Put("pic.bin", "0123456789");
    // Nested menus and folders, a linked file, regions, labels and constants are all present, so
    // that the cuts fall inside many kinds of record and not just between sections.
    appletimage image = Build(R"(
version 8 0
objects
    brush 1 name "b" link "pic.bin" width 2
    end
    display 2 title "t"
        dragregion 1 2 3 4 5
    end
    menu 3
        item "a"
        submenu
            item "b"
        end
    end
    directory 4
        folder "f"
            file "x" 1 2
        end
    end
end
labels
    l 1
end
constants
    c "text"
end
appicon 16 16 0 data "ICON"
)");
    std::string whole = PlainApplet(image);
    // The applet ends with its bytecode; a cut after that leaves a whole applet with a short icon block.
    size_t bytecodeend = image.applet.size();
    // n is the number of bytes kept, from none to one less than the whole; the uncut file is
    // loaded after the loop as the control.
    for (size_t n = 0; n < whole.size(); n++) {
        SCOPED_TRACE(n);
        Reset();
        int code = Load(Put("cut.qva", whole.substr(0, n)));
        if (n < bytecodeend) {
            // Which of the three codes comes back depends on where the cut falls, so the test
            // accepts each of them but never success.
            EXPECT_TRUE(code == ERR_NOAPPLET || code == ERR_UNEXPECTEDEOF || code == ERR_READ) << code;
        } else {
            // With n equal to bytecodeend the icon block is missing altogether, which is allowed.
            // One byte more begins a block that cannot be read to its end.
            EXPECT_EQ(code, n == bytecodeend ? 0 : ERR_READ);
        }
    }
    Reset();
    EXPECT_EQ(Load(Put("whole.qva", whole)), 0);
}

struct damagecase {
    const char *what;
    const char *description;
    int error;
};

TEST_F(AppletTest, DamagedSectionsGiveTheirErrors) {
    std::string deepmenu = "objects\nmenu 1\nitem \"m\"\n", deepdir = "objects\ndirectory 1\n";
    // Each submenu hangs below the item written just before it, so the menu gets 64 levels below
    // its first item and the directory 64 folders inside one another.
    for (int i = 0; i < 64; i++) {
        deepmenu += "submenu\nitem \"m\"\n";
        deepdir += "folder \"f\"\n";
    }
    for (int i = 0; i < 64; i++) {
        deepmenu += "end\n";
        deepdir += "end\n";
    }
    // The first end closes the menu or directory, the second the objects section.
    deepmenu += "end\nend\n";
    deepdir += "end\nend\n";
    std::string regions = "objects\ndisplay 1\n";
    for (int i = 0; i < 65; i++)
        regions += "sizeregion 1 2 3 4 5\n";
    regions += "end\nend\n";
    // Version 5.0 is the first whose background pictures carry gradient fields, so the 65 stops do
    // get into the file.
    std::string stops = "version 5 0\nobjects\nbgpic 1 fillstyle 2\n";
    for (int i = 0; i < 65; i++)
        stops += "stop 1 2\n";
    stops += "end\nend\n";

    // The doubled backslashes hand the escapes on to the description, which turns them into bytes.
    // Numbers stand high byte first: 00 01 00 00 is a count of 65536, and ff ff ff fd a size of
    // -3. Entries made with c_str() point into the strings above, which must stay unchanged while
    // the table is in use.
    const damagecase cases[] = {
        {"unknown section", "section 36 \"\"\n", ERR_UNKNOWNSEC},
        {"unknown object type", "section 2 \"\\x00\\x00\\x00\\x01\\x13\"\n", ERR_FILEFORMAT},
        {"object count beyond the file", "section 2 \"\\x00\\x01\\x00\\x00\"\n", ERR_READ},
        {"negative object count", "section 2 \"\\xff\\xff\\xff\\xff\"\n", ERR_READ},
        {"name beyond the file", "objects\nbrush 1 nameoffset 4 namelength 100000\nend\nend\n", ERR_READ},
        {"name offset beyond the file", "objects\nbrush 1 nameoffset 0x7fffffff namelength 2\nend\nend\n",
         ERR_READ},
        {"label count beyond the file", "section 9 \"\\x10\\x00\\x00\\x00\"\n", ERR_READ},
        {"include count beyond the file", "section 8 \"\\x00\\x10\\x00\\x00\"\n", ERR_READ},
        {"linked file of negative size",
         "section 26 \"\\x00\\x00\\x00\\x01\\x00\\x00\\x00\\x00x\\x00\\xff\\xff\\xff\\xfd\"\n",
         ERR_FILEFORMAT},
        {"linked file longer than the file",
         "section 26 \"\\x00\\x00\\x00\\x01\\x00\\x00\\x00\\x00x\\x00\\x00\\x10\\x00\\x00\"\n", ERR_READ},
        {"skip beyond the file", "section 0 \"\\x00\\x10\\x00\\x00\"\n", ERR_READ},
        {"bytecode longer than the file", "section 1 \"\\x00\\x10\\x00\\x00\"\n", ERR_READ},
        {"menu nested too deep", deepmenu.c_str(), ERR_FILEFORMAT},
        {"directory nested too deep", deepdir.c_str(), ERR_FILEFORMAT},
        {"too many regions", regions.c_str(), ERR_FILEFORMAT},
        {"too many gradient stops", stops.c_str(), ERR_FILEFORMAT},
    };
    for (const damagecase &c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        EXPECT_EQ(LoadDescription(c.description), c.error);
    }
}

TEST_F(AppletTest, ATagLongerThanItsBlockIsRefused) {
    std::string good = PlainApplet(Build("version 6 0\nobjects\nplugin 1\ntag name \"value\"\nend\nend\n"));
    // The tag's block size (4 + 1 + 5 + 1 = 11 bytes of texts) stands right after the tag count.
    size_t at = good.find(std::string("\0\0\0\x01\0\0\0\x0b", 8));
    // Without this stop a missing pattern would leave at as npos, and the patch at at + 7 would
    // write to the wrong place.
    ASSERT_NE(at, std::string::npos);
    // 11 is the true size and must load. 10 leaves out the zero that ends the value, 4 the zero
    // that ends the name, and 0 leaves no room for text.
    for (char block : {'\x0b', '\x0a', '\x04', '\x00'}) {
        SCOPED_TRACE(static_cast<int>(block));
        Reset();
        std::string bytes = good;
        // Sizes are stored high byte first, so the last of the eight matched bytes is the low byte
        // of the block size.
        bytes[at + 7] = block;
        EXPECT_EQ(Load(Put("tag.qva", bytes)), block == '\x0b' ? 0 : ERR_FILEFORMAT);
    }
}

}  // namespace
}  // namespace qv::test
