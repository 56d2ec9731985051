// stand-in (kernel/standins.h): the start date, taken here on first use until the runtime core records
// it at start-up.
#include <ctime>

#include "system/os/fileinfo.h"
#include "system/streams/stream.h"

namespace qv {

void GetStartDate(datetimeinfo *out) {
    static const datetimeinfo start = [] {
        int64_t now[1] = {static_cast<int64_t>(std::time(nullptr))};
        datetimeinfo date;
        DateFromTime(now, &date, 0);
        return date;
    }();
    *out = start;
}

}  // namespace qv
