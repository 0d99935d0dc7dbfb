# Cross-compiling for 64-bit Windows from Debian with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix and libz-mingw-w64-dev). The "-posix" compilers are the ones
# with std::thread, std::mutex and std::condition_variable, which the library uses.
#
#   cmake -S . -B build/windows/qor -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQOR_WINDOWS_PREFIX=<prefix with jsoncpp, GoogleTest, asio and nlohmann json>
#
# scripts/test-windows.sh prepares that prefix in the build tree and builds with this file.
# Executables built here run on Linux through Wine: CMake uses it to run the tests (and to
# list the GoogleTest cases) when Debian's wine64 is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QOR_MINGW_TRIPLE}-windres)

# The prefix of the dependencies built for Windows; try_compile projects need it too.
set(QOR_WINDOWS_PREFIX "${QOR_WINDOWS_PREFIX}" CACHE PATH
  "Prefix holding the libraries and headers built or gathered for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QOR_WINDOWS_PREFIX)

# Look for libraries, headers and packages only in the MinGW-w64 tree and that prefix, never in
# the Linux system's /usr: its headers and libraries are for another system. Programs (the
# tools run at build time) come from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/${QOR_MINGW_TRIPLE})
if(QOR_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${QOR_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QOR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QOR_WINE}")
endif()
