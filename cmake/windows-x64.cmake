# Cross-compiles Rigbay for 64-bit Windows with Debian's MinGW-w64 compilers, against the Qt, ICU
# and nlohmann headers that scripts/windows_deps builds. RIGBAY_WINDOWS_DEPS names that prefix
# (a cache setting, or the environment variable of the same name). Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT RIGBAY_WINDOWS_DEPS AND DEFINED ENV{RIGBAY_WINDOWS_DEPS})
  set(RIGBAY_WINDOWS_DEPS "$ENV{RIGBAY_WINDOWS_DEPS}")
endif()
set(RIGBAY_WINDOWS_DEPS "${RIGBAY_WINDOWS_DEPS}" CACHE PATH "Prefix of the Windows dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RIGBAY_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${RIGBAY_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's tools (moc) come from the build machine's own Qt of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_run)
