/*
 * Formats the system clock through gmtime_r, so the local time zone has no influence on the text.
 */
#include "base/clock.h"

#include <ctime>

namespace shelver {

std::string utcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(stamp, n);
}

}  // namespace shelver
