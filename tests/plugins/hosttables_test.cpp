// The host tables as a C plug-in receives them: every built slot filled, and the services behind them
// against independent tools (base64, md5sum, zlib) and the environment they read.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>

#include "kernel/applet.h"
#include "kernel/hooks.h"
#include "kernel/playerrun.h"
#include "kernel/vm/do.h"
#include "plugins/manager.h"
#include "tests/plugins/hostplugin.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

const std::string Plugins = QV_TESTPLUGINS;

// Each test loads hostcalls.qvp anew and asks its HostTable export for the table, so the slots are
// reached through the plug-in. The inherited TearDown frees the plug-ins afterwards, so api and
// crypt are good for one test only.
class HostTables : public HostPluginTest {
  protected:
    void SetUp() override {
        // A failed ASSERT inside Load returns from Load alone. The wrapper ends SetUp as well,
        // since library would still be null for the dlsym below.
        ASSERT_NO_FATAL_FAILURE(Load("hostcalls.qvp"));
        api = reinterpret_cast<const pluginapitable *(*)()>(dlsym(library, "HostTable"))();
        crypt = static_cast<const cryptbaseinfo *>(api->subtables[QVP_CRYPTBASE]);
    }
    const pluginapitable *api = nullptr;
    const cryptbaseinfo *crypt = nullptr;
};

TEST_F(HostTables, ThePluginFindsEveryBuiltSlotFilled) {
    EXPECT_EQ(api->version, 8);
    EXPECT_EQ(api->revision, 0);
    EXPECT_EQ(Export<int32_t()>("CountEmptyHostSlots")(), 0);
}

TEST_F(HostTables, ChecksumsAndBase64AgreeWithTheTools) {
    std::string binary;
    for (int i = 0; i < 256; i++)
        binary += char(i);
    // The lengths cover every remainder of a division by 3, and so each base64 padding: 0, 1, 2,
    // 3, 4, then 256 (remainder 1) and 1256 (remainder 2). The binary string holds each byte value
    // once, zero included, so a slot that stopped at a zero byte would show.
    const std::string inputs[] = {"", "f", "fo", "foo", "foob", binary, std::string(1000, 'z') + binary};
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input.size());
        const std::string file = testfiles::TempPath("hostinput.bin");
        testfiles::WriteFile(file, testfiles::bytes(input.begin(), input.end()));
        const int32_t length = int32_t(input.size());

        // Three bytes become four characters. The division drops an unfinished group, and the 8
        // makes room for it: 5 bytes give 1 * 4 + 8 = 12, of which 8 are used.
        std::string encoded(input.size() / 3 * 4 + 8, '\0');
        int32_t written = -1;
        crypt->EncodeBase64Buffer(input.data(), length, encoded.data(), &written);
        encoded.resize(size_t(written));
        // With -w0 the tool neither wraps the text nor ends it with a newline, so the file can be
        // compared as it is.
        testfiles::Shell("base64 -w0 " + file + " > " + file + ".b64");
        EXPECT_EQ(encoded, testfiles::ReadFileString(file + ".b64"));
        std::string decoded(input.size() + 3, '\0');
        // written goes in by value as the text's length and by address for the decoded length; the
        // value is taken before the call can change it.
        ASSERT_EQ(crypt->DecodeBase64Buffer(encoded.data(), written, decoded.data(), &written), 1);
        EXPECT_EQ(decoded.substr(0, size_t(written)), input);

        // 32 hex digits and the closing zero. The preset text shows that an empty input leaves the
        // buffer as it was, where md5sum would print a digest.
        char digest[33] = "untouched";
        crypt->ComputeMD5Digest(input.data(), length, digest);
        testfiles::Shell("md5sum " + file + " | cut -c1-32 > " + file + ".md5");
        EXPECT_EQ(std::string(digest) + "\n",
                  length ? testfiles::ReadFileString(file + ".md5") : "untouched\n");

        const uLong zlib = crc32(0, reinterpret_cast<const Bytef *>(input.data()), uInt(input.size()));
        // The slot differs from zlib on empty input: zlib's crc32 gives 0 there, the slot
        // 0xFFFFFFFF.
        EXPECT_EQ(crypt->ComputeBufferCRC32(input.data(), length), length ? uint32_t(zlib) : 0xFFFFFFFFu);
    }
    // A character outside the alphabet, and a text that ends inside a group, are refused.
    char out[16];
    int32_t count = 0;
    // Both texts open with the good group "Zm9v" (foo), so the refusal has to come from what
    // follows it: the '!' in the first, the lone 'Y' in the second.
    EXPECT_EQ(crypt->DecodeBase64Buffer("Zm9v!mFy", 8, out, &count), 0);
    EXPECT_EQ(crypt->DecodeBase64Buffer("Zm9vY", 5, out, &count), 0);
}

