# Layering by include roots.
#
# There is no global include path. Each target declares the folders it may
# include from, and gets an include root in the build tree that holds links to
# just those folders (or single headers): a file of vxsdk/ that writes
# #include "wirecore/packet.h" does not compile, because the vxsdk root has no
# wirecore/ in it. The exported C headers of include/ and platform/, the bottom
# layer, are visible to every target that declares anything.
#
#   vx_sees(<target> PRIVATE|PUBLIC|INTERFACE <folder or header>...)
#
# Paths are relative to the source root ("wirecore", "vxsdk/codec",
# "sim/vxsim.h"). PUBLIC and INTERFACE roots reach the target's users in the
# build tree only; installed users see the exported headers alone.

set(VX_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

function(vx_sees target scope)
  if(NOT scope MATCHES "^(PRIVATE|PUBLIC|INTERFACE)$")
    message(FATAL_ERROR "vx_sees(${target} ${scope} ...): the scope is PRIVATE, PUBLIC or INTERFACE")
  endif()
  string(TOLOWER ${scope} kind)
  set(root ${VX_INCLUDE_ROOTS}/${target}/${kind})
  # A root is rebuilt from its declarations at every configure, so a link that
  # is no longer declared does not linger in an old build folder.
  get_property(seen GLOBAL PROPERTY VX_ROOTS_MADE)
  if(NOT root IN_LIST seen)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform ${root}/platform SYMBOLIC)
    set_property(GLOBAL APPEND PROPERTY VX_ROOTS_MADE ${root})
    target_include_directories(${target} ${scope}
      $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<BUILD_INTERFACE:${root}>)
  endif()
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${path})
      message(FATAL_ERROR "vx_sees(${target}): ${path} is not in the source tree")
    endif()
    # Already visible (platform/..., or inside a folder linked before): a link
    # made through another link would land in the source tree.
    get_filename_component(seen_as ${root}/${path} REALPATH)
    get_filename_component(source ${CMAKE_SOURCE_DIR}/${path} REALPATH)
    if(seen_as STREQUAL source)
      continue()
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
endfunction()

# Adds every subfolder of `folder` that has a CMakeLists.txt. A subfolder
# without one is either a grouping folder (its own subfolders are added the
# same way) or a mistake that stops the configuration: nothing is skipped
# without a word. Folders named in `exclude` are data, not code.
function(vx_add_subfolders folder)
  cmake_parse_arguments(arg "" "" "EXCLUDE" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true ${folder}/*)
  foreach(child IN LISTS children)
    get_filename_component(name ${child} NAME)
    if(NOT IS_DIRECTORY ${child} OR name IN_LIST arg_EXCLUDE)
      continue()
    endif()
    if(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    else()
      file(GLOB grandchildren LIST_DIRECTORIES true ${child}/*)
      set(has_folders FALSE)
      foreach(g IN LISTS grandchildren)
        if(IS_DIRECTORY ${g})
          set(has_folders TRUE)
        endif()
      endforeach()
      if(NOT has_folders)
        file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${child})
        message(FATAL_ERROR "${shown} has no CMakeLists.txt; add one (or remove the folder)")
      endif()
      vx_add_subfolders(${child} EXCLUDE ${arg_EXCLUDE})
    endif()
  endforeach()
endfunction()
