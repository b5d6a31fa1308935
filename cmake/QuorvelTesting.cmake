# Test helpers shared by every folder.
#
# Every test runs against the simulated box at speed 0 (no test sleeps), with the
# box library found by its plain name through LD_LIBRARY_PATH, none of the
# user's other QUORVEL_SIM_* variables, and windows on the offscreen platform.

set(QUORVEL_SIM_DIR "${CMAKE_BINARY_DIR}/boxsim")

# quorvel_add_test(<test> <target>)
# The test runs <target> with a home and XDG folders of its own, made afresh
# under the build folder, so that `make test` leaves the user's home as it was.
function(quorvel_add_test test target)
  add_test(NAME ${test}
           COMMAND "${CMAKE_SOURCE_DIR}/cmake/with-test-home" "${CMAKE_BINARY_DIR}/testhome/${test}"
                   "$<TARGET_FILE:${target}>")
endfunction()

# quorvel_test_env(<test> [NO_BOX] [ENV k=v ...])
function(quorvel_test_env test)
  cmake_parse_arguments(ARG "NO_BOX" "" "ENV" ${ARGN})
  # The sanitizers split their options at blanks and colons; a quoted value
  # keeps a source folder such as "my projects/Prüfung 1" whole.
  set(supp "${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
  if(supp MATCHES "'")
    set(supp "\"${supp}\"")
  else()
    set(supp "'${supp}'")
  endif()
  set(env "QUORVEL_SIM_SPEED=0" "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8"
          "QUORVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "LSAN_OPTIONS=suppressions=${supp}:print_suppressions=0"
          # GCC 12's leak checker misreads a dynamic TLS block of glibc 2.36
          # at exit (a library loaded with TLS of its own) and crashes its
          # tracer ("Tracer caught signal 11") after a test has passed.
          "ASAN_OPTIONS=intercept_tls_get_addr=0"
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(NOT ARG_NO_BOX)
    list(APPEND env "LD_LIBRARY_PATH=${QUORVEL_SIM_DIR}")
  endif()
  list(APPEND env ${ARG_ENV})
  # A box variable of the user's (exported for a run target) never reaches a
  # test, which sets up the box it needs itself.
  set(unset)
  foreach(name CHIP FAULT FIRMWARE PORTS SAVE_MS STATE TRACE VERSION WIRING)
    if(NOT env MATCHES "(^|;)QUORVEL_SIM_${name}=")
      list(APPEND unset "QUORVEL_SIM_${name}=unset:")
    endif()
  endforeach()
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}" ENVIRONMENT_MODIFICATION "${unset}")
endfunction()

# quorvel_gtest(NAME n SOURCES ... LIBS ... [NO_BOX] [ENV k=v ...])
# One GoogleTest binary, one ctest entry. Tests that need the simulated box
# get it through LD_LIBRARY_PATH; they must not link it.
function(quorvel_gtest)
  cmake_parse_arguments(ARG "NO_BOX" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  quorvel_add_test(${ARG_NAME} ${ARG_NAME})
  if(ARG_NO_BOX)
    quorvel_test_env(${ARG_NAME} NO_BOX ENV ${ARG_ENV})
  else()
    add_dependencies(${ARG_NAME} Quorvel)
    quorvel_test_env(${ARG_NAME} ENV ${ARG_ENV})
  endif()
endfunction()

# quorvel_qttest(NAME n SOURCES ... LIBS ... [NO_BOX] [NO_FONTSETS] [ENV k=v ...])
# One Qt Test binary, one ctest entry, run offscreen against the simulated box.
# NO_FONTSETS: the test checks what whole programs do in child processes, not
# how their windows look, so it is no window test to run again per font set.
function(quorvel_qttest)
  cmake_parse_arguments(ARG "NO_BOX;NO_FONTSETS" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} Qt6::Test Qt6::Widgets)
  quorvel_add_test(${ARG_NAME} ${ARG_NAME})
  # The window tests, which CI runs once more under each font set.
  if(NOT ARG_NO_FONTSETS)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS window)
  endif()
  if(ARG_NO_BOX)
    quorvel_test_env(${ARG_NAME} NO_BOX ENV ${ARG_ENV})
  else()
    add_dependencies(${ARG_NAME} Quorvel)
    quorvel_test_env(${ARG_NAME} ENV ${ARG_ENV})
  endif()
endfunction()

# quorvel_fuzzer(NAME n SOURCES ... LIBS ... CORPUS dir)
# A libFuzzer target, built only with QUORVEL_FUZZ (clang) and run by `make fuzz`
# with the seed files of CORPUS.
function(quorvel_fuzzer)
  cmake_parse_arguments(ARG "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT QUORVEL_FUZZ)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${ARG_NAME})
  file(GENERATE OUTPUT "$<TARGET_FILE:${ARG_NAME}>.corpus" CONTENT "${ARG_CORPUS}")
endfunction()

# quorvel_benchmark(NAME n SOURCES ... LIBS ...)
# A Google Benchmark binary, built only with QUORVEL_BENCH and run by `make bench`.
function(quorvel_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT QUORVEL_BENCH)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(TARGET Quorvel)
    add_dependencies(${ARG_NAME} Quorvel)
  endif()
endfunction()
