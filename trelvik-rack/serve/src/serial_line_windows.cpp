// The serial line serve answers on, on Windows. WSAPoll waits on sockets
// alone, and a COM port is a handle: a thread relays between the port and
// one end of a loopback connection, and the loop reads and writes the other
// end as it does any socket. A port that fails ends the relay, and the loop
// sees the line end with the port's own words.
#include "serve_system.h"

#include "modbus_api.h"
#include "system_facts.h"

#include <windows.h>

#include <atomic>

namespace rack_tool {

namespace {

// How long the relay's read waits for a byte before it looks whether the
// loop wrote an answer: the most an answer waits to go out.
constexpr DWORD kReadWait = 5;

std::string systemWords(DWORD error) {
    return rack::system::errorText(rack::system::win32Error(error));
}

// A connected pair of loopback sockets, both blocking.
bool socketPair(SOCKET (&ends)[2], std::string &error) {
    ends[0] = ends[1] = INVALID_SOCKET;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    bool paired = listener != INVALID_SOCKET &&
                  bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                  getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
                  ::listen(listener, 1) == 0;
    if (paired) {
        ends[0] = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        paired = ends[0] != INVALID_SOCKET &&
                 connect(ends[0], reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    if (paired) {
        ends[1] = accept(listener, nullptr, nullptr);
        paired = ends[1] != INVALID_SOCKET;
    }
    if (!paired) {
        error = lastSocketError();
        for (SOCKET end : ends) {
            if (end != INVALID_SOCKET)
                closesocket(end);
        }
    }
    if (listener != INVALID_SOCKET)
        closesocket(listener);
    // A frame's bytes are relayed as they come: its silences are the line's.
    for (SOCKET end : ends) {
        const BOOL on = TRUE;
        if (end != INVALID_SOCKET)
            setsockopt(end, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
                       sizeof on);
    }
    return paired;
}

bool setLine(HANDLE port, const rack::LinkSpec &settings) {
    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(port, &line))
        return false;
    line.BaudRate = static_cast<DWORD>(settings.baud);
    line.ByteSize = static_cast<BYTE>(settings.dataBits);
    line.Parity = settings.parity == 'E'   ? EVENPARITY
                  : settings.parity == 'O' ? ODDPARITY
                                           : NOPARITY;
    line.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = settings.parity != 'N';
    // No handshake: an RTU line has none, and a master that does not drive
    // CTS or DSR must not stop the answers.
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    if (!SetCommState(port, &line))
        return false;
    // A read returns as soon as bytes are there, or after kReadWait with
    // none; a write takes as long as the line needs.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kReadWait;
    return SetCommTimeouts(port, &timeouts) && PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

} // namespace

struct SerialLine::Device {
    HANDLE port = INVALID_HANDLE_VALUE;
    SOCKET loopEnd = INVALID_SOCKET;  // the loop's, non-blocking
    SOCKET relayEnd = INVALID_SOCKET; // the relay's, non-blocking
    HANDLE thread = nullptr;
    std::atomic<bool> stopping{false};
    CRITICAL_SECTION lock;
    std::string failure; // the port's words for what ended the relay

    Device() { InitializeCriticalSection(&lock); }
    ~Device() { DeleteCriticalSection(&lock); }

    // The first failure is the one worth telling; the relay ends with it.
    void fail(const std::string &why) {
        EnterCriticalSection(&lock);
        if (failure.empty())
            failure = why;
        LeaveCriticalSection(&lock);
        shutdown(relayEnd, SD_BOTH);
    }

    std::string failureText() {
        EnterCriticalSection(&lock);
        std::string why = failure;
        LeaveCriticalSection(&lock);
        return why;
    }

    // What came on the line, to the loop: false when the loop's end is gone.
    bool forward(const char *bytes, DWORD size) {
        for (DWORD at = 0; at < size;) {
            const int sent = send(relayEnd, bytes + at, static_cast<int>(size - at), 0);
            if (sent > 0) {
                at += static_cast<DWORD>(sent);
            } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
                WSAPOLLFD writable{relayEnd, POLLWRNORM, 0};
                WSAPoll(&writable, 1, static_cast<INT>(kReadWait));
            } else {
                return false;
            }
            if (stopping)
                return false;
        }
        return true;
    }

    // What the loop wrote, to the line: false when the loop's end is gone or
    // the port failed.
    bool transmit() {
        char bytes[512];
        for (;;) {
            const int got = recv(relayEnd, bytes, sizeof bytes, 0);
            if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
                return true;
            if (got <= 0)
                return false;
            for (DWORD at = 0; at < static_cast<DWORD>(got);) {
                DWORD written = 0;
                if (!WriteFile(port, bytes + at, static_cast<DWORD>(got) - at, &written, nullptr)) {
                    fail(systemWords(GetLastError()));
                    return false;
                }
                at += written;
            }
        }
    }

    // One thread both ways: a port opened for plain (not overlapped) calls
    // takes one call at a time, and each read returns within kReadWait.
    void relay() {
        char bytes[512];
        while (!stopping) {
            DWORD got = 0;
            if (!ReadFile(port, bytes, sizeof bytes, &got, nullptr)) {
                fail(systemWords(GetLastError()));
                return;
            }
            if (got == 0) {
                // Nothing came: a port that went away says so here.
                DWORD errors = 0;
                if (!ClearCommError(port, &errors, nullptr)) {
                    fail(systemWords(GetLastError()));
                    return;
                }
            }
            if (!forward(bytes, got) || !transmit())
                return;
        }
    }

    static DWORD WINAPI run(void *self) {
        static_cast<Device *>(self)->relay();
        return 0;
    }
};

SerialLine::SerialLine() : device_(std::make_unique<Device>()) {}

SerialLine::~SerialLine() {
    close();
}

bool SerialLine::open(const rack::LinkSpec &settings, std::string &error) {
    close();
    Device &device = *device_;
    // COMn by the device namespace's name, which every port has.
    const std::string name = rack::serialDeviceName(settings.device);
    device.port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (device.port == INVALID_HANDLE_VALUE) {
        error = systemWords(GetLastError());
        return false;
    }
    if (!setLine(device.port, settings)) {
        error = systemWords(GetLastError());
        close();
        return false;
    }
    SOCKET ends[2];
    if (!socketPair(ends, error)) {
        close();
        return false;
    }
    device.loopEnd = ends[0];
    device.relayEnd = ends[1];
    for (SOCKET end : ends) {
        u_long nonBlocking = 1;
        ioctlsocket(end, FIONBIO, &nonBlocking);
        SetHandleInformation(reinterpret_cast<HANDLE>(end), HANDLE_FLAG_INHERIT, 0);
    }
    device.failure.clear();
    device.stopping = false;
    device.thread = CreateThread(nullptr, 0, Device::run, &device, 0, nullptr);
    if (!device.thread) {
        error = systemWords(GetLastError());
        close();
        return false;
    }
    return true;
}

void SerialLine::close() {
    Device &device = *device_;
    // The relay sees the stop when its read returns, within kReadWait.
    device.stopping = true;
    if (device.thread) {
        WaitForSingleObject(device.thread, INFINITE);
        CloseHandle(device.thread);
        device.thread = nullptr;
    }
    for (SOCKET *end : {&device.loopEnd, &device.relayEnd}) {
        if (*end != INVALID_SOCKET)
            closesocket(*end);
        *end = INVALID_SOCKET;
    }
    if (device.port != INVALID_HANDLE_VALUE)
        CloseHandle(device.port);
    device.port = INVALID_HANDLE_VALUE;
}

bool SerialLine::isOpen() const {
    return device_->loopEnd != INVALID_SOCKET;
}

Pollable SerialLine::pollable() const {
    return device_->loopEnd;
}

namespace {

// A line has no peer to reset it: an end of the relay is the port's, with
// its words when it failed.
Transfer ofTheLine(Transfer transfer, const std::string &failure) {
    if (transfer.outcome == Transfer::Ended || transfer.outcome == Transfer::Reset ||
        transfer.outcome == Transfer::Failed) {
        if (!failure.empty()) {
            transfer.outcome = Transfer::Failed;
            transfer.error = failure;
        } else if (transfer.outcome == Transfer::Reset) {
            transfer.outcome = Transfer::Ended;
        }
    }
    return transfer;
}

} // namespace

Transfer SerialLine::read(uint8_t *bytes, size_t size) {
    const Transfer got = receiveSome(device_->loopEnd, bytes, size);
    return ofTheLine(got, got.outcome == Transfer::Moved ? std::string() : device_->failureText());
}

Transfer SerialLine::write(const uint8_t *bytes, size_t size) {
    const Transfer written = sendSome(device_->loopEnd, bytes, size);
    return ofTheLine(written,
                     written.outcome == Transfer::Moved || written.outcome == Transfer::WouldBlock
                         ? std::string()
                         : device_->failureText());
}

} // namespace rack_tool
