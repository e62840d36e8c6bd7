# VELMIRA_SANITIZE instruments every file the build compiles (our code only: Debian's libraries,
# libtgowt among them, stay as they were built):
#   address (or ON)  AddressSanitizer + UndefinedBehaviorSanitizer; undefined behaviour ends the
#                    program like a memory error, so no report can scroll past unnoticed;
#   thread           ThreadSanitizer;
#   OFF              nothing (the default).
# VELMIRA_FUZZ (libFuzzer, clang) implies address: the fuzz targets and the tests then share one
# instrumented build.
set(VELMIRA_SANITIZE OFF CACHE STRING "Sanitizers for the whole build: OFF, address (ASan+UBSan) or thread (TSan)")
set_property(CACHE VELMIRA_SANITIZE PROPERTY STRINGS OFF address thread)

set(velmira_sanitize "${VELMIRA_SANITIZE}")
if(velmira_sanitize STREQUAL "ON")
  set(velmira_sanitize address)
endif()
if(VELMIRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMIRA_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  if(velmira_sanitize STREQUAL "thread")
    message(FATAL_ERROR "VELMIRA_FUZZ goes with AddressSanitizer, not VELMIRA_SANITIZE=thread")
  endif()
  set(velmira_sanitize address)
  # Coverage for libFuzzer in every library the targets link; the targets alone link libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(velmira_sanitize STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(velmira_sanitize STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT velmira_sanitize MATCHES "^(OFF|FALSE|NO|0|)$")
  message(FATAL_ERROR "VELMIRA_SANITIZE is OFF, address or thread, not '${VELMIRA_SANITIZE}'")
endif()
# Which sanitizer the build has, for the parts that differ under one (tests/layers).
set(VELMIRA_SANITIZER "${velmira_sanitize}")
if(VELMIRA_SANITIZER MATCHES "^(OFF|FALSE|NO|0)$")
  set(VELMIRA_SANITIZER "")
endif()

# The run-time settings of the build's sanitizer, one NAME=value a line, for whoever runs its tests
# (scripts/lib/inside-test-namespace exports them and adds where reports go). Suppressions name
# frames of other people's libraries only; each is explained in its file.
set(velmira_sanitizer_files ${PROJECT_SOURCE_DIR}/tests/sanitizers)
if(VELMIRA_SANITIZER STREQUAL "address")
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer.env
       "ASAN_OPTIONS=check_initialization_order=1:strict_init_order=1\n"
       "UBSAN_OPTIONS=print_stacktrace=1\n"
       "LSAN_OPTIONS=suppressions=${velmira_sanitizer_files}/lsan.supp\n")
elseif(VELMIRA_SANITIZER STREQUAL "thread")
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer.env
       "TSAN_OPTIONS=suppressions=${velmira_sanitizer_files}/tsan.supp:second_deadlock_stack=1\n")
else()
  file(REMOVE ${CMAKE_BINARY_DIR}/sanitizer.env)
endif()

# velmira_sanitized_at_O0(<files...>): in a sanitizer build, these files of the calling folder
# compile at -O0, and so without the tree's precompiled header (made at the tree's -O1, which a
# -O0 file cannot use). For the files that instantiate Beast's WebSocket and HTTP templates: under
# a sanitizer, optimising them took 1.5 to 4 minutes a file, half of that tree's build, and -O0
# halves it. Their code does the same, somewhat slower, and no test of those trees times it.
function(velmira_sanitized_at_O0)
  if(NOT VELMIRA_SANITIZER)
    return()
  endif()
  set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS -O0)
endfunction()
