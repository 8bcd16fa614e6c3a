# Cross-building for 64-bit Windows with Debian's mingw-w64 compilers, in
# their posix-thread variant (std::thread and friends work as on Linux).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQVX_WINDOWS_DEPS=/path/to/prefix
#
# QVX_WINDOWS_DEPS is the prefix that scripts/windows-deps installs the
# cross-built libraries into (zlib, libpng, libzip, pugixml, libdeflate) and
# where it links the header-only ones (nlohmann-json, stb).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QVX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QVX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QVX_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QVX_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT QVX_WINDOWS_DEPS AND DEFINED ENV{QVX_WINDOWS_DEPS})
  set(QVX_WINDOWS_DEPS $ENV{QVX_WINDOWS_DEPS})
endif()
# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QVX_WINDOWS_DEPS)

# Libraries and headers come only from the cross toolchain and the prefix,
# never from the Linux system; programs (windres, pkg-config) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QVX_MINGW_TRIPLE})
if(QVX_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QVX_WINDOWS_DEPS})
  set(CMAKE_PREFIX_PATH ${QVX_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine when the build needs to run one.
find_program(QVX_WINE wine)
if(QVX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QVX_WINE})
endif()
