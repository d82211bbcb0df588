# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads,
# for std::thread). Programs built here run under Wine when CMake or CTest
# needs to run them (test discovery, the tests themselves).
#
# The prefixes of the cross-built dependencies go in CMAKE_PREFIX_PATH (or
# LABELS_CROSS_PREFIX, a list); nothing is ever taken from /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${_mingw}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${_mingw}-objdump CACHE FILEPATH "")

if(DEFINED ENV{LABELS_CROSS_PREFIX} AND NOT LABELS_CROSS_PREFIX)
  set(LABELS_CROSS_PREFIX "$ENV{LABELS_CROSS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${LABELS_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs link the compiler's runtime (libstdc++, libgcc, winpthread) in, so
# a console program depends on system DLLs only; Qt's DLLs bring their own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(_wine NAMES wine wine64)
if(_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_wine})
endif()
