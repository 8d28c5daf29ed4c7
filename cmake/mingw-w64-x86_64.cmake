# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX threads variant) and runs
# the built programs under Wine. Libraries come from MinGW's own tree and from the prefix that
# scripts/setup-windows fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

if(NOT ZORV_WINDOWS_PREFIX)
  if(DEFINED ENV{ZORV_WINDOWS_PREFIX})
    set(ZORV_WINDOWS_PREFIX "$ENV{ZORV_WINDOWS_PREFIX}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(ZORV_WINDOWS_PREFIX "$ENV{XDG_CACHE_HOME}/zorv-launcher/windows")
  else()
    set(ZORV_WINDOWS_PREFIX "$ENV{HOME}/.cache/zorv-launcher/windows")
  endif()
endif()
set(ZORV_WINDOWS_PREFIX "${ZORV_WINDOWS_PREFIX}" CACHE PATH "Prefix with the Windows builds of the libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORV_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${ZORV_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One Wine process per program, in a Wine prefix of this build folder's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ${CMAKE_BINARY_DIR}/wine)
