// The stream types of the server's connections. Every connection lives on a strand of its own;
// naming the strand type (rather than a type-erased executor) keeps each I/O step cheap.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <type_traits>

namespace signal_server {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
// A socket that runs its handlers on its strand.
using PlainSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, Strand>;
// The HTTP phase needs per-request time limits, which basic_stream provides.
using TcpStream = boost::beast::basic_stream<boost::asio::ip::tcp, Strand>;
using TlsStream = boost::beast::ssl_stream<TcpStream>;

// Closes the TCP connection under any of the streams above.
template <class Stream>
void CloseSocket(Stream& s) {
  boost::system::error_code ignored;
  auto& lowest = boost::beast::get_lowest_layer(s);
  if constexpr (std::is_same_v<std::decay_t<decltype(lowest)>, PlainSocket>) {
    lowest.close(ignored);
  } else {
    lowest.socket().close(ignored);
  }
}

}  // namespace signal_server
