# Every example experiment run on the simulator by the Linux build's lab_figures and by this
# build's under the emulator, each run in a fresh folder of its own; the second holds its
# figures against the first's (lab_figures --against) and says how far apart they are.
# Skipped, saying why, when the Linux build's program is not there.
# -D LINUX_PROGRAM= PROGRAM= EMULATOR= EXAMPLES= WORK=
if(NOT EXISTS ${LINUX_PROGRAM})
  message("skipped: no Linux build's ${LINUX_PROGRAM} (build the release preset first)")
  return()
endif()
file(GLOB examples ${EXAMPLES}/*.ini)
if(NOT examples)
  message(FATAL_ERROR "no example experiments in ${EXAMPLES}")
endif()
file(REMOVE_RECURSE ${WORK})
set(failed "")
foreach(example IN LISTS examples)
  get_filename_component(name ${example} NAME_WE)
  file(MAKE_DIRECTORY ${WORK}/${name}/linux ${WORK}/${name}/windows)
  execute_process(COMMAND ${LINUX_PROGRAM} ${example} ${WORK}/${name}/linux
    OUTPUT_FILE ${WORK}/${name}/linux.txt RESULT_VARIABLE linux_status)
  if(NOT linux_status EQUAL 0)
    message(FATAL_ERROR "${name}: the Linux build's run ended with ${linux_status}")
  endif()
  # A Windows program reads the host's paths through the emulator's drive Z:.
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} Z:${example} Z:${WORK}/${name}/windows
      --against Z:${WORK}/${name}/linux.txt
    OUTPUT_VARIABLE told RESULT_VARIABLE status)
  message("${name}: ${told}")
  if(NOT status EQUAL 0)
    list(APPEND failed ${name})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "figures that differ from the Linux build's: ${failed}")
endif()
