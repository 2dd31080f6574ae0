# Read by cpack before it builds a package. The Debian package's Depends come from
# dpkg-shlibdeps, which CPack skips without a word when it is missing (a package without
# Depends installs anywhere and cannot start), and which needs `file`; without either, stop.
cmake_policy(SET CMP0109 NEW) # a program is one we may run, as CPack's own search has it
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  foreach(tool file dpkg-shlibdeps)
    find_program(VANTOR_${tool}_PROGRAM ${tool})
    if(NOT VANTOR_${tool}_PROGRAM)
      message(FATAL_ERROR "${tool} is missing, so the package's Depends cannot be found. "
                          "Install the packaging tools (Debian packages file and dpkg-dev) "
                          "with: scripts/deps.sh --package")
    endif()
  endforeach()
endif()
