// One signaling WebSocket connection on the server side.
//
// Everything runs on the connection's strand: one read in flight, one write (or the close) in
// flight, the rest queued. A reader that falls behind by more than kMaxQueuedBytes is dropped
// rather than letting its queue grow; a connection over its message rate gets an "error" and is
// closed. Idle connections get WebSocket pings and are dropped when nothing comes back in time.
// A connection that has not registered within the register timeout gets an "error" and is
// closed. While the hub waits for the shared state's verdict on a "register", nothing more is
// read from the connection, so what it sends next keeps its order.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "base/log.h"
#include "base/remote_text.h"
#include "http_api.h"
#include "rate_limiter.h"
#include "shared.h"
#include "streams.h"

namespace signal_server {

template <class Stream>
class WsSession : public Peer,
                  public Closable,
                  public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  static constexpr size_t kMaxQueuedBytes = 4 << 20;

  WsSession(Stream&& stream, Shared& shared, std::string name, std::string address)
      : ws_(std::move(stream)),
        shared_(shared),
        name_(std::move(name)),
        address_(std::move(address)),
        limiter_(shared.options.max_messages_per_second),
        register_timer_(ws_.get_executor()) {}

  // Takes over from the HTTP session that read the upgrade request.
  void Run(Request req) {
    namespace websocket = boost::beast::websocket;
    id_ = shared_.tracker.Add(this->weak_from_this(), address_);
    if constexpr (!std::is_same_v<Stream, PlainSocket>) {
      boost::beast::get_lowest_layer(ws_).expires_never();  // the WebSocket keeps its own time
    }
    websocket::stream_base::timeout timeouts{std::chrono::seconds(10), shared_.options.idle_timeout,
                                             true};
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
      res.set(boost::beast::http::field::server, "velmira-signal");
    }));
    ws_.read_message_max(shared_.options.max_message_bytes);
    ws_.auto_fragment(false);
    ws_.async_accept(req, [self = this->shared_from_this()](boost::beast::error_code ec) {
      self->OnAccepted(ec);
    });
  }

  void Send(std::string text) override {
    boost::asio::post(ws_.get_executor(),
                      [self = this->shared_from_this(), t = std::move(text)]() mutable {
                        self->Enqueue(std::move(t));
                      });
  }

  void Close(CloseWhy why) override {
    boost::asio::post(ws_.get_executor(),
                      [self = this->shared_from_this(), why] { self->BeginClose(why); });
  }

  void Shutdown() override { Close(CloseWhy::kShutdown); }

  void Settle(std::function<void(Registration&)> settle) override {
    boost::asio::post(ws_.get_executor(),
                      [self = this->shared_from_this(), settle = std::move(settle)] {
                        settle(self->reg_);
                        self->waiting_for_hub_ = false;
                        if (!self->reg_.number.empty()) self->register_timer_.cancel();
                        if (!self->ended_) self->Read();
                      });
  }

  const std::string& Name() const override { return name_; }

 private:
  void OnAccepted(boost::beast::error_code ec) {
    if (ec) return End("handshake failed: " + ec.message());
    accepted_ = true;
    base::Log("connection", name_, "opened");
    register_timer_.expires_after(shared_.options.register_timeout);
    register_timer_.async_wait([self = this->shared_from_this()](boost::beast::error_code ec) {
      if (!ec) self->OnRegisterTimeout();
    });
    Read();
    if (close_after_) WriteNext();  // shut down while the handshake ran
  }

  void OnRegisterTimeout() {
    if (ended_ || close_after_ || waiting_for_hub_ || !reg_.number.empty()) return;
    std::string limit = base::LogText(shared_.options.register_timeout);
    base::Log("connection", name_, "refused: no register within", limit);
    Enqueue(ErrorMessage("нет регистрации (register) за " + limit + "; соединение закрыто"));
    BeginClose(CloseWhy::kRefused);
  }

  void Read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](boost::beast::error_code ec,
                                                              size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(boost::beast::error_code ec, size_t n) {
    if (ec) return End(ReadEndText(ec));
    std::string text = boost::beast::buffers_to_string(buffer_.data());
    buffer_.consume(n);
    if (!close_after_) {
      if (limiter_.Allow()) {
        bool had_number = !reg_.number.empty();
        if (!shared_.hub.OnMessage(this->shared_from_this(), reg_, text)) {
          waiting_for_hub_ = true;  // Settle reads on
          return;
        }
        if (!had_number && !reg_.number.empty()) register_timer_.cancel();
      } else {
        base::Log("connection", name_, "refused: more than",
                  shared_.options.max_messages_per_second, "messages per second");
        Enqueue(ErrorMessage("слишком много сообщений; соединение закрыто"));
        BeginClose(CloseWhy::kRefused);
      }
    }
    Read();  // also while closing: the peer's close frame ends the loop
  }

  std::string ReadEndText(boost::beast::error_code ec) const {
    namespace websocket = boost::beast::websocket;
    if (ec == websocket::error::closed) {
      return "close " + std::to_string(int(ws_.reason().code));
    }
    if (ec == boost::beast::error::timeout) return "timed out";
    return ec.message();
  }

  void Enqueue(std::string text) {
    if (ended_ || close_sent_) return;
    if (queued_bytes_ + text.size() > kMaxQueuedBytes) {
      base::Log("connection", name_, "dropped: not reading its messages");
      return Abort();
    }
    queued_bytes_ += text.size();
    queue_.push_back(std::move(text));
    if (!writing_ && accepted_) WriteNext();
  }

  void BeginClose(CloseWhy why) {
    if (close_after_ || ended_) return;
    close_after_ = why;
    if (!accepted_) return;  // OnAccepted finishes the job
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    namespace websocket = boost::beast::websocket;
    if (ended_) return;
    if (queue_.empty()) {
      if (!close_after_ || close_sent_) return;
      close_sent_ = true;
      writing_ = true;
      ws_.async_close(
          CloseCode(*close_after_),
          [self = this->shared_from_this()](boost::beast::error_code) { self->writing_ = false; });
      return;
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(boost::asio::buffer(queue_.front()),
                    [self = this->shared_from_this()](boost::beast::error_code ec, size_t) {
                      self->OnWritten(ec);
                    });
  }

  void OnWritten(boost::beast::error_code ec) {
    writing_ = false;
    queued_bytes_ -= queue_.front().size();
    queue_.pop_front();
    if (ec || ended_) {
      queue_.clear();
      queued_bytes_ = 0;
      return Abort();
    }
    WriteNext();
  }

  static boost::beast::websocket::close_reason CloseCode(CloseWhy why) {
    namespace websocket = boost::beast::websocket;
    switch (why) {
      case CloseWhy::kRefused:
        return websocket::close_code::policy_error;
      case CloseWhy::kReplaced:
        return websocket::close_code::normal;
      case CloseWhy::kShutdown:
        return websocket::close_code::going_away;
    }
    return websocket::close_code::normal;
  }

  // Drops the connection without a close handshake; the pending read then ends it.
  void Abort() { CloseSocket(ws_); }

  void End(const std::string& why) {
    if (ended_) return;
    ended_ = true;
    std::string who =
        reg_.number.empty() ? name_ : name_ + " (" + base::QuoteRemoteID(reg_.number) + ")";
    base::Log("connection", who, "closed:", why);
    register_timer_.cancel();
    shared_.hub.OnClosed(this, reg_);
    shared_.tracker.Remove(id_);
    if (!writing_) {  // a write in flight still uses the front of the queue; OnWritten clears it
      queue_.clear();
      queued_bytes_ = 0;
    }
    Abort();
  }

  boost::beast::websocket::stream<Stream> ws_;
  Shared& shared_;
  const std::string name_;
  const std::string address_;
  RateLimiter limiter_;
  boost::asio::steady_timer register_timer_;
  Tracker::Id id_ = 0;
  boost::beast::flat_buffer buffer_;
  Registration reg_;
  bool waiting_for_hub_ = false;
  std::deque<std::string> queue_;
  size_t queued_bytes_ = 0;
  bool accepted_ = false;
  bool writing_ = false;
  bool close_sent_ = false;
  bool ended_ = false;
  std::optional<CloseWhy> close_after_;
};

}  // namespace signal_server