TEST_F(HostTables, ThePluginListHoldsTheLoadedPluginsInOrder) {
    // The folder's Bar.qvp is skipped and _listed.qvp only listed; broken.qvp fails to load.
    const char skip[] = "bar\0";
    testing::internal::CaptureStdout();
    // The literal's own end adds a second zero after "bar\0", so an empty string closes the skip
    // list. The entry matches Bar.qvp despite the case, and the scan returns 0 even though one
    // plug-in fails to load.
    ASSERT_EQ(ScanPluginDirectory((Plugins + "/manager").c_str(), skip, nullptr), 0);
    testing::internal::GetCapturedStdout();
    char names[256];
    Export<void(char *, size_t)>("HostPluginNames")(names, sizeof names);
    // hostcalls comes first because SetUp loaded it before the scan. A blank follows each name,
    // the last one too.
    EXPECT_STREQ(names, "hostcalls library methods plain saver ");

    const auto *base = static_cast<const pluginbaseinfo *>(api->subtables[QVP_PLUGINBASE]);
    plugininfo *self = GetPluginInfo(node->handle);
    base->SetPluginUserData(self, names);
    // Pointers are compared here, not texts: the slot has to hand back the very address it was
    // given.
    EXPECT_EQ(base->GetPluginUserData(self), names);
    base->SetPluginDisabled(self, 1);
    EXPECT_EQ(self->disabled, 1);
}

TEST_F(HostTables, UnicodeAndLocaleFollowTheTextAndTheEnvironment) {
    const auto *unicode = static_cast<const unicodebaseinfo *>(api->subtables[QVP_UNICODEBASE]);
    // Characters are counted, not bytes: g, r and two letters of two bytes each make 4 out of 6
    // bytes.
    EXPECT_EQ(unicode->UTF8LengthForPlugin("gr\xc3\xbc\xc3\x9f"), 4);
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the result is -1
    // instead of a count.
    EXPECT_EQ(unicode->UTF8LengthForPlugin("a\xc3\x28"), -1);
    EXPECT_EQ(unicode->ValidateUTF8ForPlugin("\xed\xa0\x80"), 0);  // a surrogate
    // The limit counts bytes: 3 covers the two-byte umlaut and the 'r'. Three characters would
    // reach 'g' against 'm' and differ.
    EXPECT_EQ(unicode->CompareUTF8NoCaseN("\xc3\x84rger", "\xc3\xa4rmel", 3), 0);

    const auto *locale = static_cast<const localebaseinfo *>(api->subtables[QVP_LOCALEBASE]);
    const char *lang = getenv("LANG"), *tz = getenv("TZ");
    // The values are copied because a later setenv may invalidate what getenv returned. After that
    // the pointers only tell whether the variable was set.
    const std::string savedlang = lang ? lang : "", savedtz = tz ? tz : "";
    // Language and country fall back separately: an unset or unknown LANG gives 18 and 38, while
    // "de" keeps language 1 and takes only the country 38. LANG changes between the calls, so the
    // slots must not keep an earlier answer.
    const struct {
        const char *lang;
        int32_t language, country;
    } cases[] = {{nullptr, 18, 38}, {"de_DE.UTF-8", 1, 9}, {"xx_YY", 18, 38}, {"de", 1, 38}};
    for (const auto &c : cases) {
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(locale->QueryLanguageCode(), c.language) << (c.lang ? c.lang : "unset");
        EXPECT_EQ(locale->QueryCountryCode(), c.country) << (c.lang ? c.lang : "unset");
    }
    setenv("TZ", "Etc/GMT-2", 1);
    tzset();
    int32_t daylight = -1;
    // The sign in Etc/GMT-2 is reversed by convention: the zone lies two hours east of UTC. The
    // slot gives UTC minus local time in minutes, hence -120, and the zone has no daylight saving.
    EXPECT_EQ(locale->QueryTimeZone(&daylight), -120);
    EXPECT_EQ(daylight, 0);
    lang ? setenv("LANG", savedlang.c_str(), 1) : unsetenv("LANG");
    tz ? setenv("TZ", savedtz.c_str(), 1) : unsetenv("TZ");
    tzset();
}

