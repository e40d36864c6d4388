# 32-bit ARMv7 with a hardware FPU: a Raspberry Pi 2 or later with a 32-bit OS (not a Pi 1 or
# Zero, which are ARMv6). make package ARCH=armhf
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAVRINO_TRIPLET arm-linux-gnueabihf)
set(TAVRINO_DEBIAN_ARCH armhf)
set(TAVRINO_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
