# cmake -DROOT=<folder> [-DSKIP=<folder>] -P CheckNoClimbingIncludes.cmake
#
# Fails when a C++ file under ROOT includes a path with a ".." in it (#include "../Components/KTButton.h"),
# naming each file and the path. A quoted include is looked for next to the including file before the
# include roots, so a climbing path reaches any header of the source tree and walks past the layers that the
# include roots keep (cmake/QuillonLibrary.cmake). Folders named build*, hidden folders and SKIP (the build
# folder, wherever it is) are not looked at.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "CheckNoClimbingIncludes: ROOT is no folder: '${ROOT}'")
endif()
get_filename_component(_root "${ROOT}" REALPATH)
set(_skip "")
if(SKIP)
  get_filename_component(_skip "${SKIP}" REALPATH)
endif()

# The top level first, so that a build folder inside the checkout is never walked.
file(GLOB _entries LIST_DIRECTORIES true "${_root}/*")
set(_files "")
foreach(_entry IN LISTS _entries)
  get_filename_component(_name "${_entry}" NAME)
  get_filename_component(_real "${_entry}" REALPATH)
  if(_name MATCHES "^(build|\\.)" OR (_skip AND _real STREQUAL _skip))
    continue()
  endif()
  if(IS_DIRECTORY "${_entry}")
    file(GLOB_RECURSE _found "${_entry}/*.h" "${_entry}/*.hpp" "${_entry}/*.cpp")
    list(APPEND _files ${_found})
  elseif(_name MATCHES "\\.(h|hpp|cpp)$")
    list(APPEND _files "${_entry}")
  endif()
endforeach()
if(NOT _files)
  message(FATAL_ERROR "CheckNoClimbingIncludes: no C++ files under ${_root}")
endif()

set(_found_lines "")
list(LENGTH _files _checked)
foreach(_file IN LISTS _files)
  file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" _path "${_line}")
    if(_path MATCHES "(^|/)\\.\\.(/|$)")
      file(RELATIVE_PATH _shown "${_root}" "${_file}")
      string(APPEND _found_lines "  ${_shown}: ${_path}\n")
    endif()
  endforeach()
endforeach()
if(_found_lines)
  message(FATAL_ERROR "These files include a path that climbs out of their folder; include it from its "
                      "layer's root instead (\"Components/KTButton.h\"):\n${_found_lines}")
endif()
message(STATUS "${_checked} files include no path with \"..\" in it.")
