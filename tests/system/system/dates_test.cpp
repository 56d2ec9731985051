// Date texts: parsing and validation, weekday and day of year against Python's calendar, timestamps
// against date(1) under two time zones, and the conversions' round trips.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "kernel/args.h"
#include "tests/support/timezone.h"
#include "tests/system/sysfixture.h"
#include "tests/system/system/systemtest.h"

namespace qv {
namespace {

// Indexed from 0 while months count from 1, so month 3 is Months[2].
const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Runs a shell command and returns its whole standard output. The command's exit status is dropped
// and a pipe that can't be opened gives an empty text, so callers notice a missing tool only by
// the values that don't turn up.
std::string RunTool(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    // fread gives a byte count and no terminator, so exactly n bytes are appended; 0 ends the
    // loop.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

using DatesTest = SystemTest;

TEST_F(DatesTest, WeekdayAndDayOfYearOfRandomDatesEqualPythonsCalendar) {
    // A fixed seed draws the same dates in each run, so a failure can be repeated. Plain % is used
    // because the standard fixes mt19937's numbers but not those of its distributions.
    std::mt19937 random(20261214);
    std::string dates;
    std::vector<std::string> texts;
    for (int i = 0; i < 10000; i++) {
        // The years run from 1 to 2999, the range the date commands accept: the table for
        // ValidateDate below refuses 0000 and 3000.
        int year = 1 + static_cast<int>(random() % 2999), month = 1 + static_cast<int>(random() % 12);
        // Stopping at 28 keeps each drawn day real in each month, February included, without a
        // leap year rule here. Later days are left to the fixed cases below.
        int day = 1 + static_cast<int>(random() % 28);
        char text[32];
        // Day and year are padded with zeros to fit the fixed layout: day 5 of March 999 becomes
        // "05-Mar-0999 12:34:56".
        std::snprintf(text, sizeof text, "%.2d-%s-%.4d 12:34:56", day, Months[month - 1], year);
        texts.push_back(text);
        dates += std::to_string(year) + " " + std::to_string(month) + " " + std::to_string(day) + "\n";
    }
    test::TempDir folder;  // private: another run of the suite may be writing its own list
    std::string path = folder / "dates.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path) << dates;
    // Python's weekday() counts from Monday; ours from Sunday. Day of year counts from 0 here.
    std::string expected = RunTool(
        "/usr/bin/python3 -c 'import datetime,sys\n"
        "for l in open(sys.argv[1]):\n"
        " y,m,d=map(int,l.split()); t=datetime.date(y,m,d)\n"
        " print((t.weekday()+1)%7, t.timetuple().tm_yday-1)' " +
        path);
    // Python prints one line per date in the order of the list, so line and text stay paired. A
    // Sunday is 6 there and (6 + 1) % 7 = 0 here; 1 January is 1 there and 0 here.
    std::istringstream lines(expected);
    for (const std::string &text : texts) {
        // If the output ends early the reads leave -1 in place, which no real weekday or day of
        // year equals, so the test fails instead of comparing stale values.
        int wday = -1, yday = -1;
        lines >> wday >> yday;
        ASSERT_EQ(CallWithString("parsedate", text), 0) << text;
        ASSERT_EQ(FieldNumber(1, "wday"), wday) << text;
        ASSERT_EQ(FieldNumber(1, "yday"), yday) << text;
    }
}

TEST_F(DatesTest, ParseDateGivesTheFields) {
    ASSERT_EQ(CallWithString("parsedate", "31-Dec-2020 23:59:58"), 0);
    EXPECT_EQ(FieldNumber(1, "mday"), 31);
    EXPECT_EQ(FieldNumber(1, "mon"), 12);
    EXPECT_EQ(FieldNumber(1, "year"), 2020);
    EXPECT_EQ(FieldNumber(1, "hour"), 23);
    EXPECT_EQ(FieldNumber(1, "min"), 59);
    EXPECT_EQ(FieldNumber(1, "sec"), 58);
    // 2020 is a leap year of 366 days, so its last day, counted from 0, is 365.
    EXPECT_EQ(FieldNumber(1, "yday"), 365);
    // The month is matched whatever its case. This day was a Wednesday, which is 3 when Sunday is
    // 0.
    ASSERT_EQ(CallWithString("parsedate", "01-jan-2020 00:00:00"), 0);
    EXPECT_EQ(FieldNumber(1, "wday"), 3);
    EXPECT_EQ(FieldNumber(1, "yday"), 0);
}

TEST_F(DatesTest, ValidateDateAcceptsOnlyRealDatesInTheFixedLayout) {
    // 1900 is divisible by 100 but not by 400 and so has no 29 February, while 2000 has one. The
    // other rows step just past a limit, as 24:00:00 does, or break the layout, as a seconds field
    // of one or three digits does.
    struct {
        const char *text;
        int valid;
    } cases[] = {
        {"29-Feb-1900 12:00:00", 0},
        {"29-Feb-2000 12:00:00", 1},
        {"29-Feb-2024 00:00:00", 1},
        {"29-Feb-2023 00:00:00", 0},
        {"31-Apr-2020 00:00:00", 0},
        {"01-jAN-1960 00:00:00", 1},
        {"01-Jan-2020 24:00:00", 0},
        {"01-Jan-2020 00:60:00", 0},
        {"01-Jan-2020 00:00:60", 0},
        {"00-Jan-2020 00:00:00", 0},
        {"01-Foo-2020 00:00:00", 0},
        {"01-Jan-3000 00:00:00", 0},
        {"01-Jan-0000 00:00:00", 0},
        {"01-Jan-2020 00:00:0", 0},
        {"01-Jan-2020 00:00:000", 0},
        // Every field must be digits: no silent zero for letters.
        {"01-Jan-2020 ab:cd:ef", 0},
        {"01-Jan-20x0 00:00:00", 0},
        {"01/Jan/2020 00:00:00", 0},
    };
    for (const auto &c : cases) {
        // A bad date is an answer and not an error: the command itself succeeds and its result is
        // 0 or 1.
        ASSERT_EQ(CallWithString("validatedate", c.text), 0) << c.text;
        EXPECT_EQ(GetNumberValue(vm, 1), c.valid) << c.text;
    }
    // The parsing commands refuse what ValidateDate refuses.
    for (const char *bad : {"01-Jan-2020 00:00:0", "01-Jan-2020 00:00:000", "29-Feb-1900 12:00:00"}) {
        EXPECT_EQ(CallWithString("datetotimestamp", bad), ERR_INVALIDDATE) << bad;
        EXPECT_EQ(CallWithString("utctodate", bad), ERR_INVALIDDATE) << bad;
    }
    // The year 1960 is a valid date to ValidateDate, as a row above shows, yet it can't be turned
    // into a timestamp.
    EXPECT_EQ(CallWithString("datetotimestamp", "01-Jan-1960 00:00:00"), ERR_INVALIDDATE);
}

TEST_F(DatesTest, DateToTimestampEqualsDateUnderTwoTimeZones) {
    // Each pair is the same local time twice, in the layout of the command and in that of date(1).
    // Summer and winter dates are mixed so that Berlin's one and two hour offsets both count, and
    // three of the dates lie beyond the signed 32-bit range.
    const char *const dates[][2] = {
        {"01-Jan-1970 00:00:00", "1970-01-01 00:00:00"}, {"15-Jul-2021 13:45:10", "2021-07-15 13:45:10"},
        {"31-Dec-2038 23:59:59", "2038-12-31 23:59:59"}, {"01-Jun-2040 08:00:00", "2040-06-01 08:00:00"},
        {"28-Feb-2100 18:30:00", "2100-02-28 18:30:00"}, {"05-Nov-2023 01:00:00", "2023-11-05 01:00:00"},
    };
    for (const char *zone : {"UTC", "Europe/Berlin"}) {
        TimeZone tz(zone);
        for (const auto &d : dates) {
            // The TZ prefix sets the zone for the child process only; tz sets it for the command
            // under test. Both must name the same zone. In Berlin the first date gives -3600, so a
            // negative timestamp is fine here.
            std::string expected = RunTool(std::string("TZ=") + zone + " date -d '" + d[1] + "' +%s");
            ASSERT_EQ(CallWithString("datetotimestamp", d[0]), 0) << d[0];
            EXPECT_EQ(static_cast<int64_t>(GetNumberValue(vm, 1)), std::stoll(expected))
                << zone << " " << d[0];
        }
    }
}

TEST_F(DatesTest, DatesAfter2038RoundTripThroughUTCAndTimestamps) {
    TimeZone tz("Europe/Berlin");
    // Berlin is two hours ahead of UTC in August, so noon there is 10:00 in UTC, and the way back
    // adds the two hours again.
    ASSERT_EQ(CallWithString("datetoutc", "15-Aug-2040 12:00:00"), 0);
    EXPECT_EQ(StringAt(1), "15-Aug-2040 10:00:00");
    ASSERT_EQ(CallWithString("utctodate", "15-Aug-2040 10:00:00"), 0);
    EXPECT_EQ(StringAt(1), "15-Aug-2040 12:00:00");
    ASSERT_EQ(CallWithString("datetotimestamp", "15-Aug-2040 12:00:00"), 0);
    // Copied out now because the next call's result takes index 1 again.
    double seconds = GetNumberValue(vm, 1);
    // 2147483647 is the largest signed 32-bit number, reached in January 2038.
    EXPECT_GT(seconds, 2147483647.0);
    ASSERT_EQ(CallCommand(
                  "timestamptodate",
                  [&] {
                      PushNumber(vm, seconds);
                      // With this second argument the text comes out in UTC, hence 10:00 and not
                      // the 12:00 that went in.
                      PushNumber(vm, 1);
                      return 2;
                  },
                  1),
              0);
    EXPECT_EQ(StringAt(1), "15-Aug-2040 10:00:00");
}

TEST_F(DatesTest, MakeDateAndCompareDates) {
    // Calls MakeDate with a fixed day and time. A negative sec leaves that field out of the table
    // altogether, to test a missing field.
    auto makedate = [&](int year, int sec) {
        return CallCommand(
            "makedate",
            [&] {
                PushNewTable(vm);
                SetTableFieldInt(vm, "mday", 5);
                SetTableFieldInt(vm, "mon", 3);
                SetTableFieldInt(vm, "year", year);
                SetTableFieldInt(vm, "hour", 7);
                SetTableFieldInt(vm, "min", 8);
                if (sec >= 0) SetTableFieldInt(vm, "sec", sec);
                return 1;
            },
            1);
    };
    ASSERT_EQ(makedate(999, 9), 0);
    // The year is written without padding, unlike the day and the time.
    EXPECT_EQ(StringAt(1), "05-Mar-999 07:08:09");
    // A missing field is a wrong use of the command, whereas the year 3000 below is there but out
    // of range.
    EXPECT_EQ(makedate(2020, -1), ERR_WRONGUSAGE);
    EXPECT_EQ(makedate(3000, 0), ERR_INVALIDDATE);
    // The result is 0 for equal dates, 1 when the first is later and 2 when the second is. 2
    // January against 1 February gives 2 although its day number is higher, so the month has to
    // weigh more than the day.
    struct {
        const char *a, *b;
        int dateonly, result;
    } cases[] = {
        {"01-Jan-2020 00:00:00", "01-Jan-2020 00:00:00", 0, 0},
        {"02-Jan-2020 00:00:00", "01-Feb-2020 00:00:00", 0, 2},
        {"01-Jan-2021 00:00:00", "31-Dec-2020 23:59:59", 0, 1},
        {"01-Jan-2020 00:00:01", "01-JAN-2020 00:00:00", 0, 1},
        {"01-Jan-2020", "01-Jan-2020", 1, 0},
        {"01-Mar-2020", "01-Feb-2020", 1, 1},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(CallCommand(
                      "comparedates",
                      [&] {
                          PushString(vm, c.a);
                          PushString(vm, c.b);
                          PushNumber(vm, c.dateonly);
                          return 3;
                      },
                      1),
                  0)
            << c.a;
        EXPECT_EQ(GetNumberValue(vm, 1), c.result) << c.a << " " << c.b;
    }
    // Without the third argument both texts need a time; the second has none.
    EXPECT_EQ(CallCommand(
                  "comparedates",
                  [&] {
                      PushString(vm, "01-Jan-2020 00:00:00");
                      PushString(vm, "01-Jan-2020");
                      return 2;
                  },
                  1),
              ERR_INVALIDDATE);
}

TEST_F(DatesTest, CurrentDateTextsHaveTheirShapes) {
    ASSERT_EQ(CallCommand("gettime", nullptr, 1), 0);
    // The clock moves on, so only the length is checked: five characters by default and eight with
    // the argument 1.
    EXPECT_EQ(StringAt(1).size(), 5u);
    ASSERT_EQ(CallCommand(
                  "gettime",
                  [&] {
                      PushNumber(vm, 1);
                      return 1;
                  },
                  1),
              0);
    EXPECT_EQ(StringAt(1).size(), 8u);
    for (int mode : {1, 2}) {
        ASSERT_EQ(CallCommand(
                      "getdate",
                      [&] {
                          PushNumber(vm, mode);
                          return 1;
                      },
                      1),
                  0);
        // Kept as a copy, since ValidateDate's result replaces it at index 1.
        std::string text = StringAt(1);
        ASSERT_EQ(CallWithString("validatedate", text), 0);
        EXPECT_EQ(GetNumberValue(vm, 1), 1) << text;
    }
    EXPECT_EQ(CallCommand(
                  "getdate",
                  [&] {
                      PushNumber(vm, 3);
                      return 1;
                  },
                  1),
              ERR_WRONGUSAGE);
    {
        // The zone is fixed first, as the machine's own could give other numbers.
        TimeZone tz("UTC");
        ASSERT_EQ(CallCommand("gettimezone", nullptr, 2), 0);
        EXPECT_EQ(GetNumberValue(vm, 1), 0);
        EXPECT_EQ(GetNumberValue(vm, 2), 0);
    }
}

}  // namespace
}  // namespace qv
