# velmira_boost_net: Boost.Asio (with its SSL part) and Boost.Beast compiled once, in a library
# of their own, rather than inline in every file that includes them. Every target that includes
# an Asio or Beast header links this target instead of Boost::headers: the macros below must be
# the same in every file of a program, or the program would mix the header-only and the compiled
# forms of the same functions.
#
# The non-template parts (the reactor and scheduler, socket operations, the TLS engine, error
# categories, Beast's HTTP parser, SHA-1, base64, the WebSocket frame helpers and zlib) were
# compiled, optimised and then thrown away as duplicates by each of those files; the templates
# the files instantiate are not affected.
find_package(Boost 1.74 REQUIRED)

set(_velmira_boost_net_source ${CMAKE_BINARY_DIR}/boost_net/boost_net.cpp)
file(CONFIGURE OUTPUT ${_velmira_boost_net_source} CONTENT [[
// The compiled parts of Boost.Asio, its SSL support and Boost.Beast (cmake/BoostNet.cmake).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
]])
add_library(velmira_boost_net STATIC ${_velmira_boost_net_source})
target_compile_definitions(velmira_boost_net
  PUBLIC BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
target_link_libraries(velmira_boost_net
  PUBLIC Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
