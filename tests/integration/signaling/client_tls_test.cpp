// wss:// and https:// with and without a certificate pin, against servers made in the test.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <fstream>

#include "raw_ws_server.h"
#include "signaling/client.h"
#include "temp_dir.h"
#include "test_cert.h"

namespace signaling {
namespace {

using namespace std::chrono_literals;
using testsupport::MakeSelfSignedCert;
using testsupport::RawServerOptions;
using testsupport::RawWsServer;
using testsupport::TestCert;
using testsupport::TestCertOptions;

const std::string kPeer = "123456789";

// Options for a raw test server that serves TLS with the given certificate and key.
RawServerOptions ServingWith(const TestCert& cert) {
  RawServerOptions o;
  o.cert_pem = cert.cert_pem;
  o.key_pem = cert.key_pem;
  return o;
}

// Dials with only a pin, no token or secret; an empty pin leaves ordinary certificate verification
// in place.
base::Result<std::unique_ptr<Client>> DialPinned(const std::string& url, const std::string& pin) {
  return Client::Dial(std::stop_token(), url, kPeer, "", "", pin);
}

// With a pin, the certificate's validity dates and names are not checked; only the pin decides.
TEST(ClientTLS, PinnedCertificateIsAcceptedWhateverItsDatesAndNames) {
  TestCertOptions expired;
  // Valid from 60 days ago until 30 days ago, so already expired.
  expired.not_before = std::chrono::hours(-24 * 60);
  expired.not_after = std::chrono::hours(-24 * 30);
  TestCertOptions other_host;
  // Names another host, while the test dials 127.0.0.1.
  other_host.common_name = "other.example";
  other_host.dns_names = {"other.example"};
  for (const TestCertOptions& options : {TestCertOptions{}, expired, other_host}) {
    TestCert cert = MakeSelfSignedCert(options);
    RawWsServer server(ServingWith(cert));
    std::string pin = cert.pin_hex;
    // Upper-cases the pin and pads it with spaces and a newline; acceptance shows the client trims
    // it and compares hex without regard to case.
    for (char& c : pin) c = char(std::toupper(static_cast<unsigned char>(c)));
    auto client = DialPinned(server.WsURL(), "  " + pin + "\n");
    ASSERT_TRUE(client) << options.common_name << ": " << client.error().message();
    // The register message arriving shows the TLS handshake and the upgrade both completed.
    ASSERT_TRUE(server.WaitForReceived(1, 10s));
    EXPECT_EQ(server.Received()[0], R"({"type":"register","peerId":"123456789"})");

    // The presence query goes over https with the same pin.
    server.SetHttpReply({200, "", R"({"online":true})", false});
    auto online = (*client)->QueryPresence("987654321");
    ASSERT_TRUE(online) << online.error().message();
    EXPECT_TRUE(*online);
    // Exactly one HTTP request reached the server, the presence query.
    EXPECT_EQ(server.HttpRequests().size(), 1u);
    EXPECT_TRUE((*client)->Close());
  }
}

TEST(ClientTLS, SchemeInCapitalsIsStillWss) {
  TestCert cert = MakeSelfSignedCert();
  RawWsServer server(ServingWith(cert));
  std::string url = "WSS://127.0.0.1:" + std::to_string(server.port()) + "/ws";
  auto client = DialPinned(url, cert.pin_hex);
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_TRUE((*client)->Close());
}

// Both certificates are made the same way, but their keys, and so their pins, differ.
TEST(ClientTLS, AnyOtherCertificateIsRefused) {
  TestCert served = MakeSelfSignedCert();
  TestCert pinned = MakeSelfSignedCert();  // same names, another key
  RawWsServer server(ServingWith(served));
  auto client = DialPinned(server.WsURL(), pinned.pin_hex);
  ASSERT_FALSE(client);
  // The failure carries both a readable message and the ErrPinMismatch identity that callers can
  // test for.
  EXPECT_EQ(client.error().message(), "несовпадение отпечатка TLS (pin)");
  EXPECT_TRUE(client.error().Is(ErrPinMismatch));
  // The server received no WebSocket message, so the pin mismatch stopped the client before
  // registration.
  EXPECT_TRUE(server.Received().empty());

  // The presence client with the same settings refuses the server just the same.
  auto pin = TLSConfigForCertPin(pinned.pin_hex);
  // Builds, from the same pin, the TLS configuration that the presence HTTP client uses.
  ASSERT_TRUE(pin);
  auto http = detail::MakeHTTPClient(server.HttpBase(), *pin);
  ASSERT_TRUE(http);
  // Queries presence with an empty token through the pinned HTTP client.
  auto online = detail::QueryPresenceWith(server.HttpBase(), "", *http, "987654321");
  ASSERT_FALSE(online);
  EXPECT_TRUE(online.error().Is(ErrPinMismatch)) << online.error().message();
  // The pin mismatch stops the client before any HTTP request is sent.
  EXPECT_TRUE(server.HttpRequests().empty());
}

// A server limited to TLS 1.1 is refused even with the right pin.
TEST(ClientTLS, ServerOfferingOnlyTLS11IsRefused) {
  TestCert cert = MakeSelfSignedCert();
  RawServerOptions o = ServingWith(cert);
  o.min_tls_version = TLS1_1_VERSION;
  o.max_tls_version = TLS1_1_VERSION;
  RawWsServer server(o);
  auto client = DialPinned(server.WsURL(), cert.pin_hex);
  ASSERT_FALSE(client);
  EXPECT_FALSE(client.error().Is(ErrPinMismatch));
  // The error starts with "tls: ", a handshake failure rather than a pin mismatch.
  EXPECT_EQ(client.error().message().rfind("tls: ", 0), 0u) << client.error().message();
  EXPECT_TRUE(server.Received().empty());

  // The same server allowing TLS 1.2 is accepted, so the refusal was the protocol version.
  RawServerOptions modern = ServingWith(cert);
  // The server still offers 1.1 but also 1.2, so the successful dial has negotiated 1.2.
  modern.min_tls_version = TLS1_1_VERSION;
  modern.max_tls_version = TLS1_2_VERSION;
  RawWsServer server12(modern);
  auto ok = DialPinned(server12.WsURL(), cert.pin_hex);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_TRUE((*ok)->Close());
}

// Without a pin the ordinary verification applies: the trust store (here our certificate, through
// SSL_CERT_FILE) and the host name.
class OrdinaryVerification : public ::testing::Test {
 protected:
  // Trusts the test certificate by pointing SSL_CERT_FILE at a file holding it.
  void SetUp() override {
    cert_ = MakeSelfSignedCert();  // for "localhost" only
    std::ofstream(dir_.File("trusted.pem")) << cert_.cert_pem;
    // Remembers the previous value so TearDown can restore it.
    const char* old = getenv("SSL_CERT_FILE");
    if (old) old_ = old;
    setenv("SSL_CERT_FILE", dir_.File("trusted.pem").c_str(), 1);
  }
  // Restores SSL_CERT_FILE as it was, or removes it if it was unset before.
  void TearDown() override {
    if (old_) {
      setenv("SSL_CERT_FILE", old_->c_str(), 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
  }
  testsupport::TempDir dir_;
  TestCert cert_;
  // Empty when SSL_CERT_FILE was not set before the test.
  std::optional<std::string> old_;
};

TEST_F(OrdinaryVerification, TrustedCertificateForTheRightName) {
  RawWsServer server(ServingWith(cert_));
  std::string by_name = "wss://localhost:" + std::to_string(server.port()) + "/ws";
  // An empty pin selects ordinary verification, which succeeds for a trusted certificate reached
  // by its name.
  auto client = DialPinned(by_name, "");
  ASSERT_TRUE(client) << client.error().message();
  server.SetHttpReply({200, "", R"({"online":true})", false});
  auto online = (*client)->QueryPresence("987654321");
  ASSERT_TRUE(online) << online.error().message();
  EXPECT_TRUE(*online);
  EXPECT_TRUE((*client)->Close());

  // The certificate does not name 127.0.0.1.
  auto by_address = DialPinned(server.WsURL(), "");
  // The same trusted certificate fails verification when the server is reached by an address it
  // does not name.
  ASSERT_FALSE(by_address);
  EXPECT_NE(by_address.error().message().find("certificate verify failed"), std::string::npos)
      << by_address.error().message();
}

TEST_F(OrdinaryVerification, UntrustedCertificateIsRefused) {
  // Made like cert_ but not in the trust file, so it cannot be verified.
  TestCert stranger = MakeSelfSignedCert();
  RawWsServer server(ServingWith(stranger));
  auto client = DialPinned("wss://localhost:" + std::to_string(server.port()) + "/ws", "");
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().message().find("certificate verify failed"), std::string::npos)
      << client.error().message();
  // Verification fails before any WebSocket message is sent.
  EXPECT_TRUE(server.Received().empty());
}

}  // namespace
}  // namespace signaling
