# quillon_library(<target> STATIC|SHARED|MODULE SOURCES <file>...)
#
# Makes a target from the explicit list of its folder's files (paths relative to the folder's CMakeLists.txt)
# and gives it an include root of its own: a folder in the build tree holding a link to each listed header
# under its project path, as build/include/<target>/Services/Models/ConvertedInfo.h. That folder is the
# target's PUBLIC include directory, so a file reaches the headers of its own target and of the targets it
# links, and nothing else: an include that climbs to a layer above finds no file. The source root is never an
# include directory.
function(quillon_library target kind)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "quillon_library(${target}): no SOURCES")
  endif()
  file(RELATIVE_PATH _folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(_root "${CMAKE_BINARY_DIR}/include/${target}")
  # Made afresh at each configure, so a header taken off the list is gone from the root too.
  file(REMOVE_RECURSE "${_root}")
  set(_files "")
  foreach(_source IN LISTS ARG_SOURCES)
    set(_path "${CMAKE_CURRENT_SOURCE_DIR}/${_source}")
    if(NOT EXISTS "${_path}")
      message(FATAL_ERROR "quillon_library(${target}): ${_folder}/${_source} does not exist")
    endif()
    list(APPEND _files "${_path}")
    if(_source MATCHES "\\.h$")
      set(_link "${_root}/${_folder}/${_source}")
      get_filename_component(_link_folder "${_link}" DIRECTORY)
      file(MAKE_DIRECTORY "${_link_folder}")
      file(CREATE_LINK "${_path}" "${_link}" SYMBOLIC)
    endif()
  endforeach()
  # Adding or removing a file of the folder is an edit of this list, which re-runs the configure step.
  add_library(${target} ${kind} ${_files})
  if(kind STREQUAL "MODULE")
    target_include_directories(${target} PRIVATE "${_root}")
  else()
    target_include_directories(${target} PUBLIC "${_root}")
  endif()
  set_property(TARGET ${target} PROPERTY QUILLON_INCLUDE_ROOT "${_root}")
endfunction()
