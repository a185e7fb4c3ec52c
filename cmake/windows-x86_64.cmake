# Cross-building for 64-bit Windows with MinGW-w64; the tests run under Wine.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86_64.cmake
# scripts/windows.sh does that, after scripts/windows/deps.sh has built the
# libraries into the dependency prefix (build-windows/deps, or
# AUTOUNPACK_WINDOWS_DEPS when set).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
# By name: the default alternative is the win32 thread model, whose GCC 12
# has no std::thread, std::mutex or std::condition_variable.
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# The prefix comes from the cache, else the environment, else its default;
# passed on to try_compile projects, which read this file again.
if(NOT AUTOUNPACK_WINDOWS_DEPS)
  if(DEFINED ENV{AUTOUNPACK_WINDOWS_DEPS} AND NOT "$ENV{AUTOUNPACK_WINDOWS_DEPS}" STREQUAL "")
    set(AUTOUNPACK_WINDOWS_DEPS $ENV{AUTOUNPACK_WINDOWS_DEPS})
  else()
    get_filename_component(AUTOUNPACK_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps
                           ABSOLUTE)
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AUTOUNPACK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${AUTOUNPACK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program carries its own C and C++ runtime and thread library: nothing
# has to lie beside it, under Wine or on a user's machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
