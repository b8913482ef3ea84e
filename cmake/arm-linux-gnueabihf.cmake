# 32-bit ARM Linux, hard-float ABI (Debian armhf), run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TRELVIK_CROSS_TRIPLET arm-linux-gnueabihf)
set(TRELVIK_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)
