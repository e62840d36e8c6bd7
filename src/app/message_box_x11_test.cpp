// The Linux error box against stand-in zenity and xmessage programs that record how they were
// started. The stand-ins are shell scripts only so they can record; the box itself starts them
// with an argument vector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/message_box.h"
#include "app/test_env.h"
#include "base/files.h"
#include "temp_dir.h"

namespace app {
namespace {

using testenv::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Writes each argument followed by a NUL to $BOX_OUT/args, its standard input to $BOX_OUT/stdin
// and its environment to $BOX_OUT/env; then waits a little and leaves $BOX_OUT/done, so a caller
// that does not wait would see no "done" file.
constexpr char kRecorder[] = R"(#!/bin/sh
for a in "$0" "$@"; do printf '%s\000' "$a"; done > "$BOX_OUT/args"
/bin/cat > "$BOX_OUT/stdin"
/usr/bin/env > "$BOX_OUT/env"
/bin/sleep 0.3
: > "$BOX_OUT/done"
)";

// A text that a shell would act on in several ways.
const std::string kNastyText =
    "Сбой \"$(touch pwned)\" `touch pwned2`; rm -rf ~ 'q' \\ <b>&amp; --help\n-x --title=X";

class MessageBoxTest : public ::testing::Test {
 protected:
  void Install(const std::string& name) {
    ASSERT_TRUE(base::WriteFile(bin_.File(name), kRecorder, 0755));
  }
  std::vector<std::string> Args() const {
    std::string raw = base::ReadFile(out_.File("args")).value_or("");
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t nul = raw.find('\0'); nul != std::string::npos; nul = raw.find('\0', start)) {
      args.push_back(raw.substr(start, nul - start));
      start = nul + 1;
    }
    return args;
  }
  bool Ran() const { return base::Exists(out_.File("args")); }

  testsupport::TempDir bin_, out_, cwd_;
  ScopedEnv path_{"PATH", bin_.path()};
  ScopedEnv box_out_{"BOX_OUT", out_.path()};
  ScopedEnv display_{"DISPLAY", ":97"};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(MessageBoxTest, ZenityGetsTheTextAsOneArgumentAndIsWaitedFor) {
  Install("zenity");
  Install("xmessage");
  ShowErrorBox("Вельмира", kNastyText);
  ASSERT_TRUE(base::Exists(out_.File("done"))) << "returned before the box closed";
  EXPECT_THAT(Args(), ElementsAre(bin_.File("zenity"), "--error", "--no-markup", "--title=Вельмира",
                                  "--text=" + kNastyText));
  EXPECT_FALSE(base::Exists("pwned"));
  EXPECT_FALSE(base::Exists("pwned2"));
}

TEST_F(MessageBoxTest, XmessageGetsTheTextOnItsInputInAUtf8Locale) {
  Install("xmessage");
  ShowErrorBox("Вельмира", kNastyText);
  ASSERT_TRUE(base::Exists(out_.File("done")));
  EXPECT_THAT(Args(),
              ElementsAre(bin_.File("xmessage"), "-center", "-title", "Вельмира", "-buttons",
                          "OK:0", "-default", "OK", "-xrm", "*international: true", "-file", "-"));
  EXPECT_EQ(*base::ReadFile(out_.File("stdin")), kNastyText);
  EXPECT_THAT(*base::ReadFile(out_.File("env")), HasSubstr("\nLC_ALL=C.UTF-8\n"));
}

TEST_F(MessageBoxTest, WaylandOnlyUsesZenityNotXmessage) {
  ScopedEnv no_x("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  Install("xmessage");
  ShowErrorBox("Вельмира", "Сбой");
  EXPECT_FALSE(Ran());
  Install("zenity");
  ShowErrorBox("Вельмира", "Сбой");
  EXPECT_THAT(Args(), ElementsAre(bin_.File("zenity"), "--error", "--no-markup", "--title=Вельмира",
                                  "--text=Сбой"));
}

TEST_F(MessageBoxTest, NothingRunsWithoutADisplayOrForATextWithNul) {
  Install("zenity");
  {
    ScopedEnv no_x("DISPLAY", std::nullopt);
    ShowErrorBox("Вельмира", "Сбой");
  }
  EXPECT_FALSE(Ran());
  ShowErrorBox("Вельмира", std::string("Сбой\0хвост", 19));
  EXPECT_FALSE(Ran());
}

TEST_F(MessageBoxTest, NoHelperInstalledShowsNothing) {
  ShowErrorBox("Вельмира", "Сбой");
  EXPECT_FALSE(Ran());
}

}  // namespace
}  // namespace app