TEST_F(HostTables, SystemServicesByTagsComparisonsAndShutdown) {
    const auto *sys = static_cast<const sysbaseinfo *>(api->subtables[QVP_SYSBASE]);
    appletinfo applet{};
    std::strcpy(applet.title, "The Title");
    CurrentApplet = &applet;
    const char *title = nullptr;
    // A zero tag ends the list. The data of tag 26 is the address of a pointer that the call fills
    // in; the result is 1 although tag 99 stands in the list too.
    plugintagitem tags[] = {{26, uint64_t(uintptr_t(&title))}, {99, 0}, {0, 0}};
    EXPECT_EQ(sys->ApplyRuntimeTags(tags), 1);
    // This compares addresses: the tag yields the applet's own title buffer, not a copy.
    EXPECT_EQ(title, applet.title);
    // The applet is a local, so the global must let go of it before the test returns.
    CurrentApplet = nullptr;
    // Tag 38 sets TerminatePending and tag 40 clears it, which also leaves the global at 0 for
    // later tests.
    plugintagitem terminate[] = {{38, 1}, {0, 0}}, reset[] = {{40, 0}, {0, 0}};
    sys->ApplyRuntimeTags(terminate);
    EXPECT_EQ(TerminatePending, 1);
    sys->ApplyRuntimeTags(reset);
    EXPECT_EQ(TerminatePending, 0);

    // The last argument 1 ignores case, also for the umlaut (C3 BC against C3 9C); with 0 the same
    // pair differs. The literals are split because a hex escape would take the following 'e' or
    // 'E' as another digit.
    EXPECT_EQ(sys->CompareStringsForPlugin("Gr\xc3\xbc\xc3\x9f"
                                           "e",
                                           "gR\xc3\x9c\xc3\x9f"
                                           "E",
                                           1),
              0);
    EXPECT_NE(sys->CompareStringsForPlugin("Gr\xc3\xbc\xc3\x9f"
                                           "e",
                                           "gR\xc3\x9c\xc3\x9f"
                                           "E",
                                           0),
              0);

    // While the program shuts down the event slots return at once.
    ShuttingDown = 1;
    // The 5 proves that the slot itself stores 0 in quit.
    int32_t quit = 5;
    EXPECT_EQ(sys->ProcessEventsForPlugin(nullptr, 1), 0);
    EXPECT_EQ(sys->CheckEventForPlugin(nullptr, 0x10, &quit), 0);
    EXPECT_EQ(quit, 0);
    ShuttingDown = 0;
}

