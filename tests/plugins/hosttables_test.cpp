// The host tables as a C plug-in receives them: every built slot filled, and the services behind them
// against independent tools (base64, md5sum, zlib) and the environment they read.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kernel/hooks.h"
#include "plugins/manager.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

const std::string Plugins = QV_TESTPLUGINS;

class HostTables : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        ASSERT_EQ(LoadPluginFile((Plugins + "/host/hostcalls.qvp").c_str(), 0, &node), 0);
        testing::internal::GetCapturedStdout();
        library = node->handle->library;
        api = reinterpret_cast<const pluginapitable *(*)()>(dlsym(library, "HostTable"))();
        crypt = static_cast<const cryptbaseinfo *>(api->subtables[QVP_CRYPTBASE]);
    }
    void TearDown() override {
        FreePlugins();
        FreeCapabilityLists();
    }
    template <typename F>
    F *Export(const char *name) {
        return reinterpret_cast<F *>(dlsym(library, name));
    }
    pluginnodeinfo *node = nullptr;
    void *library = nullptr;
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
    const std::string inputs[] = {"", "f", "fo", "foo", "foob", binary, std::string(1000, 'z') + binary};
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input.size());
        const std::string file = testfiles::TempPath("hostinput.bin");
        testfiles::WriteFile(file, testfiles::bytes(input.begin(), input.end()));
        const int32_t length = int32_t(input.size());

        std::string encoded(input.size() / 3 * 4 + 8, '\0');
        int32_t written = -1;
        crypt->EncodeBase64Buffer(input.data(), length, encoded.data(), &written);
        encoded.resize(size_t(written));
        testfiles::Shell("base64 -w0 " + file + " > " + file + ".b64");
        EXPECT_EQ(encoded, testfiles::ReadFileString(file + ".b64"));
        std::string decoded(input.size() + 3, '\0');
        ASSERT_EQ(crypt->DecodeBase64Buffer(encoded.data(), written, decoded.data(), &written), 1);
        EXPECT_EQ(decoded.substr(0, size_t(written)), input);

        char digest[33] = "untouched";
        crypt->ComputeMD5Digest(input.data(), length, digest);
        testfiles::Shell("md5sum " + file + " | cut -c1-32 > " + file + ".md5");
        EXPECT_EQ(std::string(digest) + "\n",
                  length ? testfiles::ReadFileString(file + ".md5") : "untouched\n");

        const uLong zlib = crc32(0, reinterpret_cast<const Bytef *>(input.data()), uInt(input.size()));
        EXPECT_EQ(crypt->ComputeBufferCRC32(input.data(), length), length ? uint32_t(zlib) : 0xFFFFFFFFu);
    }
    // A character outside the alphabet, and a text that ends inside a group, are refused.
    char out[16];
    int32_t count = 0;
    EXPECT_EQ(crypt->DecodeBase64Buffer("Zm9v!mFy", 8, out, &count), 0);
    EXPECT_EQ(crypt->DecodeBase64Buffer("Zm9vY", 5, out, &count), 0);
}

TEST_F(HostTables, ThePluginListHoldsTheLoadedPluginsInOrder) {
    // The folder's Bar.qvp is skipped and _listed.qvp only listed; broken.qvp fails to load.
    const char skip[] = "bar\0";
    testing::internal::CaptureStdout();
    ASSERT_EQ(ScanPluginDirectory((Plugins + "/manager").c_str(), skip, nullptr), 0);
    testing::internal::GetCapturedStdout();
    char names[256];
    Export<void(char *, size_t)>("HostPluginNames")(names, sizeof names);
    EXPECT_STREQ(names, "hostcalls library methods plain saver ");

    const auto *base = static_cast<const pluginbaseinfo *>(api->subtables[QVP_PLUGINBASE]);
    plugininfo *self = GetPluginInfo(node->handle);
    base->SetPluginUserData(self, names);
    EXPECT_EQ(base->GetPluginUserData(self), names);
    base->SetPluginDisabled(self, 1);
    EXPECT_EQ(self->disabled, 1);
}

TEST_F(HostTables, UnicodeAndLocaleFollowTheTextAndTheEnvironment) {
    const auto *unicode = static_cast<const unicodebaseinfo *>(api->subtables[QVP_UNICODEBASE]);
    EXPECT_EQ(unicode->UTF8LengthForPlugin("gr\xc3\xbc\xc3\x9f"), 4);
    EXPECT_EQ(unicode->UTF8LengthForPlugin("a\xc3\x28"), -1);
    EXPECT_EQ(unicode->ValidateUTF8ForPlugin("\xed\xa0\x80"), 0);  // a surrogate
    EXPECT_EQ(unicode->CompareUTF8NoCaseN("\xc3\x84rger", "\xc3\xa4rmel", 3), 0);

    const auto *locale = static_cast<const localebaseinfo *>(api->subtables[QVP_LOCALEBASE]);
    const char *lang = getenv("LANG"), *tz = getenv("TZ");
    const std::string savedlang = lang ? lang : "", savedtz = tz ? tz : "";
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
    EXPECT_EQ(locale->QueryTimeZone(&daylight), -120);
    EXPECT_EQ(daylight, 0);
    lang ? setenv("LANG", savedlang.c_str(), 1) : unsetenv("LANG");
    tz ? setenv("TZ", savedtz.c_str(), 1) : unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace qv
