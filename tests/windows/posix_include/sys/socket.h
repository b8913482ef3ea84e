// <sys/socket.h> for the Linux link tests built for Windows: Winsock behind
// the POSIX calls they make.
#pragma once

#include "posix_socket_shim.h"
