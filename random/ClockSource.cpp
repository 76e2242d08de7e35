// SPDX-License-Identifier: MIT
#include "random/ClockSource.h"

#include "base/Clock.h"

#include <chrono>
#include <ctime>

namespace tavisk {

namespace {

struct LocalTime {
    double days = 0;     // since 30 December 1899, for the date alone
    double seconds = 0;  // of the day, with the fraction of the current second
};

// The local date and the whole seconds of the day change once a second, yet a generator step
// reads them three times; the broken-down time is kept per thread for the second it belongs to.
struct LocalSecond {
    std::time_t second = -1;
    double days = 0;
    double seconds = 0;
};

LocalTime localNow() noexcept {
    using namespace std::chrono;
    thread_local LocalSecond cached;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != cached.second) {
        std::tm fields{};
        localtime_r(&now.tv_sec, &fields);
        const sys_days date{year{fields.tm_year + 1900} / (fields.tm_mon + 1) / fields.tm_mday};
        constexpr sys_days epoch{year{1899} / December / 30};
        cached.second = now.tv_sec;
        cached.days = static_cast<double>((date - epoch).count());
        cached.seconds = fields.tm_hour * 3600.0 + fields.tm_min * 60.0 + fields.tm_sec;
    }
    return {cached.days, cached.seconds + static_cast<double>(now.tv_nsec) / 1e9};
}

class SystemClock final : public ClockSource {
public:
    std::uint32_t tickCount() override { return kv::tickCount(); }

    double secondsSinceMidnight() override { return localNow().seconds; }

    double dayCount() override {
        const LocalTime local = localNow();
        return local.days + local.seconds / 86400.0;
    }
};

}  // namespace

ClockSource& systemClock() noexcept {
    static SystemClock clock;
    return clock;
}

}  // namespace tavisk
