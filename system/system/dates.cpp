// Dates: the date text, its parser, the locale's date and weekday names, and the date commands. Time is
// 64-bit throughout, so dates after 2038 convert.
#include "system/system/dates.h"

#include <locale.h>

#include <cstdio>
#include <cstring>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "system/os/systemservices.h"
#include "system/system/commands.h"
#include "system/system/timers.h"

namespace qv {

namespace {

// Turns clock readings, script arguments and timestamps into date texts, calendar fields or
// seconds, and back. Incoming texts pass through ReadDateFields for their layout. ParseDateText
// then adds CheckDateRange and fills a struct tm, while SysCompareDates and SysParseDate work on
// the raw fields. Those raw fields are day, month 1..12, full year, hour, minute, second in that
// order, whereas struct tm counts months from 0 and years from 1900. Outgoing dates meet in
// FormatDate. Nothing is kept between calls; time zone and locale come from the system.
const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 1..12, or 0 for no month name at text + 3.
int FindMonth(const char *text) {
    // The caller must have checked that text reaches past index 5. The comparison ignores case and
    // covers three letters, so "mar" and "MAR" both give 3.
    for (int i = 0; i < 12; i++)
        if (CompareNoCaseN(text + 3, MonthNames[i], 3) == 0) return i + 1;
    return 0;
}

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not, 2024 is one
// by the first rule.
int IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must already be 1..12, since it indexes the table directly; CheckDateRange tests it before
// calling.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1 January 1970 of a Gregorian date (proleptic; negative before 1970).
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // The year is made to start in March, so a leap day falls at its very end and shifts no later
    // month. January and February therefore belong to the year before.
    year -= month <= 2;
    // An era is 400 years or 146097 days, after which the calendar repeats. Subtracting 399 first
    // makes the division round down for negative years, which keeps yoe within 0..399.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yoe = year - era * 400;
    // Months count from March as 0, and (153 * m + 2) / 5 gives the days before month m. For 1
    // January 1970 the year is 1969, era 4 and yoe 369; m is 10, so doy is 306 and doe 135080. 4 *
    // 146097 + 135080 is 719468, and subtracting that constant gives day 0.
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// n digits at text as a number, or -1 when one of them is no digit.
int ReadDigits(const char *text, int n) {
    int value = 0;
    for (int i = 0; i < n; i++) {
        // Signs and blanks are refused too, so a valid result is never negative and -1 stays free
        // as the failure mark.
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Reads the fields of a date text without range checks beyond the layout; day-only texts (11 characters)
// leave the time 0. 0 or ERR_INVALIDDATE.
int ReadDateFields(const char *text, size_t length, int fields[6]) {
    // The length is tested before any character is read, because the fixed positions below rely on
    // it. 11 characters hold "dd-Mon-yyyy", 20 add " hh:mm:ss".
    if (length != 11 && length != DATE_TEXT_LENGTH) return ERR_INVALIDDATE;
    if (text[2] != '-' || text[6] != '-') return ERR_INVALIDDATE;
    fields[0] = ReadDigits(text, 2);
    fields[1] = FindMonth(text);
    fields[2] = ReadDigits(text + 7, 4);
    fields[3] = fields[4] = fields[5] = 0;
    if (length == DATE_TEXT_LENGTH) {
        if (text[11] != ' ' || text[14] != ':' || text[17] != ':') return ERR_INVALIDDATE;
        fields[3] = ReadDigits(text + 12, 2);
        fields[4] = ReadDigits(text + 15, 2);
        fields[5] = ReadDigits(text + 18, 2);
    }
    // Failures of all fields are collected here: ReadDigits marks them with -1 and FindMonth with
    // 0. Zero is refused for the month alone, as it is an ordinary hour, minute or second.
    for (int i = 0; i < 6; i++)
        if (fields[i] < 0 || (i == 1 && fields[i] == 0)) return ERR_INVALIDDATE;
    return 0;
}

// Checks numbers that are already split up, whether they come from a text or from a script table.
// The month is tested before the day because DaysInMonth indexes with it. 29 February passes in
// 2024 and fails in 2023; second 60 is refused.
int CheckDateRange(int day, int month, int year, int hour, int minute, int second, int from1970) {
    if (from1970 && year < 1970) return ERR_INVALIDDATE;
    if (year < 1 || year > 2999 || month < 1 || month > 12) return ERR_INVALIDDATE;
    if (day < 1 || day > DaysInMonth(year, month)) return ERR_INVALIDDATE;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return ERR_INVALIDDATE;
    return 0;
}

void FormatDate(char *buffer, size_t size, const struct tm *t) {
    // The month indexes MonthNames, so a value outside 0..11 falls back to the first name instead
    // of reading beyond the table.
    int month = t->tm_mon >= 0 && t->tm_mon < 12 ? t->tm_mon : 0;
    std::snprintf(buffer, size, "%.2d-%s-%d %.2d:%.2d:%.2d", t->tm_mday, MonthNames[month], t->tm_year + 1900,
                  t->tm_hour, t->tm_min, t->tm_sec);
}

void PushDate(vmstateinfo *vm, const struct tm *t) {
    char text[64];
    FormatDate(text, sizeof text, t);
    PushString(vm, text);
}

// Returns the record by value and uses localtime_r, so no caller depends on the static buffer that
// localtime shares.
struct tm LocalNow() {
    time_t now = std::time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return t;
}

// The current date through the system locale (from the environment, as a locale object: the process
// locale stays as it is).
void PushLocaleText(vmstateinfo *vm, const char *format) {
    locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    // newlocale fails when the environment names a locale that is not installed; the "C" locale
    // then supplies English names. If that fails as well, the text stays empty.
    if (!locale) locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    struct tm t = LocalNow();
    char text[256] = "";
    if (locale) {
        strftime_l(text, sizeof text, format, &t, locale);
        freelocale(locale);
    }
    PushString(vm, text);
}

// The date argument parsed (from 1970 on) and converted to seconds: local time through mktime, or UTC.
int DateArgToSeconds(vmstateinfo *vm, int n, int daylight, int utc, time_t *seconds) {
    size_t length;
    const char *text = CheckStringArg(vm, n, &length);
    struct tm t {};
    // The final 1 refuses years before 1970. daylight becomes tm_isdst, which mktime reads as
    // summer time when positive, standard time when 0 and "find out yourself" when negative.
    int code = ParseDateText(text, length, &t, daylight, 1);
    if (code != 0) return code;
    *seconds = utc ? timegm(&t) : mktime(&t);
    return 0;
}

// The date text at 1 from local time to UTC (fromutc 0) or from UTC to local time, pushed.
int ConvertDateArg(vmstateinfo *vm, int daylight, int fromutc) {
    time_t seconds;
    // fromutc selects both halves of the conversion: how the text is read here and which zone it
    // is written in below. In a zone two hours ahead of UTC, local 12:00:00 becomes seconds
    // through mktime, and gmtime_r shows them as 10:00:00.
    int code = DateArgToSeconds(vm, 1, daylight, fromutc, &seconds);
    if (code != 0) return code;
    struct tm t {};
    if (!(fromutc ? localtime_r(&seconds, &t) : gmtime_r(&seconds, &t))) return ERR_INTERNAL;
    PushDate(vm, &t);
    return 1;
}

}  // namespace

void FormatCurrentDate(char *buffer, size_t size) {
    struct tm t = LocalNow();
    FormatDate(buffer, size, &t);
}

int ParseDateText(const char *text, size_t length, struct tm *out, int daylight, int from1970) {
    int f[6];
    // ReadDateFields also accepts the 11-character form, so the full length is demanded here. On
    // any error out is left untouched.
    if (length != DATE_TEXT_LENGTH || ReadDateFields(text, length, f) != 0) return ERR_INVALIDDATE;
    int code = CheckDateRange(f[0], f[1], f[2], f[3], f[4], f[5], from1970);
    if (code != 0) return code;
    *out = {};
    out->tm_mday = f[0];
    out->tm_mon = f[1] - 1;
    out->tm_year = f[2] - 1900;
    out->tm_hour = f[3];
    out->tm_min = f[4];
    out->tm_sec = f[5];
    out->tm_isdst = daylight;
    return 0;
}

int SysGetDate(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    int mode = GetOptionalIntegerArg(vm, 1, 0);
    // Mode 0 gives the date in the locale's own style, without a time; modes 1 and 2 give the date
    // text in local time and in UTC.
    if (mode == 0) {
        PushLocaleText(vm, "%x");
    } else if (mode == 1 || mode == 2) {
        time_t now = std::time(nullptr);
        struct tm t {};
        if (mode == 1)
            localtime_r(&now, &t);
        else
            gmtime_r(&now, &t);
        PushDate(vm, &t);
    } else {
        return ERR_WRONGUSAGE;
    }
    return 1;
}

int SysGetTime(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    int seconds = GetOptionalIntegerArg(vm, 1, 0);
    struct tm t = LocalNow();
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", t.tm_hour, t.tm_min, t.tm_sec);
    // Cutting at index 5 drops the seconds: "14:05:09" becomes "14:05".
    if (!seconds) text[5] = '\0';
    PushString(vm, text);
    return 1;
}

int SysGetWeekday(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushLocaleText(vm, "%A");
    return 1;
}

int SysGetDateNum(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int kind = CheckIntegerArg(vm, 1);
    struct tm t = LocalNow();
    int value = 0;
    switch (kind) {
        case 0:
            value = t.tm_year + 1900;
            break;
        case 1:
            value = t.tm_mon + 1;
            break;
        case 2:
            value = t.tm_mday;
            break;
        case 3:
            // Packs the time into one decimal number that still sorts by time of day: 14:05:09
            // gives 140509 and 00:00:07 gives 7.
            value = t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec;
            break;
        default:
            break;
    }
    PushNumber(vm, value);
    return 1;
}

int SysCompareDates(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    size_t length1, length2;
    const char *date1 = CheckStringArg(vm, 1, &length1);
    const char *date2 = CheckStringArg(vm, 2, &length2);
    // A nonzero third argument asks for day-only texts. Both texts must have the same form; in the
    // short one the time fields are 0 and compare equal.
    size_t want = GetOptionalIntegerArg(vm, 3, 0) ? 11 : DATE_TEXT_LENGTH;
    int a[6], b[6];
    if (length1 != want || length2 != want) return ERR_INVALIDDATE;
    if (ReadDateFields(date1, length1, a) != 0 || ReadDateFields(date2, length2, b) != 0)
        return ERR_INVALIDDATE;
    // Year, month, day, then the time.
    static const int order[] = {2, 1, 0, 3, 4, 5};
    // 0 means equal, 1 that the first date is later, 2 that the second is. The first field that
    // differs decides, so the loop must run from the year downwards.
    int result = 0;
    for (int i : order) {
        if (a[i] != b[i]) {
            result = a[i] > b[i] ? 1 : 2;
            break;
        }
    }
    PushNumber(vm, result);
    return 1;
}

int SysGetTimeZone(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    int32_t daylight = 0;
    PushNumber(vm, GetTimeZoneOffset(&daylight));
    PushNumber(vm, daylight);
    return 2;
}

int SysTimestampToDate(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    double seconds = CheckNumberArg(vm, 1);
    int absolute = GetOptionalIntegerArg(vm, 2, 0);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // bound also keeps the cast to time_t defined; the cast drops the fraction.
    if (!(seconds > -1e15 && seconds < 1e15)) return ERR_INTERNAL;
    time_t when = static_cast<time_t>(seconds);
    struct tm t {};
    // A relative timestamp counts from program start and is shown in local time, with the offset in force
    // at that moment.
    if (absolute ? !gmtime_r(&when, &t) : !localtime_r(&(when += GetProgramStartSeconds()), &t))
        return ERR_INTERNAL;
    PushDate(vm, &t);
    return 1;
}

int SysDateToTimestamp(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    time_t seconds;
    // The text is read as local time. Without argument 2, daylight is -1 and mktime works out
    // whether summer time applies.
    int code = DateArgToSeconds(vm, 1, GetOptionalIntegerArg(vm, 2, -1), 0, &seconds);
    if (code != 0) return code;
    PushNumber(vm, static_cast<double>(seconds));
    return 1;
}

int SysParseDate(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    size_t length;
    const char *text = CheckStringArg(vm, 1, &length);
    int f[6];
    if (length != DATE_TEXT_LENGTH || ReadDateFields(text, length, f) != 0) return ERR_INVALIDDATE;
    int64_t days = DaysFromCivil(f[2], f[1], f[0]);
    PushNewTable(vm);
    static const char *const names[] = {"mday", "mon", "year", "hour", "min", "sec"};
    for (int i = 0; i < 6; i++)
        SetTableFieldInt(vm, names[i], f[i]);
    // 1 January 1970 was a Thursday.
    SetTableFieldInt(vm, "wday", static_cast<int32_t>(((days + 4) % 7 + 7) % 7));
    // Counts from 0, so 1 January gives 0 and 1 February gives 31.
    SetTableFieldInt(vm, "yday", static_cast<int32_t>(days - DaysFromCivil(f[2], 1, 1)));
    return 1;
}

int SysMakeDate(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CheckTableArg(vm, 1);
    static const char *const names[] = {"mday", "mon", "year", "hour", "min", "sec"};
    int32_t f[6];
    for (int i = 0; i < 6; i++) {
        int found = 0;
        // All six fields are required; a missing one is an error rather than a default. Their
        // order in names is the order CheckDateRange takes.
        GetTableFieldInt(vm, 1, names[i], &f[i], &found);
        if (!found) return ERR_WRONGUSAGE;
    }
    int code = CheckDateRange(f[0], f[1], f[2], f[3], f[4], f[5], 0);
    if (code != 0) return code;
    // The record is only formatted, never passed through mktime, so no time zone shifts it and
    // years before 1970 work.
    struct tm t {};
    t.tm_mday = f[0];
    t.tm_mon = f[1] - 1;
    t.tm_year = f[2] - 1900;
    t.tm_hour = f[3];
    t.tm_min = f[4];
    t.tm_sec = f[5];
    PushDate(vm, &t);
    return 1;
}

int SysDateToUTC(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    return ConvertDateArg(vm, GetOptionalIntegerArg(vm, 2, -1), 0);
}

int SysUTCToDate(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    // The -1 has no effect on this path, as UTC has no summer time and timegm is used.
    return ConvertDateArg(vm, -1, 1);
}

int SysValidateDate(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    size_t length;
    const char *text = CheckStringArg(vm, 1, &length);
    struct tm t {};
    // A bad date is an answer here, not a script error. Years from 1 on pass, so a text valid here
    // can still be refused by the commands that convert to seconds.
    PushNumber(vm, ParseDateText(text, length, &t, -1, 0) == 0 ? 1 : 0);
    return 1;
}

}  // namespace qv
