// libmodbus on POSIX systems: loaded at the first Modbus link, not with this
// library. The program loads this library at its start, and pays for
// libmodbus only if it uses a Modbus link.
#include "modbus_api.h"

#include <cerrno>
#include <dlfcn.h>
#include <type_traits>

namespace rack {

const ModbusApi *loadModbusApi() {
    // The name the library's package installs for this interface version.
    void *library = dlopen("libmodbus.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static ModbusApi modbus;
    bool found = true;
    auto find = [&](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        found = found && function;
    };
    find(modbus.new_tcp_pi, "modbus_new_tcp_pi");
    find(modbus.new_tcp, "modbus_new_tcp");
    find(modbus.new_rtu, "modbus_new_rtu");
    find(modbus.set_slave, "modbus_set_slave");
    find(modbus.set_response_timeout, "modbus_set_response_timeout");
    find(modbus.set_byte_timeout, "modbus_set_byte_timeout");
    find(modbus.set_socket, "modbus_set_socket");
    find(modbus.connect, "modbus_connect");
    find(modbus.close, "modbus_close");
    find(modbus.free, "modbus_free");
    find(modbus.flush, "modbus_flush");
    find(modbus.strerror, "modbus_strerror");
    find(modbus.get_socket, "modbus_get_socket");
    find(modbus.send_raw_request, "modbus_send_raw_request");
    find(modbus.receive_confirmation, "modbus_receive_confirmation");
    return found ? &modbus : nullptr;
}

std::string serialDeviceName(const std::string &device) {
    return device;
}

void clearLinkError() {
    errno = 0;
}

int linkError() {
    return errno;
}

std::string linkErrorText(const ModbusApi &modbus, int error) {
    return modbus.strerror(error);
}

} // namespace rack
