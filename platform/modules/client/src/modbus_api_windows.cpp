// libmodbus on Windows: built from its sources and linked into DIRORO.dll.
// Its Winsock and serial-port calls leave their reason in the thread's last
// error, not in errno; the reasons that have an errno meaning the links know
// are given that, and every other keeps the system's own code and words.
#include <winsock2.h> // ahead of windows.h, which would bring the older winsock.h

#include "modbus_api.h"
#include "system_facts.h"

#include <cctype>
#include <windows.h>

namespace rack {

const ModbusApi *loadModbusApi() {
    static const ModbusApi modbus{
        modbus_new_tcp_pi,
        modbus_new_tcp,
        modbus_new_rtu,
        modbus_set_slave,
        modbus_set_response_timeout,
        modbus_set_byte_timeout,
        modbus_set_socket,
        modbus_connect,
        modbus_close,
        modbus_free,
        modbus_flush,
        modbus_strerror,
        modbus_get_socket,
        modbus_send_raw_request,
        modbus_receive_confirmation,
    };
    return &modbus;
}

std::string serialDeviceName(const std::string &device) {
    // COM1 to COM9 open by their plain names only; COM10 and above, and any
    // port, by the device namespace's name, which every COMn has.
    bool comPort = device.size() > 3 && _strnicmp(device.c_str(), "COM", 3) == 0;
    for (size_t i = 3; comPort && i < device.size(); ++i)
        comPort = std::isdigit(static_cast<unsigned char>(device[i]));
    return comPort ? "\\\\.\\" + device : device;
}

void clearLinkError() {
    errno = 0;
    SetLastError(0);
}

int linkError() {
    // What libmodbus says itself (a timeout, an exception, a garbled answer)
    // comes first: the last error may hold a leftover, as the would-block of
    // a non-blocking connect.
    if (errno != 0)
        return errno;
    switch (DWORD error = GetLastError()) {
    // Neither libmodbus nor the system said why: a connect whose wait ran
    // out. libmodbus waits only for the socket to become writable, and
    // Windows reports a refused connect otherwise, so a port nobody listens
    // on reads as no answer too.
    case 0:
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
    case WSAETIMEDOUT:
        return ETIMEDOUT;
    case WSAECONNREFUSED:
        return ECONNREFUSED;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN:
        return ECONNRESET;
    case WSAENOTCONN:
        return ENOTCONN;
    default:
        return system::win32Error(error);
    }
}

std::string linkErrorText(const ModbusApi &modbus, int error) {
    if (system::isWin32Error(error))
        return system::errorText(error);
    return modbus.strerror(error);
}

} // namespace rack
