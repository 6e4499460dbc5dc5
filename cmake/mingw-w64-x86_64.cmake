# Cross-compiling for Windows x64 with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix thread model of the compiler provides std::thread and std::mutex.
# Every program and library links the compiler's runtime (libgcc, libstdc++,
# winpthread) statically, so the files need no DLL beyond Windows' own and
# ostrel.dll. Tests built here run under Wine (the cross-compiling emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VONDRIK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VONDRIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VONDRIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VONDRIK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VONDRIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs (and GoogleTest's discovery of their tests) run under Wine,
# which finds ostrel.dll in the build directory through WINEPATH.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VONDRIK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(VONDRIK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPATH=Z:${CMAKE_BINARY_DIR} ${VONDRIK_WINE})
  endif()
endif()

# There is no GoogleTest package for mingw: the cross build compiles Debian's
# sources (package googletest) along with the project.
set(CMAKE_PROJECT_Vondrik_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-googletest.cmake)
