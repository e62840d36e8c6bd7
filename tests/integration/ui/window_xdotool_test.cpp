// The main window's entries and buttons driven with xdotool; the clipboard read with xclip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "peerid/peerid_format.h"
#include "storage/program_settings.h"
#include "window_driver.h"

namespace {

using namespace std::chrono_literals;

using WindowUnderXdotool = testsupport::WindowDriver;

TEST_F(WindowUnderXdotool, TypingACyrillicCodeSavesItAndTheSeventhCharacterIsCut) {
  std::string saved_code, entry_after_seventh, hint;
  int starts_while_running = -1;
  RunWindow([&] {
    // The count is taken while the window runs, so the start from RunWindow gives 1 here and the
    // stop shows only after the window closes.
    starts_while_running = session_->starts();
    // The display's layout is switched to Russian before Cyrillic key names are sent.
    ASSERT_TRUE(Tool({"/usr/bin/setxkbmap", "-layout", "ru"}).exit);
    Click("access_code");
    Xdotool({"key", "--delay", "60", "Cyrillic_KA", "Cyrillic_o", "Cyrillic_de", "1", "2", "3"});
    // The result is not checked here; `saved_code` keeps the last value read and is compared after
    // the run.
    WaitFor([&] {
      auto s = storage::LoadProgramSettings();
      saved_code = s ? s->HostAccessCode : "";
      return saved_code == "Код123";
    });
    // A seventh character goes to an entry that already holds six, and the entry is expected to
    // stay "Код123".
    Xdotool({"key", "Cyrillic_ya"});
    std::this_thread::sleep_for(300ms);
    entry_after_seventh =
        OnUi<std::string>([](ui::MainWindowState& s) { return s.access_code.text; });
    hint = OnUi<std::string>([](ui::MainWindowState& s) { return s.code_hint; });
  });
  EXPECT_EQ(starts_while_running, 1);
  EXPECT_EQ(session_->stops(), 1);
  EXPECT_EQ(saved_code, "Код123");
  EXPECT_EQ(entry_after_seventh, "Код123");
  EXPECT_EQ(hint, ui::kHintSaved);
  // Read again after the window has closed, so the saved value has to outlast the run.
  EXPECT_EQ(storage::LoadProgramSettings()->HostAccessCode, "Код123");
}

TEST_F(WindowUnderXdotool, CopyingTheOwnNumberPutsTheGroupedNumberOnTheClipboard) {
  std::string clipboard, status;
  RunWindow([&] {
    Click("own_copy");
    // The clipboard is read while the window that owns it is still running.
    auto r = Tool({"/usr/bin/xclip", "-o", "-selection", "clipboard"});
    ASSERT_TRUE(r.exit && r.exit->exited) << r.err;
    clipboard = r.out;
    status = OnUi<std::string>([](ui::MainWindowState& s) { return s.status; });
  });
  // `peer_id_` comes from the config that RunWindow's factory received.
  ASSERT_EQ(peer_id_.size(), 9u);
  EXPECT_EQ(clipboard, peerid::FormatPeerIDDisplay(peer_id_));
  EXPECT_EQ(status, "Номер скопирован — можно отправить его другому человеку");
}

}  // namespace
