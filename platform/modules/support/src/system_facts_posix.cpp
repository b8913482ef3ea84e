#include "system_facts.h"

#include <cstring>
#include <unistd.h>

namespace rack::system {

std::string errorText(int error) {
    char buffer[128];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

std::optional<std::tm> localTime(std::time_t moment) {
    std::tm local{};
    if (!localtime_r(&moment, &local))
        return std::nullopt;
    return local;
}

long processId() {
    return static_cast<long>(getpid());
}

} // namespace rack::system
