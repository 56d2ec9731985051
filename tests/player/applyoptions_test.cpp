// Applying the option slots: the checks in their order, and where each value lands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "system/os/tempfile.h"
#include "tests/player/startuptest.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::optionrun;

// Runs whole option lines through optionrun, then checks the error code and the values left in the
// applet record, the argument record and the run globals. An error of 0 means that the line was
// accepted. Each line gets its own optionrun and with it fresh records. The last test goes one
// step further and creates a real file, to show that a stored setting reaches the code that uses
// it.
TEST(ApplyOptions, RefusesConflictingAndOutOfRangeValues) {
    // The rows keep the kinds of failure apart. A word where a number belongs is
    // ERR_VALUEEXPECTED, a $ without digits is ERR_SYNTAXERROR, and a readable number that is out
    // of range is ERR_CONSOLEARG. A backfill fails when its colour or brush is missing, when a
    // gradient has just one colour, or when a picture names both a brush and a file.
    struct row {
        const char *line;
        int error;
    } rows[] = {
        {"-WINDOW -FULLSCREEN", ERR_CONSOLEARG},
        {"-ASKDISPLAYMODE -SYSTEMSCALE", ERR_CONSOLEARG},
        {"-AUTOSCALE -LAYERSCALE", ERR_CONSOLEARG},
        {"-BACKFILL gradient -STARTCOLOR $FF0000", ERR_BACKFILL},
        {"-BACKFILL color", ERR_BACKFILL},
        {"-BACKFILL texture", ERR_BACKFILL},
        {"-BACKFILL picture -BRUSH 1 -BRUSHFILE a.png", ERR_BACKFILL},
        {"-BACKFILL plaid -STARTCOLOR 1", ERR_BACKFILL},
        {"-ENCODING latin9", ERR_BADENCODING},
        {"-MONITOR 0", ERR_MONITORRANGE},
        {"-NUMCHANNELS 0", ERR_CONSOLEARG},
        {"-WINWIDTH wide", ERR_VALUEEXPECTED},
        {"-WINWIDTH $", ERR_SYNTAXERROR},
        {"-WINWIDTH 1e12", ERR_CONSOLEARG},  // no int: refused, never wrapped
        {"-AUTOSCALE -SCALEFACTOR 0", ERR_CONSOLEARG},
        {"-SCALEFACTOR 0", 0},    // read only with a scaling mode
        {"-BRUSHFILE a.png", 0},  // the backfill options count only with BACKFILL
        {"-ENCODING UTF8 -FULLSCREEN -WINDOW", ERR_CONSOLEARG},
        {"-ENCODING bad -WINDOW -FULLSCREEN", ERR_BADENCODING},  // the encoding is checked first
    };
    for (const row &r : rows) {
        optionrun run;
        EXPECT_EQ(run.Run(r.line), r.error) << r.line;
    }
}

// The texts are compared literally, so rewording a message means changing it here too.
TEST(ApplyOptions, ErrorTextsAreTheSystemsOwn) {
    struct row {
        int code;
        const char *text;
    } rows[] = {
        {ERR_ARGS, "Wrong arguments specified!"},
        {ERR_CONSOLEARG, "Invalid parameter for console argument!"},
        {ERR_BADENCODING, "Encoding not recognized!"},
        {ERR_INISYNTAX, "Syntax error in configuration file!"},
        {ERR_BACKFILL, "Wrong backfill configuration!"},
    };
    for (const row &r : rows) {
        char text[256];
        GetErrorText(r.code, text, sizeof text);
        EXPECT_STREQ(text, r.text);
    }
}

