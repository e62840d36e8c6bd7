#include "ws_test_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace testsupport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

}  // namespace

struct WsTestClient::Impl {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  beast::flat_buffer buffer;
  // Stays true across a timed-out Read, so the same pending read completes on a later call and no
  // message is lost.
  bool reading = false;
  std::optional<std::string> arrived;
  beast::error_code ended;
};

WsTestClient::WsTestClient() : impl_(std::make_unique<Impl>()) {}
WsTestClient::~WsTestClient() = default;

bool WsTestClient::Connect(uint16_t port, const std::string& path) {
  beast::error_code ec;
  impl_->ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return false;
  // Each Write then goes out as a single frame, however large the message.
  impl_->ws.auto_fragment(false);
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), path, ec);
  return !ec;
}

bool WsTestClient::Write(const std::string& message, bool binary) {
  beast::error_code ec;
  impl_->ws.binary(binary);
  impl_->ws.write(net::buffer(message), ec);
  // Only the first error is kept, so EndReason reports what ended the connection first.
  if (ec && !impl_->ended) impl_->ended = ec;
  return !ec;
}

std::optional<std::string> WsTestClient::Read(std::chrono::milliseconds timeout) {
  if (impl_->ended) return std::nullopt;
  if (!impl_->reading) {
    impl_->reading = true;
    impl_->ws.async_read(impl_->buffer, [this](beast::error_code ec, size_t n) {
      impl_->reading = false;
      if (ec) {
        impl_->ended = ec;
        return;
      }
      impl_->arrived = beast::buffers_to_string(impl_->buffer.data());
      impl_->buffer.consume(n);
    });
  }
  // run_for returns once the read completes and the context runs out of work, leaving it stopped;
  // restart lets the next Read run it again.
  impl_->ioc.restart();
  impl_->ioc.run_for(timeout);
  std::optional<std::string> out = std::move(impl_->arrived);
  impl_->arrived.reset();
  return out;
}

bool WsTestClient::Ended() const {
  return bool(impl_->ended);
}

std::string WsTestClient::EndReason() const {
  // A close frame from the server ends the read with closed; its close code is reported, e.g.
  // "close 1008".
  if (impl_->ended == websocket::error::closed) {
    return "close " + std::to_string(int(impl_->ws.reason().code));
  }
  return impl_->ended.message();
}

void WsTestClient::Drop() {
  beast::error_code ignored;
  // Closes the socket without sending a WebSocket close frame.
  impl_->ws.next_layer().close(ignored);
}

HttpResult HttpGet(uint16_t port, const std::string& target, const std::string& authorization) {
  HttpResult out;
  try {
    net::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!authorization.empty()) req.set(http::field::authorization, authorization);
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    out.status = int(res.result_int());
    out.body = res.body();
  } catch (const std::exception&) {
    out.status = 0;
  }
  return out;
}

}  // namespace testsupport
