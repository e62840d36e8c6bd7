/*
 * Checks Decide across every meaningful combination of its inputs. It pins OwnerProofDigest to hex
 * SHA-256 with empty for empty, and tests the owner-proof length limits. It also covers
 * OwnerBindings' expiry, which each Put restarts, and its capacity rule.
 */
#include "registration_rules.h"

#include <gtest/gtest.h>

#include "owner_bindings.h"

namespace signal_server {
namespace {

TEST(RegistrationRules, Verdicts) {
  // Digests rather than raw proofs, since Decide compares digests.
  const std::string mine = OwnerProofDigest("mine"), other = OwnerProofDigest("other");
  struct Case {
    bool live;
    std::optional<std::string> binding;
    std::string proof;
    bool allow_takeover;
    Verdict want;
  } cases[] = {
      {false, std::nullopt, "", false, Verdict::kAccept},
      {false, std::nullopt, mine, false, Verdict::kAccept},
      {true, std::nullopt, "", false, Verdict::kBusy},
      {true, std::nullopt, mine, false, Verdict::kBusy},
      {true, std::nullopt, "", true, Verdict::kAccept},
      {true, std::nullopt, mine, true, Verdict::kAccept},
      {false, mine, "", false, Verdict::kNeedProof},
      {false, mine, "", true, Verdict::kNeedProof},
      {true, mine, "", true, Verdict::kNeedProof},
      {false, mine, other, false, Verdict::kWrongProof},
      {true, mine, other, true, Verdict::kWrongProof},
      {false, mine, mine, false, Verdict::kAccept},
      {true, mine, mine, false, Verdict::kAccept},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decide(c.live, c.binding, c.proof, c.allow_takeover), c.want)
        << c.live << " " << c.binding.has_value() << " " << c.proof.size() << " "
        << c.allow_takeover;
  }
}

TEST(RegistrationRules, ProofDigestIsHexSHA256AndNeverTheProof) {
  EXPECT_EQ(OwnerProofDigest(""), "");
  // The SHA-256 of "abc" in lower-case hex, the standard test vector.
  EXPECT_EQ(OwnerProofDigest("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(AcceptableOwnerProof(std::string(64, 'f')));
  EXPECT_TRUE(AcceptableOwnerProof(std::string(128, '~')));
  EXPECT_FALSE(AcceptableOwnerProof(std::string(129, 'f')));
  EXPECT_FALSE(AcceptableOwnerProof(""));
}

TEST(OwnerBindingsTest, ExpireAfterTheirTimeAndAreRestartedByUse) {
  using namespace std::chrono_literals;
  // A binding lasts 100 s from its last Put. The Put at 99 s restarts it, so it is still there at
  // 198 s and gone at 199 s, leaving the table empty.
  OwnerBindings b(100s);
  auto t0 = OwnerBindings::Clock::time_point{} + 1h;
  EXPECT_FALSE(b.Get("111111111", t0));
  ASSERT_TRUE(b.Put("111111111", "d1", t0));
  EXPECT_EQ(b.Get("111111111", t0 + 99s), "d1");
  ASSERT_TRUE(b.Put("111111111", "d1", t0 + 99s));
  EXPECT_EQ(b.Get("111111111", t0 + 198s), "d1");
  EXPECT_FALSE(b.Get("111111111", t0 + 199s));
  EXPECT_EQ(b.Size(), 0u);
}

TEST(OwnerBindingsTest, AFullTableKeepsItsOwnersAndBindsNoNewcomer) {
  using namespace std::chrono_literals;
  // With a capacity of 2, a third number is refused while both bindings live. A known number may
  // still be refreshed. At 151 s "2", put at 50 s, has expired and frees a place, while "1",
  // refreshed at 60 s, lasts until 160 s.
  OwnerBindings b(100s, 2);
  auto t0 = OwnerBindings::Clock::time_point{} + 1h;
  ASSERT_TRUE(b.Put("1", "a", t0));
  ASSERT_TRUE(b.Put("2", "b", t0 + 50s));
  EXPECT_FALSE(b.Put("3", "c", t0 + 60s));
  EXPECT_EQ(b.Get("1", t0 + 60s), "a");
  EXPECT_TRUE(b.Put("1", "a", t0 + 60s));  // a known number is refreshed even when full
  // Once one has expired, its place is free.
  EXPECT_TRUE(b.Put("3", "c", t0 + 151s));
  EXPECT_FALSE(b.Get("2", t0 + 151s));
  EXPECT_EQ(b.Get("3", t0 + 151s), "c");
}

}  // namespace
}  // namespace signal_server
