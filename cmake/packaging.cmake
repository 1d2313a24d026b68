# Installing the SDK like a C library: shared libraries with a versioned
# SONAME that export only the names of their linker version script, the
# exported C headers under include/vxsdk/, a pkg-config file "vxsdk.pc" and a
# CMake package (find_package(vxsdk) gives vxsdk::vxsdk, vxsdk::wirecore,
# vxsdk::comms and vxsdk::vxplatform).
include(CMakePackageConfigHelpers)

set(VX_PACKAGE_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vxsdk)
set(VX_PACKAGE_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vxsdk)

# A shared library of the package. `map` is its version script: the exported
# names it lists are global, everything else (C++ internals, the pieces of the
# standard library linked into it) stays local.
function(vx_shared_library target map)
  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${map})
  if(WIN32)
    # A DLL keeps its described name ("comms.dll", not "libcomms.dll") and
    # exports what its sources mark dllexport (or what its .def file lists).
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  else()
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      INSTALL_RPATH "$ORIGIN" LINK_DEPENDS ${map})
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  endif()
  set_property(GLOBAL APPEND PROPERTY VX_PACKAGE_LIBRARIES ${target})
endfunction()

# A program installed with the package; it finds the libraries by the run
# path from the folder of programs to the folder of libraries. (Every other
# program of the build folder has "$ORIGIN/../lib", and the libraries "$ORIGIN".)
function(vx_installed_program target)
  file(RELATIVE_PATH up ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  set(paths "$ORIGIN/../lib" "$ORIGIN/${up}")
  list(REMOVE_DUPLICATES paths)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${paths}")
  set_property(GLOBAL APPEND PROPERTY VX_PACKAGE_PROGRAMS ${target})
endfunction()

function(vx_install_package)
  get_property(libraries GLOBAL PROPERTY VX_PACKAGE_LIBRARIES)
  get_property(programs GLOBAL PROPERTY VX_PACKAGE_PROGRAMS)
  install(TARGETS ${libraries} EXPORT vxsdkTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${VX_PACKAGE_INCLUDEDIR})
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  file(GLOB headers ${CMAKE_SOURCE_DIR}/include/*.h)
  install(FILES ${headers} DESTINATION ${VX_PACKAGE_INCLUDEDIR})

  install(EXPORT vxsdkTargets NAMESPACE vxsdk:: DESTINATION ${VX_PACKAGE_CMAKEDIR})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/vxsdkConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/vxsdkConfig.cmake INSTALL_DESTINATION ${VX_PACKAGE_CMAKEDIR})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/vxsdkConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/vxsdkConfig.cmake ${CMAKE_BINARY_DIR}/package/vxsdkConfigVersion.cmake
          DESTINATION ${VX_PACKAGE_CMAKEDIR})

  # The pkg-config file finds its prefix from where it lies, so an installed
  # tree can be moved (or installed with --prefix) and still be right.
  file(RELATIVE_PATH VX_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/vxsdk.pc.in ${CMAKE_BINARY_DIR}/package/vxsdk.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/vxsdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
