# The Windows build (cmake/mingw-w64.cmake as toolchain): what the Linux build
# takes from Debian's packages comes here from sources that Debian ships or
# that scripts/run.sh fetches from Debian, compiled with the cross compiler.

# LZO1X: the real liblzo2, from Debian's source package (VX_LZO_SOURCE is its
# unpacked folder, see scripts/run.sh). Its C files compile as they stand.
set(VX_LZO_SOURCE "" CACHE PATH "Unpacked liblzo2 source (the Windows build compiles it)")
if(NOT EXISTS ${VX_LZO_SOURCE}/include/lzo/lzo1x.h)
  message(FATAL_ERROR "VX_LZO_SOURCE (${VX_LZO_SOURCE}) is not an unpacked liblzo2 source; "
                      "scripts/run.sh windows fetches it")
endif()
file(GLOB lzo_sources ${VX_LZO_SOURCE}/src/*.c)
add_library(vxlzo2 STATIC ${lzo_sources})
target_include_directories(vxlzo2 SYSTEM PUBLIC ${VX_LZO_SOURCE}/include ${VX_LZO_SOURCE}/include/lzo)
target_include_directories(vxlzo2 PRIVATE ${VX_LZO_SOURCE})
target_compile_options(vxlzo2 PRIVATE -w)
add_library(PkgConfig::LZO2 ALIAS vxlzo2)

# GoogleTest from the source Debian installs under /usr/src.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Programs run under Wine, in a prefix of this build folder (created on first
# use by the wrapper). Test discovery runs them too, so it gets time for a
# Wine start.
configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# Every source sees the same Windows headers: Windows 10 interfaces, no min/max
# macros, and the C library's thread-safe time functions (localtime_r).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
                        _POSIX_THREAD_SAFE_FUNCTIONS)

# Win32 libraries every part may use through the platform layer.
set(VX_WIN32_LIBS ws2_32 ole32 oleaut32 uuid user32 advapi32)

# Header-only libraries from Debian's /usr/include, seen through a folder of
# their own (never /usr/include itself, whose C headers are Linux's).
set(vx_header_only ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${vx_header_only})
foreach(folder nlohmann CLI)
  if(NOT EXISTS ${vx_header_only}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${vx_header_only}/${folder} SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM ${vx_header_only})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
