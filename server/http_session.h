// One accepted TCP (or TLS) connection until it turns into a WebSocket: reads HTTP requests,
// answers /presence and /healthz, and hands an upgrade request to a WsSession.
//
// Runs on the connection's strand. Each request must arrive within kRequestTime (slow senders are
// dropped), with at most kHeaderLimit bytes of header and kBodyLimit bytes of body.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "http_api.h"
#include "shared.h"
#include "streams.h"
#include "ws_session.h"

namespace signal_server {

// Stream: TcpStream or TlsStream.
template <class Stream>
class HttpSession : public Closable, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  static constexpr std::chrono::seconds kRequestTime{10};
  static constexpr size_t kHeaderLimit = 8 * 1024;
  static constexpr size_t kBodyLimit = 4 * 1024;
  static constexpr bool kTLS = std::is_same_v<Stream, TlsStream>;

  template <class... Args>
  HttpSession(Shared& shared, std::string name, std::string address, Args&&... stream_args)
      : stream_(std::forward<Args>(stream_args)...),
        executor_(stream_.get_executor()),
        shared_(shared),
        name_(std::move(name)),
        address_(std::move(address)) {}

  void Run() {
    id_ = shared_.tracker.Add(this->weak_from_this(), address_);
    boost::asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (kTLS) {
        boost::beast::get_lowest_layer(self->stream_).expires_after(kRequestTime);
        self->stream_.async_handshake(boost::asio::ssl::stream_base::server,
                                      [self](boost::beast::error_code ec) {
                                        if (ec) return self->End();
                                        self->ReadRequest();
                                      });
      } else {
        self->ReadRequest();
      }
    });
  }

  void Shutdown() override {
    boost::asio::post(executor_, [self = this->shared_from_this()] {
      if (!self->handed_off_) CloseSocket(self->stream_);
    });
  }

 private:
  void ReadRequest() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    boost::beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    boost::beast::http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](boost::beast::error_code ec, size_t) {
          self->OnRequest(ec);
        });
  }

  void OnRequest(boost::beast::error_code ec) {
    if (ec) return End();
    if (boost::beast::websocket::is_upgrade(parser_->get())) {
      handed_off_ = true;
      if constexpr (kTLS) {
        std::make_shared<WsSession<TlsStream>>(std::move(stream_), shared_, name_, address_)
            ->Run(parser_->release());
      } else {
        // Past the upgrade the WebSocket keeps its own time, so the bare socket suffices.
        std::make_shared<WsSession<PlainSocket>>(stream_.release_socket(), shared_, name_, address_)
            ->Run(parser_->release());
      }
      shared_.tracker.Remove(id_);
      return;
    }
    // The answer may come from another thread (presence in shared mode); it is written here.
    shared_.http->Handle(parser_->get(), address_, shared_.tracker.Count(),
                         [self = this->shared_from_this()](Response res) {
                           boost::asio::post(self->executor_,
                                             [self, res = std::move(res)]() mutable {
                                               self->Write(std::move(res));
                                             });
                         });
  }

  void Write(Response res) {
    response_.emplace(std::move(res));
    if (response_->result() == boost::beast::http::status::unauthorized) {
      base::Log("http", name_, "refused: presence query without the right token");
    }
    boost::beast::http::async_write(
        stream_, *response_,
        [self = this->shared_from_this()](boost::beast::error_code ec, size_t) {
          if (ec || !self->response_->keep_alive()) return self->End();
          self->ReadRequest();
        });
  }

  // Closes the connection (for TLS without a close_notify round trip: the TCP close is enough).
  void End() {
    boost::beast::error_code ignored;
    auto& socket = boost::beast::get_lowest_layer(stream_).socket();
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    shared_.tracker.Remove(id_);
  }

  Stream stream_;
  typename Stream::executor_type executor_;  // the connection's strand; outlives a hand-off
  Shared& shared_;
  const std::string name_;
  const std::string address_;
  Tracker::Id id_ = 0;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::optional<Response> response_;
  bool handed_off_ = false;
};

}  // namespace signal_server
