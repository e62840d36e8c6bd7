# Dependencies of the MinGW-w64 test build (VELMIRA_WINDOWS_TESTS). Debian ships no MinGW builds
# of them, so:
#  - fmt, nlohmann-json and tl-expected are used header-only from Debian's own headers, seen
#    through a folder of links that holds nothing else (the rest of /usr/include is Linux's);
#  - googletest is built with the project from Debian's sources in /usr/src/googletest;
#  - crypto, IDNA and data protection come from Windows itself (base, storage), so OpenSSL and
#    libidn2 are not needed.
set(_velmira_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_velmira_host_headers})
foreach(dir fmt nlohmann tl)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${_velmira_host_headers}/${dir} SYMBOLIC)
endforeach()

add_library(velmira_host_headers INTERFACE)
target_include_directories(velmira_host_headers SYSTEM INTERFACE ${_velmira_host_headers})
add_library(fmt::fmt ALIAS velmira_host_headers)
add_library(nlohmann_json::nlohmann_json ALIAS velmira_host_headers)
add_library(tl::expected ALIAS velmira_host_headers)
target_compile_definitions(velmira_host_headers INTERFACE FMT_HEADER_ONLY)

if(VELMIRA_BUILD_TESTS)
  set(VELMIRA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "googletest sources (Debian: googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VELMIRA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(t gtest gtest_main gmock gmock_main)  # googletest names them so itself from 1.11 on
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
endif()
