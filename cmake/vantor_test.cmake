# vantor_add_test(NAME SOURCES ... LIBS ... [THREADED] [QT])
#   THREADED: the test runs threads against each other; CI builds and runs these
#             under ThreadSanitizer (label "threaded", target "threaded_tests").
#   QT:       the test opens windows; it runs on the offscreen platform, on a 1280 x 1024
#             screen (tests/support/screens holds others for the tests of small screens).
# A test some of whose cases were skipped (and none failed) is reported as skipped, not
# passed: GoogleTest tests through the main in tests/support/gtest_main.cpp, Qt tests by
# their totals line.
add_custom_target(threaded_tests)

function(vantor_add_test name)
  cmake_parse_arguments(T "THREADED;QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  else()
    if(NOT TARGET vantor_gtest_main)
      add_library(vantor_gtest_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/gtest_main.cpp
                                           ${PROJECT_SOURCE_DIR}/tests/support/run_dir.cpp)
      target_include_directories(vantor_gtest_main PRIVATE ${PROJECT_SOURCE_DIR})
      target_link_libraries(vantor_gtest_main PUBLIC GTest::gtest)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} vantor_gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit)
  if(T_THREADED)
    list(APPEND labels threaded)
    add_dependencies(threaded_tests ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT 600
    SKIP_REGULAR_EXPRESSION "VANTOR: [0-9]+ of [0-9]+ tests skipped, none failed;Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/screens/1280x1024.json;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp;ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# vantor_add_bench(NAME SOURCES ... LIBS ...)
function(vantor_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
