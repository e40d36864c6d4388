# Cross-building in the root scripts/cross-root makes: Debian's cross compilers, the target's
# libraries where multiarch puts them (found through the compiler's library architecture), the
# target's pkg-config, and qemu-user to run what the build runs (the tests, to list their cases).
# Included by a file per architecture that sets TAVRINO_TRIPLET, TAVRINO_DEBIAN_ARCH, TAVRINO_QEMU
# and CMAKE_SYSTEM_PROCESSOR. Qt's host tools (moc, uic, rcc) are the build machine's own
# (qt6-base-dev-tools), which Debian's Qt 6 finds by itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TAVRINO_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAVRINO_TRIPLET}-g++)
set(PKG_CONFIG_EXECUTABLE ${TAVRINO_TRIPLET}-pkg-config)
set(CMAKE_CROSSCOMPILING_EMULATOR /opt/qemu/usr/bin/${TAVRINO_QEMU})