TEST(ApplyOptions, FillsTheRecordsAndRunValues) {
    optionrun run;
    ASSERT_EQ(run.Run("-WINWIDTH 50% -WINHEIGHT 300 -BORDERLESS -alwaysontop -FULLSCREEN -SCRWIDTH 800 "
                      "-SCRHEIGHT 600 -SCRDEPTH 32 -MONITOR 2 -QUIET -NOSOUND -NUMCHANNELS 8 -ALLDISPLAYS "
                      "-LAYERSCALE -SCALEWIDTH 1024 -SCALEHEIGHT 75% -HIDETITLEBAR -NOCHDIR -NODEBUG "
                      "-FORCEFLUSH -DEBUGDEVICE con -OVERRIDEPLACEMENT -SOFTTIMER -ENCODING iso8859_1 "
                      "-TEMPDIR /var/tmp -SKIPPLUGINS a|b -REQUIRETAGS x[y=1] -SETCONSTANTS K=1"),
              0);
    const appletinfo &a = run.applet;
    // A percentage is stored negated, so 50% becomes -50 and the sign tells it from a plain size
    // such as 300. The scale height of 75% below works the same way.
    EXPECT_EQ(a.winwidth, -50);
    EXPECT_EQ(a.winheight, 300);
    // The whole word is compared, so a stray bit set by another option on the line fails as well.
    EXPECT_EQ(a.dispflags, 0x1u | 0x400000u | 0x100u);
    EXPECT_EQ(a.dispmode.mode, 2);
    EXPECT_EQ(a.dispmode.scrwidth, 800);
    EXPECT_EQ(a.dispmode.scrheight, 600);
    EXPECT_EQ(a.dispmode.scrdepth, 32);
    // The option counts monitors from 1 and the record from 0, which is why -MONITOR 0 is refused.
    EXPECT_EQ(a.monitor, 1);
    EXPECT_EQ(a.scalewidth, 1024);
    EXPECT_EQ(a.scaleheight, -75);
    EXPECT_EQ(a.dispmode.backfill.hidetitlebar, 1);
    // HIDETITLEBAR is stored even without BACKFILL, and it must not switch a backfill on.
    EXPECT_EQ(a.dispmode.backfill.type, BACKFILL_NONE);
    const clargsinfo &c = run.clargs;
    EXPECT_EQ(c.quiet, 1);
    EXPECT_EQ(c.nosound, 1);
    EXPECT_EQ(c.numchannels, 8);
    EXPECT_EQ(c.alldisplays, 1);
    EXPECT_EQ(AppletRun.nochdir, 1);
    EXPECT_EQ(AppletRun.runflags, 0x1u);
    EXPECT_EQ(NoDebug, 1);
    EXPECT_EQ(ForceFlush, 1);
    EXPECT_EQ(PlayerRun.debugdevice, 1);
    EXPECT_EQ(PlayerRun.overrideplacement, 1);
    EXPECT_EQ(PlayerRun.latin1requested, 1);
    EXPECT_STREQ(PlayerRun.tempdir, "/var/tmp");
    // The list a|b is stored as strings laid end to end, closed by an empty one: "a" at 0, "b" at
    // 2, the end at 4. The checks below index from this pointer, so a null one stops the test
    // here.
    ASSERT_NE(PlayerRun.skipplugins, nullptr);
    EXPECT_STREQ(PlayerRun.skipplugins, "a");
    EXPECT_STREQ(PlayerRun.skipplugins + 2, "b");
    EXPECT_STREQ(PlayerRun.skipplugins + 4, "");
    EXPECT_STREQ(PlayerRun.requiretags, "x[y=1]");
    EXPECT_STREQ(PlayerRun.userconstants, "K=1");
}

TEST(ApplyOptions, ScaleFactorWinsOverScaleSizes) {
    optionrun run;
    ASSERT_EQ(run.Run("-AUTOSCALE -SCALEFACTOR 1.5 -SCALEWIDTH 800"), 0);
    EXPECT_EQ(run.applet.scalefactor, 1.5);
    // The width of 800 is accepted but not stored, so the record never holds both a factor and a
    // size.
    EXPECT_EQ(run.applet.scalewidth, 0);
}

TEST(ApplyOptions, BackfillTakesItsGroupOfOptions) {
    optionrun run;
    ASSERT_EQ(
        run.Run("-BACKFILL Picture -BRUSHFILE \"back ground.png\" -SCALEPICTURE -PICXPOS 10 -PICYPOS -20 "
                "-PICTRANS $FF00FF"),
        ERR_ARGS);  // an option argument cannot begin with '-'
    optionrun again;
    ASSERT_EQ(
        again.Run("-BACKFILL Picture -BRUSHFILE \"back ground.png\" -SCALEPICTURE -PICXPOS 10 -PICYPOS $A "
                  "-PICTRANS $FF00FF"),
        0);
    const qvos_backfillstyle &b = again.applet.dispmode.backfill;
    // The type word matches in any case. PICXPOS 10 and PICYPOS $A are the same number, in decimal
    // and in hexadecimal.
    EXPECT_EQ(b.type, BACKFILL_PICTURE);
    EXPECT_STREQ(b.brushfile, "back ground.png");
    EXPECT_EQ(b.scalepicture, 1);
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 10);
    EXPECT_EQ(b.transparent, 0xFF00FFu);
    // A colour that was not given stays 0xFFFFFFFF. That lies outside the 24-bit colours, so it
    // cannot be mistaken for white, 0xFFFFFF.
    EXPECT_EQ(b.startcolor, 0xFFFFFFFFu);

    // The word rainbow also selects the gradient type, and $ and 0x both introduce hexadecimal
    // colours.
    optionrun gradient;
    ASSERT_EQ(gradient.Run("-BACKFILL rainbow -STARTCOLOR $FF0000 -ENDCOLOR 0x0000FF"), 0);
    EXPECT_EQ(gradient.applet.dispmode.backfill.type, BACKFILL_GRADIENT);
    EXPECT_EQ(gradient.applet.dispmode.backfill.startcolor, 0xFF0000u);
    EXPECT_EQ(gradient.applet.dispmode.backfill.endcolor, 0x0000FFu);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(ApplyOptions, TempDirIsWhereTemporaryFilesAreMade) {
    test::TempDir dir;
    optionrun run;
    std::string line = "-TEMPDIR " + dir.Path();
    ASSERT_EQ(run.Run(line.c_str()), 0);
    char path[1024];
    ASSERT_EQ(CreateTempFile(path, sizeof path), 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It does not abort on failure, so the unlink below still removes the file.
    EXPECT_EQ(std::string(path).rfind(dir.Path() + "/quarvelle.", 0), 0u) << path;
    unlink(path);
}

}  // namespace
}  // namespace qv
