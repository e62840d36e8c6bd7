/*
 * Checks the lookup form of ASCII, mixed-case and Cyrillic names and of an IPv4 literal. An
 * over-long label makes ToASCIIHost fail, while ASCIIHostOrAsWritten returns it unchanged.
 */
#include "base/idna.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ToASCIIHost, LookupForm) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"example.com", "example.com"},
      {"Example.COM", "example.com"},
      {"пример.рф", "xn--e1afmkfd.xn--p1ai"},
      {"ПРИМЕР.РФ", "xn--e1afmkfd.xn--p1ai"},
      {"127.0.0.1", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    auto got = ToASCIIHost(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(ToASCIIHost, UnconvertibleNamesFallBackToTheWrittenForm) {
  // A label longer than 63 octets is not a valid name.
  std::string long_label(70, 'a');
  EXPECT_FALSE(ToASCIIHost(long_label));
  EXPECT_EQ(ASCIIHostOrAsWritten(long_label), long_label);
  // A convertible name is still lowered and encoded by the fallback variant.
  EXPECT_EQ(ASCIIHostOrAsWritten("Связь.Example"), "xn--b1ak2a9bn.example");
}

}  // namespace
}  // namespace base
