# cmake -DFOLDER=<a test run's temporary folder> -P CheckTemporaryFolder.cmake
# Fails when the run's tests left anything in FOLDER, naming each thing and what is in it. The folder goes
# either way, so that failed runs do not pile up.
if(NOT FOLDER)
  message(FATAL_ERROR "CheckTemporaryFolder: no FOLDER given")
endif()
if(NOT IS_DIRECTORY "${FOLDER}")
  message(FATAL_ERROR "The tests' temporary folder ${FOLDER} is gone: TemporaryFolder.Make did not make it, "
                      "or a test removed it")
endif()

file(GLOB _left LIST_DIRECTORIES true RELATIVE "${FOLDER}" "${FOLDER}/*" "${FOLDER}/.*")
list(SORT _left)
if(NOT _left)
  file(REMOVE_RECURSE "${FOLDER}")
  message(STATUS "The tests left nothing in their temporary folder.")
  return()
endif()

set(_report "")
foreach(_entry IN LISTS _left)
  string(APPEND _report "  ${_entry}\n")
  if(IS_DIRECTORY "${FOLDER}/${_entry}")
    file(GLOB_RECURSE _inside LIST_DIRECTORIES false RELATIVE "${FOLDER}/${_entry}" "${FOLDER}/${_entry}/*")
    list(SORT _inside)
    list(LENGTH _inside _inside_count)
    list(SUBLIST _inside 0 8 _shown)
    foreach(_file IN LISTS _shown)
      string(APPEND _report "      ${_file}\n")
    endforeach()
    if(_inside_count GREATER 8)
      math(EXPR _more "${_inside_count} - 8")
      string(APPEND _report "      … and ${_more} more files\n")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${FOLDER}")
message(FATAL_ERROR
  "The tests of this run left these behind in their temporary folder ${FOLDER} (removed now):\n"
  "${_report}"
  "A test that makes a folder there must remove it also when it fails, when its child is killed, and in "
  "a test process it starts again (death tests): tests/support/TestMain.cpp shows how.")
