/*
 * Checks that FormatStackFrame demangles only a mangled name between "(" and the offset, and
 * leaves C names, frames without a symbol and cut lines as they came.
 */
#include "app/stack_frame.h"

#include <gtest/gtest.h>

namespace app::platform {
namespace {

TEST(FormatStackFrame, DemanglesTheSymbolAndKeepsTheRest) {
  struct Case {
    const char* line;
    const char* want;
  };
  // The cut line has a "(" but neither "+" nor ")", so find_first_of returns npos and the line
  // comes back whole.
  const Case cases[] = {
      {"./velmira(_ZN3app8runEntryERKSt8functionIFN2tl8expectedIvN4base5ErrorEEERN2ui3AppEEE+0x1c) "
       "[0x55d0c]",
       "./velmira(app::runEntry(std::function<tl::expected<void, base::Error> (ui::App&)> const&)"
       "+0x1c) [0x55d0c]"},
      {"/lib/libc.so.6(_ZN3app3runEv) [0x1]", "/lib/libc.so.6(app::run()) [0x1]"},
      {"./velmira(main+0x10) [0x1234]", "./velmira(main+0x10) [0x1234]"},    // C name: unchanged
      {"./velmira(f+0x10) [0x1234]", "./velmira(f+0x10) [0x1234]"},          // not "float"
      {"./velmira(+0x5e2f1) [0x55e2f1]", "./velmira(+0x5e2f1) [0x55e2f1]"},  // no symbol
      {"[0x7ffd1234]", "[0x7ffd1234]"},
      {"./velmira(_ZN3app", "./velmira(_ZN3app"},  // cut line
  };
  for (const Case& c : cases) EXPECT_EQ(FormatStackFrame(c.line), c.want) << c.line;
}

TEST(Demangle, LeavesPlainNamesAlone) {
  EXPECT_EQ(Demangle("_ZN2ui10RunAppWithERNS_3AppE"), "ui::RunAppWith(ui::App&)");
  // Demangle on its own does read "i" as a type; in FormatStackFrame, the "_Z" check is what keeps
  // "f" from becoming "float".
  EXPECT_EQ(Demangle("i"), "int");
  EXPECT_EQ(Demangle("not a symbol"), "not a symbol");
}

}  // namespace
}  // namespace app::platform
