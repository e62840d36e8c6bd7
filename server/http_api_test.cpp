/*
 * Tests HttpApi's /presence and /healthz answers by calling Handle directly with hand-made Beast
 * requests, against a real Hub that holds one registered number. The fixture registers 123456789
 * through Hub::OnMessage before each test, so presence for that number reads online and health
 * reports one registration. Ask collects the response through the completion callback and expects
 * it to have run before Handle returns. FakeShared supplies the Up and NodeID answers for the
 * shared-mode health test.
 */
#include "http_api.h"

#include <gtest/gtest.h>

namespace signal_server {
namespace {

namespace http = boost::beast::http;

// Send and Close discard everything, and Settle applies the change to its own reg at once, so a
// register made through it never waits.
class FakePeer : public Peer {
 public:
  void Send(std::string) override {}
  void Close(CloseWhy) override {}
  void Settle(std::function<void(Registration&)> settle) override { settle(reg); }
  const std::string& Name() const override { return name_; }
  Registration reg;

 private:
  std::string name_ = "fake";
};

class FakeShared : public SharedStatus {
 public:
  bool Up() const override { return up; }
  const std::string& NodeID() const override { return id; }
  bool up = true;
  std::string id = "0123456789abcdef";
};

Request Get(const std::string& target, const std::string& auth = "",
            http::verb verb = http::verb::get) {
  // Version 11 is HTTP/1.1 in Beast's encoding; the Authorization header is set only for a
  // non-empty auth, so the "" case sends none at all.
  Request req{verb, target, 11};
  if (!auth.empty()) req.set(http::field::authorization, auth);
  return req;
}

class HttpAPITest : public ::testing::Test {
 protected:
  // With default HubOptions only nine ASCII digits register, so 123456789 is accepted here and
  // Hub::Registered reads 1 in every health body below.
  HttpAPITest() { hub.OnMessage(peer, peer->reg, R"({"type":"register","peerId":"123456789"})"); }

  // Alone, every answer comes before Handle returns.
  Response Ask(HttpApi& api, const Request& req, const std::string& from = "192.0.2.1",
               size_t connections = 1) {
    std::optional<Response> got;
    api.Handle(req, from, connections, [&](Response r) { got = std::move(r); });
    // When the callback did not run, this check fails and a default Response comes back, so the
    // test reports a failure instead of dereferencing an empty optional.
    EXPECT_TRUE(got);
    return got ? *got : Response{};
  }

