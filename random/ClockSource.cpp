#include "random/ClockSource.h"

#include "base/Clock.h"

#include <chrono>
#include <ctime>

namespace tavisk {

namespace {

struct LocalTime {
    std::tm fields{};
    double seconds = 0;  // of the day, with the fraction of the current second
};

LocalTime localNow() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    LocalTime local;
    localtime_r(&now.tv_sec, &local.fields);
    local.seconds = local.fields.tm_hour * 3600.0 + local.fields.tm_min * 60.0 + local.fields.tm_sec +
                    static_cast<double>(now.tv_nsec) / 1e9;
    return local;
}

class SystemClock final : public ClockSource {
public:
    std::uint32_t tickCount() override { return kv::tickCount(); }

    double secondsSinceMidnight() override { return localNow().seconds; }

    double dayCount() override {
        using namespace std::chrono;
        const LocalTime local = localNow();
        const sys_days date{year{local.fields.tm_year + 1900} / (local.fields.tm_mon + 1) / local.fields.tm_mday};
        constexpr sys_days epoch{year{1899} / December / 30};
        return static_cast<double>((date - epoch).count()) + local.seconds / 86400.0;
    }
};

}  // namespace

ClockSource& systemClock() noexcept {
    static SystemClock clock;
    return clock;
}

}  // namespace tavisk
