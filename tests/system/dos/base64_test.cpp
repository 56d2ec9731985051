// The Base64 codec: text equal to base64 -w0 on random data, decoded back, and the decoder's rules for
// blanks, padding and broken text.
#include "system/dos/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kernel/errorcodes.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

std::string Encode(const std::string &data) {
    std::string text(GetBase64Length(data.size()), '\0');
    text.resize(EncodeBase64(data.data(), data.size(), text.data()));
    return text;
}

int Decode(const std::string &text, std::string *data) {
    data->assign(GetBase64DecodedMax(text.size()), '\0');
    size_t n = 0;
    int code = DecodeBase64(text.data(), text.size(), data->data(), &n);
    data->resize(code == 0 ? n : 0);
    return code;
}

TEST(Base64, EqualsBase64ToolOnRandomData) {
    test::TempDir dir;
    std::mt19937 random(7);
    for (size_t n : {1, 2, 3, 4, 5, 71, 72, 73, 1000, 4097}) {
        std::string data(n, '\0');
        for (char &c : data)
            c = static_cast<char>(random() & 0xFF);
        test::WriteFile(dir / "in", data);
        int status = -1;
        std::string expected = test::RunCommand("base64 -w0 '" + (dir / "in") + "'", &status);
        ASSERT_EQ(status, 0);
        std::string text = Encode(data);
        EXPECT_EQ(text, expected) << n;
        std::string back;
        ASSERT_EQ(Decode(text, &back), 0);
        EXPECT_EQ(back, data) << n;
        // And what the tool decodes from our text is the data again.
        test::WriteFile(dir / "text", text);
        EXPECT_EQ(test::RunCommand("base64 -d '" + (dir / "text") + "'", &status), data) << n;
    }
}

TEST(Base64, DecoderRules) {
    struct row {
        std::string text;
        int code;
        std::string data;
    };
    const row rows[] = {
        {"", 0, ""},
        {"aGVsbG8=", 0, "hello"},
        {" aG\tVs\r\nbG8= ", 0, "hello"},  // characters 32 and below are skipped anywhere
        {"aGVsbA==", 0, "hell"},
        {"aGVsbA==trailing", 0, "hell"},  // padding ends the text
        {"aGVsb", ERR_BADBASE64, ""},     // ends inside a group
        {"aG", ERR_BADBASE64, ""},
        {"aGV*", ERR_BADBASE64, ""},
        {"a===", ERR_BADBASE64, ""},
        {"aG=s", ERR_BADBASE64, ""},
        {"====", ERR_BADBASE64, ""},
        {std::string("aG\0s", 4), ERR_BADBASE64, ""},
    };
    for (const row &r : rows) {
        std::string data;
        EXPECT_EQ(Decode(r.text, &data), r.code) << r.text;
        EXPECT_EQ(data, r.data) << r.text;
    }
}

}  // namespace
}  // namespace qv
