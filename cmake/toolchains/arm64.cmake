# 64-bit ARM: a Raspberry Pi 3, 4, 5 or Zero 2 W with a 64-bit OS. make package ARCH=arm64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVRINO_TRIPLET aarch64-linux-gnu)
set(TAVRINO_DEBIAN_ARCH arm64)
set(TAVRINO_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
