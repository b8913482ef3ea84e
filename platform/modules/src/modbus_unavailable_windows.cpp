// Modbus links on Windows: there are none, so a "tcp:" or "rtu:" connection
// text is refused at uart_Open with handle 0, and no connection ever exists
// for the other calls to reach.
#include "modbus_connection.h"

namespace rack {

int responseTimeoutMs(const LinkSpec &) {
    return 0;
}

std::unique_ptr<ModbusConnection> ModbusConnection::open(const LinkSpec &) {
    return nullptr;
}

ModbusConnection::~ModbusConnection() {}

bool ModbusConnection::setUnit(int) {
    return false;
}

bool ModbusConnection::read(int, int, uint16_t *) {
    return false;
}

bool ModbusConnection::write(int, int, const uint16_t *, Repeat) {
    return false;
}

int ModbusConnection::lastException() const {
    return 0;
}

std::string ModbusConnection::lastFault(std::string_view) const {
    return "there are no Modbus links on Windows";
}

} // namespace rack
