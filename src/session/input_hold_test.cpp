#include "session/input_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace session {
namespace {

const std::string kMove1 = R"({"t":"mm","x":0.1,"y":0.1})";
const std::string kMove2 = R"({"t":"mm","x":0.2,"y":0.2})";
const std::string kMove3 = R"({"t":"mm","x":0.3,"y":0.3})";
const std::string kDown = R"({"t":"md","x":0.2,"y":0.2,"b":0})";
const std::string kKey = R"({"t":"kr","r":1103})";

TEST(InputHold, HoldsOnlyWhileAFileGoesToThatComputerAndMergesMovesInARow) {
  inputHold hold;
  EXPECT_FALSE(hold.Hold("111", kMove1));  // nothing under way: sent by the caller
  ASSERT_TRUE(hold.Begin("111"));
  EXPECT_FALSE(hold.Begin("111"));         // one file at a time
  EXPECT_FALSE(hold.Hold("222", kMove1));  // another connection is not held
  for (const auto& e : {kMove1, kMove2, kDown, kMove1, kMove2, kMove3, kKey}) {
    EXPECT_TRUE(hold.Hold("111", e));
  }
  EXPECT_EQ(hold.TakeOrEnd(), (std::vector<std::string>{kMove2, kDown, kMove3, kKey}));
  // Still held until a take finds nothing; a move after a take is not merged into a sent one.
  EXPECT_TRUE(hold.Hold("111", kMove1));
  EXPECT_EQ(hold.TakeOrEnd(), (std::vector<std::string>{kMove1}));
  EXPECT_TRUE(hold.TakeOrEnd().empty());
  EXPECT_FALSE(hold.Active());
  EXPECT_FALSE(hold.Hold("111", kMove1));
  EXPECT_TRUE(hold.Begin("111"));  // the next file
}

TEST(InputHold, AFullHoldDropsFurtherEvents) {
  inputHold hold;
  ASSERT_TRUE(hold.Begin("111"));
  for (size_t i = 0; i < inputHold::kMaxHeld; ++i) EXPECT_TRUE(hold.Hold("111", kKey));
  EXPECT_TRUE(hold.Hold("111", kDown));  // taken, but dropped
  auto held = hold.TakeOrEnd();
  EXPECT_EQ(held.size(), inputHold::kMaxHeld);
  EXPECT_EQ(held.back(), kKey);
}

}  // namespace
}  // namespace session
