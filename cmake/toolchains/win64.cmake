# 64-bit Windows (10 and 11): Debian's mingw-w64 with posix threads (std::thread and std::mutex on
# winpthreads), against the libraries scripts/win64-deps cross-builds from Debian's sources into
# build/win64/prefix. make package ARCH=win64, make test ARCH=win64
#
# The libraries are DLLs, deployed beside the program with the compiler's own (libstdc++-6,
# libgcc_s_seh-1, libwinpthread-1), which win64-deps copies into the prefix's bin/ too: Qt's DLLs
# are linked with them, and one C++ runtime for all is what lets an exception or a std::string
# cross from one DLL to another. Nothing else is needed that Windows does not have.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TAVRINO_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVRINO_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRINO_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRINO_TRIPLET}-windres)

cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE _tavrino_toolchains)
cmake_path(GET _tavrino_toolchains PARENT_PATH _tavrino_cmake)
cmake_path(GET _tavrino_cmake PARENT_PATH TAVRINO_SOURCE_DIR)
set(TAVRINO_WIN64_PREFIX "${TAVRINO_SOURCE_DIR}/build/win64/prefix" CACHE PATH
    "The cross-built libraries (scripts/win64-deps makes them); another clone's may be given")
# The compiler checks' projects read this file again, and see the prefix given to the build.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRINO_WIN64_PREFIX)

# Libraries, headers and CMake packages only from the prefix (and the compiler's own); programs
# from the build machine, Qt's host tools among them: moc, uic and rcc are Debian's Qt 6 of the
# same version (qt6-base-dev-tools).
set(CMAKE_FIND_ROOT_PATH ${TAVRINO_WIN64_PREFIX})
set(CMAKE_PREFIX_PATH ${TAVRINO_WIN64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# The build machine's pkg-config, reading the prefix's .pc files alone (mingw-w64-tools' wrapper
# would read the compiler's folder, where Debian's mingw zlib is).
set(PKG_CONFIG_EXECUTABLE pkg-config)
set(ENV{PKG_CONFIG_LIBDIR} ${TAVRINO_WIN64_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# What the build runs (the tests, and gtest's listing of their cases) runs under Wine, with the
# prefix's DLLs on its path, in a Wine prefix of the build folder's own (its wine/, made once and
# headless by scripts/wine-run) unless WINEPREFIX names another: a test that maps COM1 in the
# registry then touches no other build's, nor the user's ~/.wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRINO_SOURCE_DIR}/scripts/wine-run ${TAVRINO_WIN64_PREFIX}/bin)
