# Run in PortAudio 19.6's source folder: lets its WASAPI host API build with MinGW-w64. Its
# CMake file allows WASAPI only under Visual Studio and puts an old copy of the SDK headers
# first; its source includes the SDK headers only for Microsoft's compiler and by their
# Windows spelling; it asks for Windows XP, whose headers lack WASAPI. MinGW-w64 10 has all the
# headers, so they are used as Microsoft's compiler uses them.
function(replace file old new)
  file(READ ${file} text)
  string(FIND "${text}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file}: \"${old}\" not found; is this PortAudio 19.6?")
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
  file(WRITE ${file} "${text}")
endfunction()

replace(CMakeLists.txt "  IF(MSVS)\n    OPTION(PA_USE_WASAPI" "  IF(MSVS OR MINGW)\n    OPTION(PA_USE_WASAPI")
replace(CMakeLists.txt
  "SET(PA_PRIVATE_INCLUDE_PATHS \${PA_PRIVATE_INCLUDE_PATHS} src/hostapi/wasapi/mingw-include)" "")
replace(CMakeLists.txt "_WIN32_WINNT=0x0501 WINVER=0x0501" "_WIN32_WINNT=0x0601 WINVER=0x0601")
set(wasapi src/hostapi/wasapi/pa_win_wasapi.c)
replace(${wasapi} "#if defined(_MSC_VER) && (_MSC_VER >= 1400)\n\t#include <Avrt.h>"
        "#if (defined(_MSC_VER) && (_MSC_VER >= 1400)) || defined(__MINGW64_VERSION_MAJOR)\n\t#include <avrt.h>")
replace(${wasapi} "\t#include <Audioclient.h>" "\t#include <audioclient.h>")
replace(${wasapi} "\t#include <functiondiscoverykeys.h>\n    #include <devicetopology.h>"
        "\t#include <functiondiscoverykeys_devpkey.h>\n    #include <devicetopology.h>")
