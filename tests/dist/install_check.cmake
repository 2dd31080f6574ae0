# Installs the build tree into a fresh staging folder and compares what lands there with the
# expected file list; the programs must be executable.
#   cmake -DBUILD=dir -DSTAGE=dir -DEXPECTED="a|b|..." -DPROGRAMS="bin/x|..." -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

file(GLOB_RECURSE installed RELATIVE ${STAGE} LIST_DIRECTORIES false ${STAGE}/*)
string(REPLACE "|" ";" expected "${EXPECTED}")
string(REPLACE "|" ";" programs "${PROGRAMS}")
# The entries of list `from` that list `other` lacks.
function(entries_not_in out from other)
  set(lacking)
  foreach(entry IN LISTS ${from})
    if(NOT entry IN_LIST ${other})
      list(APPEND lacking ${entry})
    endif()
  endforeach()
  set(${out} ${lacking} PARENT_SCOPE)
endfunction()
entries_not_in(missing expected installed)
entries_not_in(extra installed expected)
if(missing OR extra)
  message(FATAL_ERROR "installed files differ\n  missing: ${missing}\n  not expected: ${extra}")
endif()

foreach(program IN LISTS programs)
  execute_process(COMMAND test -x ${STAGE}/${program} RESULT_VARIABLE not_executable)
  if(not_executable)
    message(FATAL_ERROR "${program} is not executable")
  endif()
endforeach()
list(LENGTH installed count)
message("${count} files installed as expected")
