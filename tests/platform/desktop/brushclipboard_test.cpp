// Brushes on the desktop clipboard as SetClipboard puts them there, read by xclip and Pillow: the PNG data
// have alpha exactly when the brush has a mask or an alpha channel, even a mask that hides nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "display/displaylist.h"
#include "graphics/displayrecords.h"
#include "graphics/loaders/imagecache.h"
#include "images/bgpiclib.h"
#include "images/brushlib.h"
#include "kernel/command.h"
#include "kernel/objects.h"
#include "kernel/runtime.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/shell/pump.h"
#include "system/system/commands.h"
#include "system/system/requesters.h"
#include "tests/platform/desktop/desktoppump.h"
#include "tests/support/calltest.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

using calltest::value;

constexpr commandinfo ClipboardCommands[] = {{"SetClipboard", SysSetClipboard}, {nullptr, nullptr}};
int InitClipboardCommands(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, ClipboardCommands, 0);
    return 0;
}

class BrushClipboard : public calltest::CallTest {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(DesktopPlatform.Open(), 0) << "no X display"; }
    void SetUp() override {
        CallTest::SetUp();
        SetShellPlatform(Ops());
        SetRequesterOps(Ops()->requesters);
        ASSERT_EQ(InitDisplayRecords(), 0);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitBrushLibrary);
        InitLibrary(InitClipboardCommands);
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
    }
    void TearDown() override {
        Ops()->PumpPlatformEvents();
        FreeBrushLibrary(vm);
        FreeBGPicLibrary(vm);
        FreeImageCache();
        FreeObjectTypes();
        FreeDisplayRecords();
        SetRequesterOps(nullptr);
        SetShellPlatform(nullptr);
        CallTest::TearDown();
    }
};

TEST_F(BrushClipboard, AMaskedBrushGoesAsPngWithAlpha) {
    // Blue, green and grey: no red anywhere.
    RunCommand(
        "/usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGB', (3, 1));"
        " im.putdata([(0, 0, 255), (0, 255, 0), (40, 40, 40)]); im.save('brushclip-rgb.png')\"");
    struct row {
        value options;
        const char *read;  // the mode and the pixels, those with alpha 0 as 0
    } rows[] = {
        {value::Table({}), "RGB [(0, 0, 255, 255), (0, 255, 0, 255), (40, 40, 40, 255)]"},
        // A mask that hides no pixel still makes it a picture with alpha.
        {value::Table({{"transparency", 0xFF0000}}),
         "RGBA [(0, 0, 255, 255), (0, 255, 0, 255), (40, 40, 40, 255)]"},
        {value::Table({{"transparency", 0x0000FF}}), "RGBA [0, (0, 255, 0, 255), (40, 40, 40, 255)]"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.read);
        ASSERT_EQ(Call("LoadBrush", {3, "brushclip-rgb.png", r.options}), 0);
        ASSERT_EQ(Call("SetClipboard", {2, 3}), 0);
        ASSERT_EQ(Call("FreeBrush", {3}), 0);
        RunServing("xclip -selection clipboard -t image/png -o > brushclip.png");
        EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('brushclip.png');"
                             " print(im.mode, [p if p[3] else 0 for p in im.convert('RGBA').getdata()])\""),
                  std::string(r.read) + "\n");
    }
}

}  // namespace
}  // namespace qv