TEST_F(HostTables, TimeRecordsAgreeWithPythonsTimeModule) {
    const auto *crt = static_cast<const crtbaseinfo *>(api->subtables[QVP_CRTBASE]);
    const char *tz = getenv("TZ");
    const std::string savedtz = tz ? tz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Random times from 1950 to 2100, daylight saving changes among them.
    std::mt19937_64 random(73);
    // The bounds are the first seconds of 1950 and 2100 in UTC, so times before 1970 go in as
    // negative numbers. The fixed seed repeats the engine's sequence in every run.
    std::uniform_int_distribution<int64_t> range(-631152000, 4102444800);
    std::string times;
    std::vector<time_t> whens;
    for (int i = 0; i < 1000; i++) {
        whens.push_back(time_t(range(random)));
        times += std::to_string(whens.back()) + "\n";
    }
    const std::string input = testfiles::TempPath("times.txt"), output = testfiles::TempPath("times.out");
    testfiles::WriteFile(input, testfiles::bytes(times.begin(), times.end()));
    // Per time: local fields, zone, offset, UTC fields, and mktime of the local fields.
    const std::string script =
        "import sys, time\n"
        "for line in open(sys.argv[1]):\n"
        "    t = int(line)\n"
        "    l = time.localtime(t); g = time.gmtime(t)\n"
        "    f = lambda s: ' '.join(str(v) for v in (s.tm_year, s.tm_mon, s.tm_mday, s.tm_hour, s.tm_min,\n"
        "        s.tm_sec, s.tm_wday, s.tm_yday, s.tm_isdst))\n"
        "    print(f(l), l.tm_zone, l.tm_gmtoff, '|', f(g), '|', int(time.mktime(l)))\n";
    const std::string scriptfile = testfiles::TempPath("times.py");
    testfiles::WriteFile(scriptfile, testfiles::bytes(script.begin(), script.end()));
    ASSERT_EQ(
        testfiles::Shell("TZ=Europe/Berlin /usr/bin/python3 " + scriptfile + " " + input + " > " + output),
        0);
    std::istringstream expected(testfiles::ReadFileString(output));
    // Turns a record into Python's numbering: years from 0, months and days of the year from 1,
    // Monday as day 0. The weekday shift takes Sunday from 0 to (0 + 6) % 7 = 6 and Monday from 1
    // to 0.
    auto fields = [](const plugintimerecord *r) {
        return std::to_string(r->year + 1900) + " " + std::to_string(r->month + 1) + " " +
               std::to_string(r->day) + " " + std::to_string(r->hours) + " " + std::to_string(r->minutes) +
               " " + std::to_string(r->seconds) + " " + std::to_string((r->weekday + 6) % 7) + " " +
               std::to_string(r->yearday + 1) + " " + std::to_string(r->daylight);
    };
    int mismatches = 0;
    for (time_t when : whens) {
        std::string line;
        std::getline(expected, line);
        // A copy, so that the gmtime call cannot disturb it and mktime has a record of its own to
        // change.
        plugintimerecord local = *crt->localtime(&when);
        const plugintimerecord *utc = crt->gmtime(&when);
        EXPECT_EQ(local.size, 64);
        std::string ours = fields(&local) + " " + local.zone + " " + std::to_string(local.gmtoffset) + " | " +
                           fields(utc) + " | ";
        // mktime comes last because it writes to the record, whose fields are already in the text
        // by now. The daylight field it reads tells apart the two passes of the hour repeated in
        // autumn.
        ours += std::to_string(crt->mktime(&local));
        mismatches += ours != line;
        // The count has already been raised, so the first four differences are printed; the check
        // after the loop covers the rest.
        if (ours != line && mismatches < 5) ADD_FAILURE() << "ours:   " << ours << "\npython: " << line;
    }
    EXPECT_EQ(mismatches, 0);
    // mktime writes the normalised fields back: the 13th month of 2023 is January 2024.
    plugintimerecord record{64, 0, 0, 12, 1, 12, 123, 0, 0, -1, 0, nullptr};
    // Months count from 0, so 12 is one past December: it carries year 123 (2023) to 124 and month
    // 0. The weekday goes in as 0 and comes back as 1, so it is computed, not kept.
    EXPECT_NE(crt->mktime(&record), time_t(-1));
    EXPECT_EQ(record.year, 124);
    EXPECT_EQ(record.month, 0);
    EXPECT_EQ(record.weekday, 1);  // a Monday
    tz ? setenv("TZ", savedtz.c_str(), 1) : unsetenv("TZ");
    tzset();
}

TEST_F(HostTables, FileStatusRecordsCarryTheAttributeBits) {
    const auto *crt = static_cast<const crtbaseinfo *>(api->subtables[QVP_CRTBASE]);
    const std::string file = testfiles::TempPath("status.txt");
    testfiles::WriteFile(file, {'a', 'b', 'c'});
    // Sets the mode outright, so the umask cannot alter the attribute bits expected below.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    pluginstatrecord record{};
    // The mark shows that stat leaves this field alone while it fills the others.
    record.reserved = 77;
    ASSERT_EQ(crt->stat(file.c_str(), &record), 0);
    EXPECT_EQ(record.attributes, 1u | 2u | 0x200u | 0x1000u);
    EXPECT_EQ(record.size, 3);
    EXPECT_EQ(record.reserved, 77);
    ASSERT_EQ(crt->stat(testfiles::TempDir().c_str(), &record), 0);
    // Only this one bit is tested, since the test does not set the directory's mode; the file
    // above is compared with its whole value.
    EXPECT_EQ(record.attributes & 0x20000u, 0x20000u);
    EXPECT_EQ(crt->stat((file + ".absent").c_str(), &record), -1);
    // The file exists, so the -1 comes from the null record alone.
    EXPECT_EQ(crt->stat(file.c_str(), nullptr), -1);
}

}  // namespace
}  // namespace qv
