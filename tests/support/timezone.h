// Sets TZ for the life of a scope and restores the one before: for tests of local-time texts.
#pragma once
#include <stdlib.h>

#include <ctime>
#include <string>

namespace qv {

class TimeZone {
  public:
    explicit TimeZone(const char *zone) {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone &) = delete;
    TimeZone &operator=(const TimeZone &) = delete;

  private:
    bool had_;
    std::string old_;
};

}  // namespace qv
