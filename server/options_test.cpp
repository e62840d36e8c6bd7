/*
 * Checks ParseOptions against its defaults, against mixed command-line and environment input, and
 * against its exact error messages. Parse feeds ParseOptions an environment read from a map, so no
 * real variables are read. Several cases set one option in both places to confirm that the command
 * line overrides the environment. The error cases compare full message text, so rewording a
 * message in options.cpp needs the same string changed here.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <map>

namespace signal_server {
namespace {

// Names absent from env come back as nullopt, like an unset variable.
base::Result<Options> Parse(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {}) {
  return ParseOptions(args, [&](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

// With no arguments and an empty environment, only the in-struct initializers of Options decide
// these values.
TEST(ParseOptions, Defaults) {
  auto o = Parse({});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->listen_host, "127.0.0.1");
  EXPECT_EQ(o->listen_port, 8080);
  EXPECT_TRUE(o->tls_cert.empty());
  EXPECT_TRUE(o->register_secret.empty());
  EXPECT_EQ(o->max_message_bytes, 65536u);
  EXPECT_EQ(o->max_messages_per_second, 50);
  EXPECT_EQ(o->idle_timeout, std::chrono::seconds(60));
  EXPECT_FALSE(o->allow_any_number);
  EXPECT_FALSE(o->allow_takeover);
  EXPECT_EQ(o->owner_proof_ttl, std::chrono::hours(24 * 30));
  EXPECT_EQ(o->register_timeout, std::chrono::seconds(10));
  EXPECT_EQ(o->max_connections_per_ip, 64);
  EXPECT_EQ(o->max_presence_per_second, 20);
  EXPECT_FALSE(o->redis);
  EXPECT_EQ(o->registration_ttl, std::chrono::seconds(30));
}

TEST(ParseOptions, SwitchesLimitsAndRedis) {
  // "--owner-proof-days 2" yields 2 * 86400 s, which becomes 48 hours. ALLOW_TAKEOVER=true from
  // the environment is overridden by "--allow-takeover=no", and "--max-connections-per-ip=0"
  // checks that the lower bound of 0 is accepted.
  auto o = Parse({"--allow-any-number", "--register-timeout", "3", "--max-connections-per-ip=0",
                  "--allow-takeover=no", "--owner-proof-days", "2"},
                 {{"VELMIRA_SIGNAL_ALLOW_TAKEOVER", "true"},
                  {"VELMIRA_SIGNAL_MAX_PRESENCE_PER_SECOND", "5"},
                  {"VELMIRA_SIGNAL_REDIS", "redis://:pw@10.0.0.5:6380/1"},
                  {"VELMIRA_SIGNAL_REGISTRATION_TTL", "6"}});
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_TRUE(o->allow_any_number);
  EXPECT_FALSE(o->allow_takeover);  // the command line wins
  EXPECT_EQ(o->owner_proof_ttl, std::chrono::hours(48));
  EXPECT_EQ(o->register_timeout, std::chrono::seconds(3));
  EXPECT_EQ(o->max_connections_per_ip, 0);
  EXPECT_EQ(o->max_presence_per_second, 5);
  ASSERT_TRUE(o->redis);
  // The expected description leaves out ":pw@", while the password field holds "pw".
  EXPECT_EQ(o->redis->Describe(), "10.0.0.5:6380/1");
  EXPECT_EQ(o->redis->password, "pw");
  EXPECT_EQ(o->registration_ttl, std::chrono::seconds(6));
  EXPECT_NE(UsageText().find("--max-connections-per-ip"), std::string::npos);
}

TEST(ParseOptions, CommandLineAndEnvironment) {
  // Mixes "--name value" and "--name=value" forms. PRESENCE_TOKEN " tok " checks trimming, and
  // MAX_MESSAGES_PER_SECOND and THREADS fill fields the command line leaves alone.
  auto o = Parse({"--listen", "0.0.0.0:9000", "--register-secret=abc", "--max-message-bytes",
                  "2048", "--idle-timeout=30", "--tls-cert", "c.pem", "--tls-key", "k.pem"},
                 {{"VELMIRA_SIGNAL_REGISTER_SECRET", "from-env"},
                  {"VELMIRA_SIGNAL_PRESENCE_TOKEN", " tok "},
                  {"VELMIRA_SIGNAL_MAX_MESSAGES_PER_SECOND", "7"},
                  {"VELMIRA_SIGNAL_THREADS", "3"}});
  ASSERT_TRUE(o) << o.error().message();
  EXPECT_EQ(o->listen_host, "0.0.0.0");
  EXPECT_EQ(o->listen_port, 9000);
  EXPECT_EQ(o->register_secret, "abc");  // the command line wins
  EXPECT_EQ(o->presence_token, "tok");
  EXPECT_EQ(o->max_messages_per_second, 7);
  EXPECT_EQ(o->max_message_bytes, 2048u);
  EXPECT_EQ(o->idle_timeout, std::chrono::seconds(30));
  EXPECT_EQ(o->threads, 3);
  EXPECT_EQ(o->tls_cert, "c.pem");
  EXPECT_EQ(o->tls_key, "k.pem");

  // Brackets around an IPv6 host are stripped, and port 0 passes the range check.
  auto v6 = Parse({"--listen=[::1]:0"});
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->listen_host, "::1");
  EXPECT_EQ(v6->listen_port, 0);
}

TEST(ParseOptions, Errors) {
  // The "yes" case shows that a switch never consumes the next argument. The environment cases
  // show the variable-name prefix in front of the option's own message.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* error;
  } cases[] = {
      {{"--nope"}, {}, "unknown option --nope"},
      {{"--listen"}, {}, "--listen needs a value"},
      {{"--listen", "8080"}, {}, "--listen: expected HOST:PORT, got \"8080\""},
      {{"--listen", "h:70000"},
       {},
       "--listen: expected a whole number from 0 to 65535, got \"70000\""},
      {{"--threads", "x"}, {}, "--threads: expected a whole number from 0 to 256, got \"x\""},
      {{"--tls-cert", "c.pem"}, {}, "--tls-cert and --tls-key go together"},
      {{"extra"}, {}, "unexpected argument \"extra\""},
      {{"--allow-any-number", "yes"}, {}, "unexpected argument \"yes\""},
      {{},
       {{"VELMIRA_SIGNAL_ALLOW_ANY_NUMBER", "maybe"}},
       "VELMIRA_SIGNAL_ALLOW_ANY_NUMBER: --allow-any-number: expected 1/0, true/false, yes/no or "
       "on/off, got \"maybe\""},
      {{"--register-timeout", "0"},
       {},
       "--register-timeout: expected a whole number from 1 to 3600, got \"0\""},
      {{"--redis", "rediss://h"},
       {},
       "--redis: rediss:// (TLS) is not available: the Redis client library of this build "
       "(hiredis 0.14) has no TLS; reach Redis over a private network or a TLS tunnel and use "
       "redis://"},
      {{},
       {{"VELMIRA_SIGNAL_IDLE_TIMEOUT", "1"}},
       "VELMIRA_SIGNAL_IDLE_TIMEOUT: --idle-timeout: expected a whole number from 2 to 86400, got "
       "\"1\""},
  };
  // ASSERT_FALSE stops the test at the first case that parses when it should fail, printing that
  // case's expected message.
  for (const auto& c : cases) {
    auto o = Parse(c.args, c.env);
    ASSERT_FALSE(o) << c.error;
    EXPECT_EQ(o.error().message(), c.error);
  }
}

}  // namespace
}  // namespace signal_server
