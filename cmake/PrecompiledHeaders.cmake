# Precompiled headers for the project's C++ targets. About half of a typical test file's compile
# time went to parsing the same library headers (googletest, fmt, nlohmann-json, the standard
# library); with these a tree parses them twice in all instead of once per file.
#
# Two header sets, each compiled once per build tree by a target of its own and reused by the
# others (REUSE_FROM), so every file of a tree sees a PCH built with exactly its compiler flags:
#   velmira_pch_common  the standard library headers we use most, fmt, tl-expected (with clang
#                       also nlohmann-json, see below); for every library and program that links
#                       velmira_base (or fmt); clang trees only (see velmira_precompile_headers);
#   velmira_pch_test    the same plus googletest and gmock; for every target that links GTest.
# A reused PCH must have been built with the consumer's macros: the donors link fmt::fmt (FMT_SHARED
# on Debian) and GTest (GTEST_HAS_PTHREAD), which every consumer has as well. Extra macros of a
# consumer are harmless as long as the headers above never look at them; a target whose flags
# change these headers (velmira_signal_server: _FILE_OFFSET_BITS from hiredis) sets
# DISABLE_PRECOMPILE_HEADERS and compiles as before.
#
# Off in the MinGW-w64 build, whose header-only fmt and googletest built from source would need
# donors of their own for little gain. -DVELMIRA_PCH=OFF turns it off everywhere (e.g. to check
# that every file includes what it uses).
option(VELMIRA_PCH "Precompiled headers for the project's C++ targets" ON)

set(VELMIRA_PCH_COMMON_HEADERS
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <deque> <functional>
    <map> <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <vector>
    <fmt/format.h> <tl/expected.hpp>)
# clang reads a PCH lazily, so a header in it costs only the files that use it. gcc loads the whole
# PCH into every file: with nlohmann-json in it (a quarter of the files use it), a file that only
# needs <string> took 2.2 s instead of 0.9 s, more than the files using the header saved. So gcc's
# set leaves it out.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND VELMIRA_PCH_COMMON_HEADERS <nlohmann/json.hpp>)
endif()
set(VELMIRA_PCH_TEST_HEADERS ${VELMIRA_PCH_COMMON_HEADERS}
    <filesystem> <future> <gtest/gtest.h> <gmock/gmock.h>)

# True in <out> when <target> links, directly or through other targets, a target whose name
# matches <pattern>. Generator expressions are not looked into.
function(_velmira_pch_links target pattern out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "${pattern}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    set(links)
    # The target's own links, PRIVATE ones included; of the targets it links, only what they pass
    # on to their users.
    if(t STREQUAL target)
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l IN LISTS links)
      # $<LINK_ONLY:x>: a static library's PRIVATE link, whose usage requirements stop there.
      if(NOT l MATCHES "^\\$<")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Every non-imported target defined in <dir> and the folders below it.
function(_velmira_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _velmira_pch_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every eligible C++ target of the project one of the two shared PCHs. Called once, after
# every folder has been added.
function(velmira_precompile_headers)
  if(NOT VELMIRA_PCH OR WIN32)
    return()
  endif()
  _velmira_pch_targets(${PROJECT_SOURCE_DIR} targets)

  set(donor_source ${CMAKE_BINARY_DIR}/velmira_pch_donor.cpp)
  file(CONFIGURE OUTPUT ${donor_source} CONTENT "// Builds the shared precompiled header only.\n")
  # gcc: the tests' PCH only. Through a gcc PCH, -Warray-bounds reported libstdc++'s own
  # std::string code inlined into src/config/config.cpp and two files of storage (false alarms
  # that it keeps quiet when it parses the same headers), and the libraries gained little from it.
  set(common_donor FALSE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(common_donor TRUE)
    add_library(velmira_pch_common OBJECT ${donor_source})
    target_link_libraries(velmira_pch_common
      PRIVATE fmt::fmt nlohmann_json::nlohmann_json tl::expected)
    target_precompile_headers(velmira_pch_common PRIVATE ${VELMIRA_PCH_COMMON_HEADERS})
    velmira_warnings(velmira_pch_common)
  endif()
  set(test_donor FALSE)
  if(TARGET GTest::gmock)
    set(test_donor TRUE)
    add_library(velmira_pch_test OBJECT ${donor_source})
    target_link_libraries(velmira_pch_test
      PRIVATE fmt::fmt nlohmann_json::nlohmann_json tl::expected GTest::gmock GTest::gtest)
    target_precompile_headers(velmira_pch_test PRIVATE ${VELMIRA_PCH_TEST_HEADERS})
    velmira_warnings(velmira_pch_test)
  endif()

  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(disabled ${t} DISABLE_PRECOMPILE_HEADERS)
    if(disabled)
      continue()
    endif()
    _velmira_pch_links(${t} "^(fmt::fmt|velmira_base)$" has_fmt)
    if(NOT has_fmt)
      continue()
    endif()
    _velmira_pch_links(${t} "^GTest::(gtest|gmock|gtest_main|gmock_main)$" has_gtest)
    if(has_gtest AND test_donor)
      target_precompile_headers(${t} REUSE_FROM velmira_pch_test)
    elseif(common_donor)
      target_precompile_headers(${t} REUSE_FROM velmira_pch_common)
    endif()
  endforeach()
endfunction()
