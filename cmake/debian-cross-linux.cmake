# Cross-compiling for another Linux architecture with Debian's cross
# toolchain for TRELVIK_CROSS_TRIPLET, against the libraries of Debian's
# packages for that architecture installed beside this machine's own
# (multiarch: /usr/lib/<triplet>, /usr/include/<triplet>). The programs run
# under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TRELVIK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TRELVIK_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TRELVIK_CROSS_TRIPLET})

# Libraries, headers and packages are the target's; programs (tmux, llvm-rc,
# python3) are this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${TRELVIK_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static emulator: a program run through it may be given LD_PRELOAD for
# the target, which a dynamically linked emulator would try to load itself.
# Its library root is this machine's own: the target's loader and C library
# are the multiarch libc6 package's, as for a program the kernel hands to
# qemu through binfmt_misc. The toolchain's root (-L /usr/<triplet>) would
# pair its older loader with the newer C library its cache names, and a
# forked child would crash.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${TRELVIK_QEMU}-static)
