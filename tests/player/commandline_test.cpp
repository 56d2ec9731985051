// The command line: joining the arguments, and parsing the line into option slots and user arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/options.h"

namespace qv {
namespace {

// Follows a command line through its two stages: BuildCommandLine joins an argument vector into
// one line, and ParseCommandLine splits a line into option slots and a list of user arguments. A
// parsed object owns what the parser allocates and frees it when destroyed. Copying is therefore
// deleted, since two copies would free the same pointers, and Parse fills an object passed by
// reference. The last test checks the option table itself.
struct parsed {
    int error = 0;
    optionslotsinfo slots = {};
    clargsinfo clargs = {};
    parsed() = default;
    parsed(const parsed &) = delete;
    ~parsed() {
        FreeOptionSlots(&slots);
        FreeUserArgs(&clargs);
    }
    std::string Text(int slot) const { return slots.text[slot] ? slots.text[slot] : "<none>"; }
    // The user arguments as "name=value" (value "<none>" when it has none), in order.
    std::string UserArgs() const {
        std::string out;
        for (userarginfo *a = clargs.userargs; a; a = a->next)
            out += std::string(out.empty() ? "" : " ") + a->name + "=" + (a->value ? a->value : "<none>");
        return out;
    }
};

void Parse(const char *line, parsed &p) {
    p.error = ParseCommandLine(line, &p.slots, &p.clargs);
}

// The program name goes in front because the joined line leaves it out: Join({}) gives an empty
// line. The text is returned even on an error, so the buffer must hold a terminated string then
// too.
std::string Join(std::vector<const char *> args, int *error = nullptr, int *fromconsole = nullptr) {
    args.insert(args.begin(), "quarvelle-player");
    char line[COMMANDLINE_SIZE];
    int e = BuildCommandLine(static_cast<int>(args.size()), const_cast<char **>(args.data()), line,
                             sizeof line, fromconsole);
    if (error) *error = e;
    return line;
}

// Anything without a leading dash is quoted, so the value 50% gets quotes just as the file does.
TEST(CommandLine, JoinsArgumentsAndQuotesThoseThatAreNoOptions) {
    EXPECT_EQ(Join({"-QUIET", "my applet.qva", "-WINWIDTH", "50%"}),
              "-QUIET \"my applet.qva\" -WINWIDTH \"50%\"");
    EXPECT_EQ(Join({}), "");
}

TEST(CommandLine, RefusesALineLongerThanItsBufferInsteadOfCuttingIt) {
    std::string path(COMMANDLINE_SIZE - 2, 'a');  // with its two quotes and the NUL one byte too many
    int error = 0;
    EXPECT_EQ(Join({path.c_str()}, &error), "");
    EXPECT_EQ(error, ERR_ARGS);
    // One letter less fills the buffer exactly: COMMANDLINE_SIZE - 3 letters, two quotes and the
    // NUL.
    path.pop_back();
    EXPECT_EQ(Join({path.c_str()}, &error), "\"" + path + "\"");
    EXPECT_EQ(error, 0);
}

TEST(CommandLine, ADesktopLaunchTakesTheDefaultArgumentsOfWhichThereAreNone) {
    // Both start at values the test does not expect, so the zeros below must really have been
    // written.
    int fromconsole = 1, error = -1;
    EXPECT_EQ(Join({"-psn_0_12345", "x.qva"}, &error, &fromconsole), "");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(fromconsole, 0);
}

TEST(CommandLine, OptionsAreCaseInsensitiveBeforeOrAfterTheFile) {
    for (const char *line : {"-quiet x.qva", "\"x.qva\" -QUIET", "-QuIeT x.qva"}) {
        parsed p;
        Parse(line, p);
        EXPECT_EQ(p.error, 0) << line;
        EXPECT_EQ(p.slots.value[OPT_QUIET], 1) << line;
        EXPECT_EQ(p.Text(OPT_FILE), "x.qva") << line;
    }
}

TEST(CommandLine, TokensGoToTheWaitingOptionThenTheUnknownOptionThenTheFile) {
    // An unknown option waits for a value until another option comes. In "-a -b x.qva", b takes
    // over the wait and gets x.qva, which leaves no file. In "-a -QUIET x.qva", the known option
    // ends the wait, so x.qva is the file.
    struct row {
        const char *line;
        const char *file;
        const char *userargs;
        const char *winwidth;
    } rows[] = {
        {"-mode fast x.qva", "x.qva", "mode=fast", "<none>"},
        {"x.qva -verbose", "x.qva", "verbose=<none>", "<none>"},
        {"-a -b x.qva", "<none>", "a=<none> b=x.qva", "<none>"},
        {"-a -QUIET x.qva", "x.qva", "a=<none>", "<none>"},
        {"-WINWIDTH 50% x.qva -level \"two words\"", "x.qva", "level=two words", "50%"},
        {"\"a b.qva\"", "a b.qva", "", "<none>"},
        {"-WINWIDTH=640 x.qva", "x.qva", "", "640"},  // the character after a name is consumed
    };
    for (const row &r : rows) {
        parsed p;
        Parse(r.line, p);
        EXPECT_EQ(p.error, 0) << r.line;
        EXPECT_EQ(p.Text(OPT_FILE), r.file) << r.line;
        EXPECT_EQ(p.UserArgs(), r.userargs) << r.line;
        EXPECT_EQ(p.Text(OPT_WINWIDTH), r.winwidth) << r.line;
    }
}

// A known option that takes an argument fails without one, unlike an unknown option such as
// -verbose. A second file and an unclosed quote fail as well.
TEST(CommandLine, MalformedLinesFailWithWrongArguments) {
    for (const char *line :
         {"x.qva -WINWIDTH", "x.qva -WINWIDTH -50", "x.qva y.qva", "\"x.qva", "-WINWIDTH"}) {
        parsed p;
        Parse(line, p);
        EXPECT_EQ(p.error, ERR_ARGS) << line;
    }
}

TEST(OptionTable, HasSixtyThreeRowsWithDistinctSlotsInsideTheSlotArray) {
    bool used[OPTION_SLOTS] = {};
    int rows = 0;
    for (const optioninfo *o = OptionTable; o->name; o++, rows++) {
        // The slot indexes the used array below, so a value out of range must stop the test here.
        ASSERT_GT(o->slot, 0) << o->name;
        ASSERT_LT(o->slot, OPTION_SLOTS) << o->name;
        EXPECT_FALSE(used[o->slot]) << o->name;
        used[o->slot] = true;
        // The lookup must return this very row, so a name that appears twice in the table fails
        // for one of its rows.
        EXPECT_EQ(FindOption(o->name), o);
    }
    EXPECT_EQ(rows, OPTION_COUNT);
    EXPECT_EQ(FindOption("winwidth")->takesarg, 1);
    EXPECT_EQ(FindOption("nosuchoption"), nullptr);
}

}  // namespace
}  // namespace qv
