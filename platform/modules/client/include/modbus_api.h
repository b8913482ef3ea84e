// The libmodbus functions the Modbus links call, and the few ways in which
// reaching them differs between operating systems, each supplying them in a
// file of its own.
#pragma once

#include <modbus/modbus.h>

#include <cerrno>
#include <string>

namespace rack {

struct ModbusApi {
    decltype(&modbus_new_tcp_pi) new_tcp_pi;
    decltype(&modbus_new_tcp) new_tcp;
    decltype(&modbus_new_rtu) new_rtu;
    decltype(&modbus_set_slave) set_slave;
    decltype(&modbus_set_response_timeout) set_response_timeout;
    decltype(&modbus_set_byte_timeout) set_byte_timeout;
    decltype(&modbus_set_socket) set_socket;
    decltype(&modbus_connect) connect;
    decltype(&modbus_close) close;
    decltype(&modbus_free) free;
    decltype(&modbus_flush) flush;
    decltype(&modbus_strerror) strerror;
    decltype(&modbus_get_socket) get_socket;
    decltype(&modbus_send_raw_request) send_raw_request;
    decltype(&modbus_receive_confirmation) receive_confirmation;
};

// Null if libmodbus cannot be loaded; kModbusNotLoaded is the errno value
// that says so. Where libmodbus is linked in, it is always there.
const ModbusApi *loadModbusApi();
#ifdef ELIBACC
inline constexpr int kModbusNotLoaded = ELIBACC;
#else
inline constexpr int kModbusNotLoaded = ENOSYS;
#endif

// The name libmodbus opens for an RTU link's serial device.
std::string serialDeviceName(const std::string &device);

// Forgets the last error, before a libmodbus call.
void clearLinkError();
// Why the libmodbus call made since clearLinkError() failed: an errno value
// (libmodbus's own codes among them), or one of this system's that has no
// errno value.
int linkError();
// The words for what linkError() gave.
std::string linkErrorText(const ModbusApi &modbus, int error);

} // namespace rack
