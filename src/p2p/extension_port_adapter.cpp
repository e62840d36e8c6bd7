#include "p2p/extension_port_adapter.h"

#include <deque>
#include <mutex>
#include <variant>

#include "base/log.h"
#include "p2p/video_messages.h"

namespace p2p {
namespace {

class Adapter final : public ExtensionPort {
 public:
  Adapter(const std::shared_ptr<ExtensionChannel>& channel, std::string feature)
      : channel_(channel), feature_(std::move(feature)) {}

  // Registers with the channel; after construction, once the object is shared.
  void Attach(ExtensionChannel& channel, const std::vector<std::string>& types) {
    std::weak_ptr<State> weak = state_;
    for (const auto& type : types) {
      channel.Handle(feature_, type, [weak](const base::json::Value& m) {
        if (auto s = weak.lock()) s->Arrived(m);
      });
    }
    // The channel runs its hello callbacks itself, so it is alive then.
    channel.OnHello([weak, c = &channel, feature = feature_] {
      if (auto s = weak.lock()) s->Arrived(c->Both(feature));
    });
  }

  bool Send(const base::json::Value& message) override {
    if (!message.is_object()) return false;
    auto ext = message.find("ext");
    if (ext == message.end() || !ext->is_string()) return false;
    base::json::Value body = message;
    body.erase("ext");
    auto channel = channel_.lock();
    if (!channel) return false;
    auto sent = channel->Send(feature_, ext->get<std::string>(), std::move(body));
    if (!sent) base::Log("расширения:", feature_ + ":", sent.error());
    return bool(sent);
  }

  void Listen(Handlers handlers) override { state_->Listen(std::move(handlers)); }

 private:
  // A features report (bool) or a message.
  using Item = std::variant<bool, base::json::Value>;

  struct State {
    std::mutex mu;
    Handlers handlers;
    bool listening = false;
    bool draining = false;  // Listen is handing over what was kept
    std::deque<Item> kept;

    void Arrived(Item r) {
      {
        std::lock_guard lock(mu);
        if (!listening || draining) {
          kept.push_back(std::move(r));
          return;
        }
      }
      Deliver(r);
    }

    void Listen(Handlers h) {
      {
        std::lock_guard lock(mu);
        handlers = std::move(h);
        listening = true;
        draining = true;
      }
      // Reports that come meanwhile join the queue, so the order holds.
      for (;;) {
        Item r;
        {
          std::lock_guard lock(mu);
          if (kept.empty()) {
            draining = false;
            return;
          }
          r = std::move(kept.front());
          kept.pop_front();
        }
        Deliver(r);
      }
    }

    // Outside the lock: a handler may send.
    void Deliver(const Item& r) {
      if (const bool* both = std::get_if<bool>(&r)) {
        if (handlers.features) handlers.features(*both);
      } else if (handlers.message) {
        handlers.message(std::get<base::json::Value>(r));
      }
    }
  };

  // Weakly: the channel's owner decides when it goes (the channel's handlers may hold the
  // port's owner).
  const std::weak_ptr<ExtensionChannel> channel_;
  const std::string feature_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

std::shared_ptr<ExtensionPort> NewExtensionPort(std::shared_ptr<ExtensionChannel> channel,
                                                std::string feature,
                                                std::vector<std::string> types) {
  if (!channel) return nullptr;
  auto port = std::make_shared<Adapter>(channel, std::move(feature));
  port->Attach(*channel, types);
  return port;
}

ExtensionPortFactory VideoPortsOverExtensions() {
  return [](const std::shared_ptr<ExtensionChannel>& channel) -> std::shared_ptr<ExtensionPort> {
    if (!channel) return nullptr;
    return NewExtensionPort(
        channel, std::string(kVideoFeature),
        {std::string(kExtVideoOffer), std::string(kExtVideoAnswer), std::string(kExtVideoFailed)});
  };
}

}  // namespace p2p
