#include "http_api.h"

#include <gtest/gtest.h>

namespace signal_server {
namespace {

namespace http = boost::beast::http;

class FakePeer : public Peer {
 public:
  void Send(std::string) override {}
  void Close(CloseWhy) override {}
  const std::string& Name() const override { return name_; }

 private:
  std::string name_ = "fake";
};

Request Get(const std::string& target, const std::string& auth = "",
            http::verb verb = http::verb::get) {
  Request req{verb, target, 11};
  if (!auth.empty()) req.set(http::field::authorization, auth);
  return req;
}

class HttpAPITest : public ::testing::Test {
 protected:
  HttpAPITest() {
    std::string registered;
    hub.OnMessage(peer, registered, R"({"type":"register","peerId":"123456789"})");
  }
  Hub hub{""};
  std::shared_ptr<FakePeer> peer = std::make_shared<FakePeer>();
};

TEST_F(HttpAPITest, PresenceAnswers) {
  struct Case {
    const char* target;
    const char* body;
  } cases[] = {
      {"/presence?target=123456789", "{\"online\":true}\n"},
      {"/presence?target=+123456789%20", "{\"online\":true}\n"},
      {"/presence?x=1&target=123456789", "{\"online\":true}\n"},
      {"/presence?target=987654321", "{\"online\":false}\n"},
  };
  for (const auto& c : cases) {
    Response res = HandleHTTP(Get(c.target), hub, 1, "");
    EXPECT_EQ(res.result(), http::status::ok) << c.target;
    EXPECT_EQ(res.body(), c.body) << c.target;
    EXPECT_EQ(res[http::field::content_type], "application/json");
  }
}

TEST_F(HttpAPITest, PresenceTokenIsRequiredWhenConfigured) {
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
    Response res = HandleHTTP(Get("/presence?target=123456789", c.auth), hub, 1, "tok");
    EXPECT_EQ(res.result(), c.want) << c.auth;
    if (c.want == http::status::unauthorized) {
      EXPECT_EQ(res[http::field::www_authenticate], "Bearer");
      EXPECT_EQ(res.body().find("online"), std::string::npos);
    }
  }
}

TEST_F(HttpAPITest, OtherRequests) {
  EXPECT_EQ(HandleHTTP(Get("/presence"), hub, 1, "").result(), http::status::bad_request);
  EXPECT_EQ(HandleHTTP(Get("/presence?target=%20"), hub, 1, "").result(),
            http::status::bad_request);
  EXPECT_EQ(HandleHTTP(Get("/nothing"), hub, 1, "").result(), http::status::not_found);
  Response post = HandleHTTP(Get("/presence?target=1", "", http::verb::post), hub, 1, "");
  EXPECT_EQ(post.result(), http::status::method_not_allowed);
  EXPECT_EQ(post[http::field::allow], "GET, HEAD");

  Response health = HandleHTTP(Get("/healthz"), hub, 7, "tok");
  EXPECT_EQ(health.result(), http::status::ok);
  EXPECT_EQ(health.body(), "{\"status\":\"ok\",\"connections\":7,\"registered\":1}\n");

  Response head = HandleHTTP(Get("/healthz", "", http::verb::head), hub, 7, "");
  EXPECT_EQ(head.result(), http::status::ok);
  EXPECT_TRUE(head.body().empty());
  EXPECT_EQ(head[http::field::content_length], "47");
}

}  // namespace
}  // namespace signal_server
