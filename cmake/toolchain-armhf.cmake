# SPDX-License-Identifier: MIT
# Cross build for the device: 32-bit little-endian ARM, hard-float ABI.
# The target's libraries come from Debian's armhf packages (libxml2-dev:armhf,
# libgtest-dev:armhf); test programs run under qemu user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# Libraries and packages of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_PREFIX_PATH /usr/lib/arm-linux-gnueabihf/cmake)

# pkg-config would otherwise hand out the host's libxml2.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

# No -L: the programs find the armhf C library and loader that Debian installs
# in /usr/lib/arm-linux-gnueabihf and /lib/ld-linux-armhf.so.3. Pointing qemu
# at the cross toolchain's copy instead crashes every forked child, because
# that loader and the armhf C library differ.
find_program(TASKROVER_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TASKROVER_QEMU_ARM})

# GCC notes on every std::vector of small records that their parameter
# passing changed in GCC 7.1: true, and of no concern to code built by one
# compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
