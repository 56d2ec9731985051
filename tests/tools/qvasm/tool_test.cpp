// The qvasm command: exit status, error lines on standard error, and a listing that reads back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/qvasm/asm.h"

namespace qv {
namespace {

struct run {
    int status;
    std::string out, err;
};

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class QvasmTool : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvasm_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    run Run(const std::string &args) {
        const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
        int rc = std::system((std::string(QVASM_PATH) + " " + args + " >" + out + " 2>" + err).c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(out), Slurp(err)};
    }
    std::string dir_;
};

TEST_F(QvasmTool, ListsCheckedTextAndReportsErrors) {
    const std::string good = Write("good.qvs", "loop: JMP loop\nRETURN 0 1 0\n");
    run r = Run(good);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    asmfunction listed, original;
    asmerror e;
    ASSERT_EQ(ParseAsm(r.out, listed, e), 0) << e.message;
    ASSERT_EQ(ParseAsm(Slurp(good), original, e), 0);
    EXPECT_TRUE(listed == original);

    r = Run("-c " + good);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    const std::string bad = Write("bad.qvs", "RETURN 0 1 0\nFOO 1\n");
    r = Run(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bad + ":2: unknown operation 'FOO'\n");

    EXPECT_EQ(Run("-c < " + bad + " -").status, 1);
    EXPECT_EQ(Run(dir_ + "/missing.qvs").status, 2);
    EXPECT_EQ(Run("").status, 2);
    EXPECT_EQ(Run("-x " + good).status, 2);
}

}  // namespace
}  // namespace qv
