/*
 * Reads the system clock as fractional milliseconds since the epoch, and the local zone's offset
 * from the C library's broken-down local time, whose tm_gmtoff field holds seconds east of
 * universal time.
 */
#include "script/calendar_clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace vexel::script {

double systemTimeMilliseconds() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

double localTimeOffsetMilliseconds(double utcMilliseconds) {
    constexpr double kLimitSeconds = 1e13;
    const double seconds = std::floor(utcMilliseconds / 1000.0);
    // NaN fails this test just as values too large for time_t do, and both count as an offset of
    // zero.
    if (!(std::fabs(seconds) < kLimitSeconds)) {
        return 0.0;
    }
    const auto instant = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) {
        return 0.0;
    }
    return static_cast<double>(local.tm_gmtoff) * 1000.0;
}

} // namespace vexel::script