  Hub hub{HubOptions{}};
  std::shared_ptr<FakePeer> peer = std::make_shared<FakePeer>();
  HttpApi api{hub, HttpSettings{}};
};

TEST_F(HttpAPITest, PresenceAnswers) {
  // The table shows that '+' and %20 in the query become spaces that are trimmed, that a target
  // that is only whitespace (%0A) counts as missing, and that a target other than nine digits is
  // refused before any lookup.
  struct Case {
    const char* target;
    http::status status;
    const char* body;
  } cases[] = {
      {"/presence?target=123456789", http::status::ok, "{\"online\":true}\n"},
      {"/presence?target=+123456789%20", http::status::ok, "{\"online\":true}\n"},
      {"/presence?x=1&target=123456789", http::status::ok, "{\"online\":true}\n"},
      {"/presence?target=987654321", http::status::ok, "{\"online\":false}\n"},
      // Only peer numbers are looked up.
      {"/presence?target=123456789x", http::status::bad_request,
       "{\"error\":\"target is not a peer number\"}\n"},
      {"/presence?target=12345", http::status::bad_request,
       "{\"error\":\"target is not a peer number\"}\n"},
      {"/presence?target=%0A", http::status::bad_request, "{\"error\":\"missing target\"}\n"},
  };
  for (const auto& c : cases) {
    Response res = Ask(api, Get(c.target));
    EXPECT_EQ(res.result(), c.status) << c.target;
    EXPECT_EQ(res.body(), c.body) << c.target;
    // The JSON content type is expected on every answer, the 400 error bodies included.
    EXPECT_EQ(res[http::field::content_type], "application/json");
  }
}

TEST_F(HttpAPITest, PresenceTokenIsRequiredWhenConfigured) {
  // With presence_token set, the table shows the scheme name matched without regard to case, the
  // token matched exactly ("tok2" is refused), and Basic or a bare token refused.
  HttpApi with_token(hub, HttpSettings{.presence_token = "tok"});
  struct Case {
    const char* auth;
    http::status want;
  } cases[] = {
      {"", http::status::unauthorized},
      {"Bearer wrong", http::status::unauthorized},
      {"Bearer tok", http::status::ok},
      {"bearer tok", http::status::ok},
      {"Bearer tok2", http::status::unauthorized},
      {"Basic dG9rOg==", http::status::unauthorized},
      {"tok", http::status::unauthorized},
  };
  for (const auto& c : cases) {
    Response res = Ask(with_token, Get("/presence?target=123456789", c.auth));
    EXPECT_EQ(res.result(), c.want) << c.auth;
    // A refused answer must carry "WWW-Authenticate: Bearer" and must not leak presence data in
    // its body.
    if (c.want == http::status::unauthorized) {
      EXPECT_EQ(res[http::field::www_authenticate], "Bearer");
      EXPECT_EQ(res.body().find("online"), std::string::npos);
    }
  }
}

TEST_F(HttpAPITest, PresenceRateIsPerClientAddress) {
  HttpApi limited(hub, HttpSettings{.max_presence_per_second = 5});
  int ok_a = 0, limited_a = 0;
  for (int i = 0; i < 20; ++i) {
    Response res = Ask(limited, Get("/presence?target=123456789"), "192.0.2.1");
    if (res.result() == http::status::ok) ++ok_a;
    if (res.result() == http::status::too_many_requests) {
      ++limited_a;
      EXPECT_EQ(res[http::field::retry_after], "1");
    }
  }
  // The burst passes (a slow machine may refill a token meanwhile), the rest is refused.
  EXPECT_GE(ok_a, 5);
  // Five from the burst plus at most two tokens refilled while the loop runs; every other request
  // must be a 429.
  EXPECT_LE(ok_a, 7);
  EXPECT_EQ(ok_a + limited_a, 20);
  // Another address has its own allowance; /healthz is not limited.
  EXPECT_EQ(Ask(limited, Get("/presence?target=123456789"), "192.0.2.2").result(),
            http::status::ok);
  EXPECT_EQ(Ask(limited, Get("/healthz"), "192.0.2.1").result(), http::status::ok);
}

TEST_F(HttpAPITest, OtherRequests) {
  EXPECT_EQ(Ask(api, Get("/presence")).result(), http::status::bad_request);
  EXPECT_EQ(Ask(api, Get("/presence?target=%20")).result(), http::status::bad_request);
  EXPECT_EQ(Ask(api, Get("/nothing")).result(), http::status::not_found);
  // Method is checked before the target, so a POST with an invalid target still gets 405 and the
  // Allow list.
  Response post = Ask(api, Get("/presence?target=1", "", http::verb::post));
  EXPECT_EQ(post.result(), http::status::method_not_allowed);
  EXPECT_EQ(post[http::field::allow], "GET, HEAD");

  // The connections argument (7) goes straight into the body; "registered" comes from the
  // fixture's one registration.
  Response health = Ask(api, Get("/healthz"), "192.0.2.1", 7);
  EXPECT_EQ(health.result(), http::status::ok);
  EXPECT_EQ(health.body(), "{\"status\":\"ok\",\"connections\":7,\"registered\":1}\n");

  Response head = Ask(api, Get("/healthz", "", http::verb::head), "192.0.2.1", 7);
  EXPECT_EQ(head.result(), http::status::ok);
  EXPECT_TRUE(head.body().empty());
  // HEAD has an empty body but keeps the GET body's length: the GET body above has 47 bytes
  // counting its final newline.
  EXPECT_EQ(head[http::field::content_length], "47");
}

// In shared mode health adds the node id and Redis state; with Redis down the answer turns into
// 503 with "degraded", while the counts stay the same.
TEST_F(HttpAPITest, HealthInSharedModeSaysWhetherRedisIsThere) {
  FakeShared shared;
  HttpApi node(hub, HttpSettings{}, &shared);
  Response up = Ask(node, Get("/healthz"), "192.0.2.1", 3);
  EXPECT_EQ(up.result(), http::status::ok);
  EXPECT_EQ(up.body(),
            "{\"status\":\"ok\",\"connections\":3,\"registered\":1,\"node\":\"0123456789abcdef\","
            "\"redis\":\"up\"}\n");
  shared.up = false;
  Response down = Ask(node, Get("/healthz"), "192.0.2.1", 3);
  EXPECT_EQ(down.result(), http::status::service_unavailable);
  EXPECT_EQ(down.body(),
            "{\"status\":\"degraded\",\"connections\":3,\"registered\":1,\"node\":"
            "\"0123456789abcdef\",\"redis\":\"down\"}\n");
}

}  // namespace
}  // namespace signal_server
