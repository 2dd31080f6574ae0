# PortAudio for a Windows build: Debian's source of the PortAudio the Linux build links
# (portaudio19 19.6.0, its Debian patches touch ALSA only), fetched from the Debian mirror apt
# uses, checked against the sum Debian's signed Sources index gives, kept in the build tree and
# built static with MinGW-w64 for the MME and WASAPI host APIs. DirectSound and ASIO need SDKs
# Debian does not ship; WDM-KS is left out with them.
# Defines the target vantor_portaudio (headers, library and the Windows libraries it needs).
include(ExternalProject)

set(VANTOR_PORTAUDIO_FILE portaudio19_19.6.0.orig.tar.gz)
set(VANTOR_PORTAUDIO_SHA256 f5a21d7dcd6ee84397446fa1fa1a0675bb2e8a4a6dceb4305a8404698d8d1513)

# The first Debian archive that apt's sources name, else Debian's redirector.
function(vantor_debian_mirror out)
  set(mirror http://deb.debian.org/debian)
  file(GLOB sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list
       /etc/apt/sources.list.d/*.sources)
  foreach(file IN LISTS sources)
    file(STRINGS ${file} lines REGEX "^(deb|URIs:) ")
    foreach(line IN LISTS lines)
      if(line MATCHES "(https?://[^ ]+/debian)/?( |$)")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} ${mirror} PARENT_SCOPE)
endfunction()

vantor_debian_mirror(mirror)
set(VANTOR_DEBIAN_MIRROR ${mirror} CACHE STRING "Debian archive to fetch PortAudio's source from")

set(pa_dir ${CMAKE_BINARY_DIR}/portaudio)
set(pa_library ${pa_dir}/build/libportaudio_static.a)
ExternalProject_Add(portaudio_windows
  URL ${VANTOR_DEBIAN_MIRROR}/pool/main/p/portaudio19/${VANTOR_PORTAUDIO_FILE}
  URL_HASH SHA256=${VANTOR_PORTAUDIO_SHA256}
  DOWNLOAD_NAME ${VANTOR_PORTAUDIO_FILE}
  DOWNLOAD_DIR ${CMAKE_BINARY_DIR}/downloads
  DOWNLOAD_EXTRACT_TIMESTAMP OFF
  DOWNLOAD_NO_PROGRESS ON
  SOURCE_DIR ${pa_dir}/source
  BINARY_DIR ${pa_dir}/build
  PATCH_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/portaudio_wasapi_mingw.cmake
  CMAKE_ARGS
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DPA_USE_WMME=ON -DPA_USE_WASAPI=ON
    -DPA_USE_DS=OFF -DPA_USE_ASIO=OFF -DPA_USE_WDMKS=OFF -DPA_USE_WDMKS_DEVICE_INFO=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target portaudio_static
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${pa_library}
  LOG_DOWNLOAD ON LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

# The headers are there once the source is unpacked; the folder exists before, for CMake's check.
file(MAKE_DIRECTORY ${pa_dir}/source/include)
add_library(vantor_portaudio STATIC IMPORTED GLOBAL)
set_target_properties(vantor_portaudio PROPERTIES
  IMPORTED_LOCATION ${pa_library}
  INTERFACE_INCLUDE_DIRECTORIES ${pa_dir}/source/include
  INTERFACE_LINK_LIBRARIES "winmm;ole32;uuid")
add_dependencies(vantor_portaudio portaudio_windows)
