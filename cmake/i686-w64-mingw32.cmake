# Cross-build for 32-bit Windows with MinGW-w64; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The -posix compilers carry std::thread and std::mutex, which GoogleTest needs.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# The MinGW system, and the libraries scripts/build-mingw-libs.sh builds for the reader's methods.
if(DEFINED ENV{QUILLON_MINGW_PREFIX})
  set(QUILLON_MINGW_PREFIX $ENV{QUILLON_MINGW_PREFIX})
else()
  set(QUILLON_MINGW_PREFIX $ENV{HOME}/.cache/quillon/mingw-i686)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${QUILLON_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages (find_package) are looked for in the MinGW root and in CMAKE_PREFIX_PATH as given, so a
# consumer finds an installed Windows tree with -DCMAKE_PREFIX_PATH=DIR, not only with Quillon_DIR.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
