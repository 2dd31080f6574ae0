# Installation in the GNU layout, and the Debian package (cpack --preset release):
#   bin/vantor, bin/vantor-start, bin/vantor-lab, bin/vantor-motor (where it is built)
#   share/vantor/examples/ (the lab command's experiment files)
#   share/vantor/help/ (the whole help folder), share/vantor/config.ini (the launcher's seed)
#   share/applications, share/metainfo, share/icons/hicolor: the desktop entry, its metadata
#   and the icon; share/man/man1: the manual pages; share/doc/vantor: copyright, changelog.
include(GNUInstallDirs)

set(VANTOR_APP_ID org.example.vantor) # names the desktop entry, the metadata and the icon
set(dist ${PROJECT_SOURCE_DIR}/dist)

# Manual pages and the changelog go out compressed, as Debian keeps them; reproducibly (no
# name or time stamp in the gzip header).
find_program(VANTOR_GZIP gzip)
# vantor_install_compressed(SOURCE DESTINATION [NAME]): installs SOURCE.gz, or NAME.gz.
function(vantor_install_compressed source destination)
  get_filename_component(name ${source} NAME)
  if(ARGC GREATER 2)
    set(name ${ARGV2})
  endif()
  if(NOT VANTOR_GZIP)
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  set(packed ${CMAKE_BINARY_DIR}/dist/${name}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
    COMMAND ${VANTOR_GZIP} -9 -n -c ${source} > ${packed}
    DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER "vantor_gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION ${destination})
endfunction()

if(VANTOR_BUILD_GUI)
  install(TARGETS vantor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS ${dist}/vantor-start DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vantor/help)
  install(FILES ${dist}/config.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/vantor)
  install(FILES ${dist}/${VANTOR_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${dist}/${VANTOR_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${dist}/icons/${VANTOR_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${dist}/icons/${VANTOR_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
  vantor_install_compressed(${dist}/man/vantor.1 ${CMAKE_INSTALL_MANDIR}/man1)
  vantor_install_compressed(${dist}/man/vantor-start.1 ${CMAKE_INSTALL_MANDIR}/man1)
  install(TARGETS vantor-lab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  vantor_install_compressed(${dist}/man/vantor-lab.1 ${CMAKE_INSTALL_MANDIR}/man1)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vantor/examples)
endif()
if(TARGET vantor-motor)
  install(TARGETS vantor-motor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  vantor_install_compressed(${dist}/man/vantor-motor.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${dist}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${dist}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vantor)
vantor_install_compressed(${dist}/changelog ${CMAKE_INSTALL_DOCDIR} changelog.Debian)

# ---- the Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor)
set(CPACK_PACKAGE_VENDOR "Vantor project")
set(CPACK_PACKAGE_CONTACT "Vantor project <vantor@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "speed regulator for a DC motor driven through the sound card")
# Debian shows the long description as it stands: lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Vantor regulates the speed of a small DC motor with an ordinary sound card as"
  "its only hardware: the encoder's pulses come in on the line input, a PID"
  "regulator sets the duty, and a PWM wave on the line output drives the motor."
  "It learns an ARX model of the motor while it runs, tunes the regulator from it"
  "(Ziegler-Nichols style), shows the model's poles, zeros and step response, and"
  "plots the signals live. A built-in motor simulator lets you try it all"
  "without hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.org/vantor/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # Depends from the libraries the programs link
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/vantor_cpack_checks.cmake)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, xdg-utils")
include(CPack)
