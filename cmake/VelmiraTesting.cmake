# velmira_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [LOCK <resource>]
#              [OWN_NETWORK] [HEAVY])
# Adds a GoogleTest executable and registers its cases with CTest discovery. Cases of tests that
# name the same LOCK never run at the same time (for example those that move the one pointer).
# HEAVY marks cases that keep the machine busy (real peers, program copies, windows under Xvfb):
# in a tree that runs two of CTest's -j slots per core (the file test-slots-per-core of the tree,
# read by scripts/lib/inside-test-namespace), each takes two, so light cases and those that mostly
# wait fill the cores beside at most as many heavy ones as there are cores. Heavy cases also start
# first when CTest has no timings of its own yet (a fresh tree): they are the long ones, and the
# short ones then fill the end of the run. Only the ASan tree runs two slots per core: under
# ThreadSanitizer every case keeps a core busy, and the plain tree's copies of the program froze
# in the clipboard test there (the copy's window thread waits in GLFW's clipboard read for an
# owner that never answers; seen in 2 of 4 runs there, never at one slot per core).
#
# A sanitizer build runs some of the tests: VELMIRA_TESTS_ONLY, a regular expression, when set,
# defines only the test executables whose names match it, and VELMIRA_TESTS_EXCEPT, when set,
# leaves out those whose names match it. Expressions rather than lists, so that a test added later
# to an area falls into the sanitizer builds by its name. The target velmira_tests builds every
# test defined, with the programs they run.
set(VELMIRA_TESTS_ONLY "" CACHE STRING "Regular expression: test executables to define (all when empty)")
set(VELMIRA_TESTS_EXCEPT "" CACHE STRING "Regular expression: test executables not to define (none when empty)")
if(VELMIRA_BUILD_TESTS AND NOT TARGET velmira_tests)
  add_custom_target(velmira_tests)
endif()
if(VELMIRA_SANITIZER STREQUAL "address")
  set(velmira_test_slots_per_core 2)
else()
  set(velmira_test_slots_per_core 1)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/test-slots-per-core "${velmira_test_slots_per_core}\n")

# OWN_NETWORK runs every case in a loopback-only network namespace of its own
# (tests/support/own-network-namespace).
function(velmira_test name)
  if(NOT VELMIRA_BUILD_TESTS)
    return()
  endif()
  if(VELMIRA_TESTS_ONLY AND NOT name MATCHES "${VELMIRA_TESTS_ONLY}")
    return()
  endif()
  if(VELMIRA_TESTS_EXCEPT AND name MATCHES "${VELMIRA_TESTS_EXCEPT}")
    return()
  endif()
  cmake_parse_arguments(T "OWN_NETWORK;HEAVY" "LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  add_dependencies(velmira_tests ${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  velmira_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_OWN_NETWORK)
    # Test discovery runs the cases through the target's emulator, cross-compiled or not.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                                             ${PROJECT_SOURCE_DIR}/tests/support/own-network-namespace)
  endif()
  # A cross-built test lists its cases when CTest runs (under the emulator, Wine), so that building
  # needs no emulator.
  if(CMAKE_CROSSCOMPILING)
    set(mode PRE_TEST)
  else()
    set(mode POST_BUILD)
  endif()
  set(props)
  if(T_LOCK)
    set(props RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_HEAVY AND velmira_test_slots_per_core GREATER 1)
    list(APPEND props PROCESSORS 2 COST 10)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${mode}
                       PROPERTIES LABELS "${T_LABELS}" ${props})
endfunction()
