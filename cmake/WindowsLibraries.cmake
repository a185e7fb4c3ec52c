# The libraries of the Windows build, from the prefix scripts/windows/deps.sh
# fills (AUTOUNPACK_WINDOWS_DEPS, set by the toolchain file), under the target
# names the Linux build gets from pkg-config and CMake's own modules:
#   PkgConfig::LIBARCHIVE PkgConfig::LHASA PkgConfig::MSPACK PkgConfig::ISAL
#   ZLIB::ZLIB Threads::Threads GTest::gtest GTest::gtest_main GTest::gmock
# so a target links the same names on both platforms. All are static.
if(NOT AUTOUNPACK_WINDOWS_DEPS OR NOT EXISTS ${AUTOUNPACK_WINDOWS_DEPS}/stamps)
  message(FATAL_ERROR "No Windows libraries in '${AUTOUNPACK_WINDOWS_DEPS}': "
                      "run scripts/windows/deps.sh first (or scripts/windows.sh)")
endif()

# Static archives before import libraries: nothing needs a DLL beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# One IMPORTED INTERFACE target from a library file and its headers. Also
# sets <prefix>_INCLUDE_DIRS and <prefix>_STATIC_LIBRARIES, the variables
# pkg_check_modules sets on Linux and the build reads.
function(autounpack_windows_library prefix library header)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "HEADER_SUFFIX" "DEPENDS;DEFINES")
  find_library(${prefix}_LIBRARY NAMES ${library} REQUIRED NO_DEFAULT_PATH
               PATHS ${AUTOUNPACK_WINDOWS_DEPS}/lib)
  find_path(${prefix}_INCLUDE_DIR ${header} REQUIRED NO_DEFAULT_PATH
            PATHS ${AUTOUNPACK_WINDOWS_DEPS}/include PATH_SUFFIXES ${arg_HEADER_SUFFIX})
  add_library(PkgConfig::${prefix} INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${prefix} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${${prefix}_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${${prefix}_LIBRARY};${arg_DEPENDS}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}")
  set(${prefix}_FOUND TRUE PARENT_SCOPE)
  set(${prefix}_INCLUDE_DIRS ${${prefix}_INCLUDE_DIR} PARENT_SCOPE)
  set(${prefix}_STATIC_LIBRARIES ${library} ${arg_DEPENDS} PARENT_SCOPE)
endfunction()

find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# Its headers declare everything dllimport unless told the library is static.
add_compile_definitions(LIBARCHIVE_STATIC)
autounpack_windows_library(LIBARCHIVE archive archive.h DEPENDS z DEFINES LIBARCHIVE_STATIC)
autounpack_windows_library(LHASA lhasa lhasa.h HEADER_SUFFIX liblhasa-1.0)
# Built with a 64-bit off_t, which its interface passes: callers must agree.
autounpack_windows_library(MSPACK mspack mspack.h DEFINES _FILE_OFFSET_BITS=64)
autounpack_windows_library(ISAL isal isa-l/igzip_lib.h)

# The Debian source version of each library, as deps.sh recorded it.
foreach(library libarchive lhasa libmspack libisal googletest)
  file(STRINGS ${AUTOUNPACK_WINDOWS_DEPS}/stamps/${library} stamp LIMIT_COUNT 1)
  string(REGEX REPLACE " .*" "" AUTOUNPACK_WINDOWS_${library}_VERSION "${stamp}")
endforeach()

if(AUTOUNPACK_TESTS)
  find_package(GTest CONFIG REQUIRED)
  include(GoogleTest)
  enable_testing()
endif()
