#include "system_facts.h"

#include <cstring>
#include <process.h>

namespace rack::system {

std::string errorText(int error) {
    char buffer[128];
    if (strerror_s(buffer, sizeof buffer, error) != 0)
        return "error " + std::to_string(error);
    return buffer;
}

std::optional<std::tm> localTime(std::time_t moment) {
    std::tm local{};
    if (localtime_s(&local, &moment) != 0)
        return std::nullopt;
    return local;
}

long processId() {
    return static_cast<long>(_getpid());
}

} // namespace rack::system
