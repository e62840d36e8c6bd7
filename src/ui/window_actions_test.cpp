// The main tab's handlers, run without drawing: what they save, show, copy and ask of the session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accesscode/accesscode.h"
#include "base/files.h"
#include "config/config.h"
#include "fake_session.h"
#include "peerid/peerid_format.h"
#include "storage/program_settings.h"
#include "storage/recent.h"
#include "ui/ui_test_support.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using testsupport::FakeSession;

// Tests drive the handlers on a state built by NewState. clipboard_, picks_, next_pick_,
// full_screen_calls_, dir() and RunPosted come from WindowStateTest.
class WindowActions : public testing::WindowStateTest {
 protected:
  // Reads the stored code from disk. If settings cannot be read, it returns a marker that matches
  // no code, so the test fails visibly.
  std::string SavedCode() {
    auto s = storage::LoadProgramSettings();
    EXPECT_TRUE(s) << s.error().message();
    return s ? s->HostAccessCode : "<unreadable>";
  }
  void SaveCode(const std::string& code) {
    // Stores defaults plus the given code, before NewState reads them.
    storage::ProgramSettings s = storage::DefaultProgramSettings();
    s.HostAccessCode = code;
    ASSERT_TRUE(storage::SaveProgramSettings(&s));
  }
  // Types `text` into the access code entry as the user would (the entry's text replaced, then
  // its change handler).
  void Type(MainWindowState& s, const std::string& text) {
    // Unlike setAccessCodeText, this does not raise revision. A raised revision in a test
    // therefore shows a cut made by the handler.
    s.access_code.text = text;
    onAccessCodeChanged(s);
  }
  const Dialog& OnlyDialog(const MainWindowState& s) {
    // Fails the test unless exactly one dialog is open.
    EXPECT_EQ(s.dialogs.size(), 1u);
    return s.dialogs.front();
  }
};

// One state is reused, so each case overwrites the code saved by the one before. Every kept text
// is a valid code, so each ends saved with the saved hint.
TEST_F(WindowActions, LongTextInTheCodeEntryKeepsItsFirstSixCharacters) {
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"Код1234", "Код123"},          // a seventh character typed
      {"ПарольПодлиннее", "Пароль"},  // a pasted long text
      {"ЖЖЖЖЖЖЖ", "ЖЖЖЖЖЖ"},          // counted in characters, not bytes
  };
  auto s = NewState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    uint64_t before = s->access_code.revision;
    Type(*s, c.typed);
    EXPECT_EQ(s->access_code.text, c.kept);
    // Only the cut path raises revision, and every case here is cut.
    EXPECT_GT(s->access_code.revision, before);  // a focused entry takes the cut text over
    EXPECT_FALSE(s->access_code.suppress);
    EXPECT_EQ(SavedCode(), c.kept);
    EXPECT_EQ(s->code_hint, kHintSaved);
  }
}

// A blank entry trims to nothing, and since a code is stored, it is cleared and written.
TEST_F(WindowActions, ClearingTheEntryRemovesTheSavedCode) {
  SaveCode("Код123");
  auto s = NewState();
  EXPECT_EQ(s->access_code.text, "Код123");
  EXPECT_EQ(s->code_hint, kHintSaved);
  Type(*s, "  ");
  EXPECT_EQ(SavedCode(), "");
  EXPECT_EQ(s->code_hint,
            "Пока без пароля: при каждом входящем спросим «Разрешить» или «Отказать».");
}

// The three wrong entries leave "Код123" stored and only change the hint. The last entry is valid
// and replaces it.
TEST_F(WindowActions, IncompleteOrMalformedCodesKeepThePreviousOne) {
  SaveCode("Код123");
  auto s = NewState();
  Type(*s, "Код12");
  EXPECT_EQ(s->code_hint, "Допишите пароль до 6 символов — пока сохранён прежний.");
  EXPECT_EQ(SavedCode(), "Код123");
  // Right length, but it fails IsValidHostCode, which gives the invalid hint.
  Type(*s, "код123");  // no capital letter
  EXPECT_EQ(s->code_hint, "Нужно: 6 символов — русские буквы и цифры, хотя бы одна заглавная.");
  EXPECT_EQ(SavedCode(), "Код123");
  // Trace: " Ключ77" has seven characters and is cut to " Ключ7". Trimmed, that is "Ключ7", five
  // characters, so the hint is the short one.
  Type(*s, " Ключ77");  // cut to six first (" Ключ7"), then trimmed: too short
  EXPECT_EQ(s->access_code.text, " Ключ7");
  EXPECT_EQ(s->code_hint, kHintShort);
  EXPECT_EQ(SavedCode(), "Код123");
  Type(*s, "Ключ77");
  EXPECT_EQ(SavedCode(), "Ключ77");
  EXPECT_EQ(s->code_hint, kHintSaved);
}

TEST_F(WindowActions, StartingFillsTheEntryWithoutSaving) {
  SaveCode("Код123");
  // Counts writes to the settings file, to prove that building the state reads the code without
  // saving it.
  testing::WriteCounter writes(config::SettingsPath());
  auto s = NewState();
  EXPECT_EQ(s->access_code.text, "Код123");
  EXPECT_EQ(s->code_hint, kHintSaved);
  EXPECT_EQ(writes.Count(), 0);
}

TEST_F(WindowActions, ASaveErrorShowsTheErrorAndLeavesTheHint) {
  auto s = NewState();
  // A folder where the settings file belongs: reads fail (defaults are used), saves fail.
  ASSERT_TRUE(base::Remove(config::SettingsPath()));
  ASSERT_TRUE(base::MkdirAll(config::SettingsPath(), 0755));
  std::string hint = s->code_hint;
  Type(*s, "Код123");
  const Dialog& d = OnlyDialog(*s);
  EXPECT_EQ(d.kind, DialogKind::Error);
  EXPECT_FALSE(d.text.empty());
  // The hint is unchanged because saveHostCodeFromEntry returns before refreshCodeHint.
  EXPECT_EQ(s->code_hint, hint);
}

TEST_F(WindowActions, NewCodeIsValidSavedAndAnnounced) {
  auto s = NewState();
  // The new code goes through the entry handler, so it is checked here as saved, hinted and
  // announced.
  onNewCode(*s);
  EXPECT_TRUE(accesscode::IsValidHostCode(s->access_code.text)) << s->access_code.text;
  EXPECT_EQ(SavedCode(), s->access_code.text);
  EXPECT_EQ(s->code_hint, kHintSaved);
  EXPECT_EQ(s->status, "Новый пароль создан — скопируйте и передайте тому, кто подключается");
}

TEST_F(WindowActions, CopyButtonsPutTheShownTextsOnTheClipboard) {
  auto s = NewState();
  onCopyOwnNumber(*s);
  ASSERT_EQ(clipboard_.size(), 1u);
  EXPECT_EQ(clipboard_[0], peerid::FormatPeerIDDisplay(s->cfg.PeerID));
  // Nine digits in three groups of three, with two spaces: 11 characters.
  EXPECT_EQ(clipboard_[0].size(), 11u);  // "123 456 789"
  EXPECT_EQ(s->status, "Номер скопирован — можно отправить его другому человеку");

  s->access_code.text = " Код1 ";  // untrimmed, as it stands
  onCopyAccessCode(*s);
  s->access_code.text = "";
  onCopyAccessCode(*s);  // even when empty
  // Three copies in order: the number, the untrimmed code and the empty code.
  EXPECT_THAT(clipboard_, ElementsAre(clipboard_[0], " Код1 ", ""));
  EXPECT_EQ(s->status, "Пароль скопирован");
}

TEST_F(WindowActions, ConnectWithoutANumberShowsTheInformationDialogAndSendsNothing) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  // Each typed text normalizes to an empty number, so each press gives the information dialog.
  // Answering it leaves the list empty for the next case.
  for (const char* typed : {"", "  ", "abc — "}) {
    s->remote_number.text = typed;
    onConnect(*s);
    const Dialog& d = OnlyDialog(*s);
    EXPECT_EQ(d.kind, DialogKind::Information);
    EXPECT_EQ(d.title, "Вельмира");
    EXPECT_EQ(d.text, "Укажите номер удалённого компьютера.");
    answerDialog(*s, d.id, true);
    EXPECT_TRUE(s->dialogs.empty());
  }
  // The session got no connect request.
  EXPECT_TRUE(session.connects().empty());
}

TEST_F(WindowActions, ARememberedValidCodeConnectsWithoutAsking) {
  // Stored under the bare digits, which the spaced entry normalizes to. The connect request gets
  // the entry text as typed.
  ASSERT_TRUE(storage::AddIDWithAccessCode(config::RecentPeersPath(), "123456789", "Код123"));
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  s->remote_number.text = "123 456 789";
  s->remember = true;
  onConnect(*s);
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_THAT(session.connects(),
              ElementsAre(FakeSession::Connect{"123 456 789", false, "Код123", true}));
}

TEST_F(WindowActions, AnInvalidRememberedCodeAsksForTheCode) {
  // "abc" is not a valid host code, so the remembered entry is ignored and the user is asked.
  ASSERT_TRUE(storage::AddIDWithAccessCode(config::RecentPeersPath(), "123456789", "abc"));
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  s->remote_number.text = "123-456-789";
  onConnect(*s);
  const Dialog& d = OnlyDialog(*s);
  EXPECT_EQ(d.kind, DialogKind::Confirm);
  EXPECT_EQ(d.title, "Пароль");
  EXPECT_EQ(d.text, "Введите пароль того компьютера (тот же, что у него под номером).");
  EXPECT_EQ(d.confirm, "Подключиться");
  EXPECT_EQ(d.dismiss, "Отмена");
  EXPECT_TRUE(d.has_password);
  EXPECT_EQ(d.password_placeholder, "6 символов");

  // The dialog's entry keeps at most six characters.
  Dialog& open = s->dialogs.front();
  // Nine characters are cut to the first six.
  open.password.text = "Ключ77абв";
  onDialogPasswordChanged(open);
  EXPECT_EQ(open.password.text, "Ключ77");
  open.password.text = " Ключ ";  // short texts stay as typed; trimmed when confirmed
  onDialogPasswordChanged(open);
  EXPECT_EQ(open.password.text, " Ключ ");
  // Trimmed to "Ключ7" when confirmed, and passed on although it is only five characters.
  open.password.text = " Ключ7";
  // The remember box and the number are read when the code is known.
  s->remember = true;
  // Changed while the dialog is open, so the connect request shows the number read after the
  // answer.
  s->remote_number.text = "123 456 789";
  answerDialog(*s, open.id, true);
  EXPECT_THAT(session.connects(),
              ElementsAre(FakeSession::Connect{"123 456 789", false, "Ключ7", true}));

  onConnect(*s);
  // A dismissed dialog sends no second connect request.
  answerDialog(*s, s->dialogs.front().id, false);  // "Отмена"
  EXPECT_EQ(session.connects().size(), 1u);
}

TEST_F(WindowActions, TheCodeDialogPassesAnyCodeOnUnchecked) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  s->remote_number.text = "987654321";
  onTestConnection(*s);
  ASSERT_EQ(s->dialogs.size(), 1u);
  // The dialog's password text is still empty, and it is passed on as it is.
  answerDialog(*s, s->dialogs.front().id, true);  // empty code: the session judges it
  EXPECT_THAT(session.diagnostics(), ElementsAre(FakeSession::Diagnostics{"987654321", ""}));
}

TEST_F(WindowActions, WithoutASessionActionsDoNothing) {
  // A valid remembered code means no dialog is asked for. Each continuation then finds no session
  // and returns.
  ASSERT_TRUE(storage::AddIDWithAccessCode(config::RecentPeersPath(), "123456789", "Код123"));
  auto s = NewState();
  s->remote_number.text = "123456789";
  onConnect(*s);
  onTestConnection(*s);
  onDisconnect(*s);
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_FALSE(presenceChecker(*s)("123456789"));
}

TEST_F(WindowActions, DisconnectAndPresenceGoToTheSession) {
  FakeSession session;
  session.SetOnline(true);
  auto s = NewState();
  // Made before the session is set, to show that the checker reads the holder at call time.
  auto checker = presenceChecker(*s);
  EXPECT_FALSE(checker("123456789"));  // the holder is still empty
  EXPECT_TRUE(session.queried().empty());
  s->session_holder = &session;
  onDisconnect(*s);
  EXPECT_EQ(session.disconnects(), 1);
  EXPECT_TRUE(checker("123456789"));
  EXPECT_THAT(session.queried(), ElementsAre("123456789"));
}

TEST_F(WindowActions, RecentSelectionFillsTheNumberAndConnects) {
  ASSERT_TRUE(storage::AddIDWithAccessCode(config::RecentPeersPath(), "123456789", "Код123"));
  auto s = NewState();
  // With no session, onRecentSelected returns after showing the number, before any code lookup.
  onRecentSelected(*s, "123456789");  // no session yet: the number is shown, nothing else
  EXPECT_EQ(s->remote_number.text, "123 456 789");
  EXPECT_TRUE(s->dialogs.empty());

  FakeSession session;
  s->session_holder = &session;
  s->remember = true;
  onRecentSelected(*s, "123456789");
  EXPECT_THAT(session.connects(),
              ElementsAre(FakeSession::Connect{"123456789", false, "Код123", true}));
}

TEST_F(WindowActions, SendFileSendsThePickedFileInTheBackgroundAndReportsBack) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  std::string path = dir().File("отчёт.pdf");
  // The content holds a NUL byte, and the explicit length of 9 keeps all of it.
  ASSERT_TRUE(base::WriteFile(path, std::string("%PDF\0body", 9), 0644));

  next_pick_ = std::optional<std::string>(path);
  onSendFile(*s);
  // The session already has the file when onSendFile returns. Only the posted updates and the
  // outcome are still waiting.
  EXPECT_THAT(session.files(),
              ElementsAre(FakeSession::SentFile{"отчёт.pdf", std::string("%PDF\0body", 9)}));
  EXPECT_EQ(s->status, kInitialStatus);  // the result arrives through the UI queue
  EXPECT_TRUE(s->file_send.active);
  RunPosted();
  EXPECT_FALSE(s->file_send.active);
  // The final report, with sent equal to total, is never held back by the throttle.
  EXPECT_EQ(s->file_send.sent, 9u);  // the last progress report
  EXPECT_EQ(s->file_send.total, 9u);
  EXPECT_EQ(s->status, "Файл отправлен — на том компьютере смотрите папку «Загрузки»");

  // A host that confirms files: its name for the file is shown.
  session.SetReceipt({.confirmed = true, .savedName = "отчёт_140327.pdf"});
  onSendFile(*s);
  RunPosted();
  EXPECT_EQ(s->status, "Файл сохранён на удалённом компьютере: отчёт_140327.pdf");

  // A cancel result gives only a status line, with no dialog.
  session.SetSendResult(base::Fail(session::ErrFileCancelled));
  onSendFile(*s);
  RunPosted();
  EXPECT_EQ(s->status, "Отправка файла отменена");
  EXPECT_TRUE(s->dialogs.empty());
  session.SetSendResult({});

  // A status set beforehand shows that an error goes to a dialog and leaves the status alone.
  s->status = "прежний";
  session.SetSendResult(base::Fail("канал управления не открыт"));
  onSendFile(*s);
  RunPosted();
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(s->dialogs[0].kind, DialogKind::Error);
  EXPECT_EQ(s->dialogs[0].text, "канал управления не открыт");
  EXPECT_EQ(s->status, "прежний");
}

TEST_F(WindowActions, OneFileAtATimeWithItsProgressAndCancel) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  std::string path = dir().File("a.bin");
  ASSERT_TRUE(base::WriteFile(path, "abc", 0644));
  next_pick_ = std::optional<std::string>(path);
  // The outcome waits in the queue, so active stays true until RunPosted.
  onSendFile(*s);  // its result waits in the UI queue: the file is still under way
  ASSERT_TRUE(s->file_send.active);
  EXPECT_EQ(s->file_send.name, "a.bin");
  onCancelFile(*s);
  EXPECT_EQ(session.cancels(), 1);

  // Both the button and a direct sendFileAt are refused while active, and each shows its own
  // information dialog.
  onSendFile(*s);
  sendFileAt(*s, path);  // a drop on the picture is refused the same way
  EXPECT_EQ(picks_, 1);  // the second pick never opened the dialog
  ASSERT_EQ(s->dialogs.size(), 2u);
  EXPECT_EQ(s->dialogs[0].kind, DialogKind::Information);
  EXPECT_EQ(s->dialogs[0].title, "Отправка файла");
  EXPECT_EQ(s->dialogs[0].text,
            "Файл «a.bin» ещё отправляется. Дождитесь окончания или нажмите «Отмена», потом "
            "отправьте следующий.");
  EXPECT_EQ(session.files().size(), 1u);
  RunPosted();
  EXPECT_FALSE(s->file_send.active);
  // Nothing is under way, so the session is not asked to cancel.
  onCancelFile(*s);  // nothing under way: nothing asked
  EXPECT_EQ(session.cancels(), 1);
}

TEST_F(WindowActions, FilesDroppedOnThePictureGoOneAfterAnotherEachWithItsOutcome) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  ASSERT_TRUE(base::WriteFile(dir().File("a.txt"), "A", 0644));
  ASSERT_TRUE(base::WriteFile(dir().File("b.txt"), "BB", 0644));
  ASSERT_TRUE(base::WriteFile(dir().File("c.txt"), "CCC", 0644));

  // Missing the picture only sets the hint in the status line.
  onFilesDropped(*s, {dir().File("a.txt")}, /*on_remote_picture=*/false);
  EXPECT_EQ(s->status, "Чтобы отправить файл, перетащите его на картинку удалённого компьютера");
  EXPECT_TRUE(session.files().empty());

  session.SetReceipt({.confirmed = true, .savedName = "a.txt"});
  onFilesDropped(*s, {dir().File("a.txt"), dir().File("b.txt")}, true);
  // Appended after "b.txt" in dropped_files.
  onFilesDropped(*s, {dir().File("c.txt")}, true);  // while the first is under way: queued
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_EQ(session.files().size(), 1u);
  // Each RunPosted runs one outcome, whose Next destructor starts the next file. The fixture's
  // runner sends it and queues its outcome for the following call. Three calls cover all three
  // files.
  RunPosted();  // each outcome starts the next file, whose outcome is posted in turn
  RunPosted();
  RunPosted();
  EXPECT_THAT(session.files(),
              ElementsAre(FakeSession::SentFile{"a.txt", "A"}, FakeSession::SentFile{"b.txt", "BB"},
                          FakeSession::SentFile{"c.txt", "CCC"}));
  EXPECT_FALSE(s->file_send.active);
  EXPECT_TRUE(s->dropped_files.empty());
  // All three used the same receipt, so the last status names "a.txt".
  EXPECT_EQ(s->status, "Файл сохранён на удалённом компьютере: a.txt");
}

TEST_F(WindowActions, AFileOverTheLimitIsRefusedBeforeItIsRead) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  std::string path = dir().File("big.bin");
  // One byte over 64 MiB, which the test expects to be over the limit.
  ASSERT_TRUE(base::WriteFile(path, std::string((64 << 20) + 1, 'x'), 0644));
  next_pick_ = std::optional<std::string>(path);
  onSendFile(*s);
  RunPosted();
  ASSERT_EQ(s->dialogs.size(), 1u);
  // The limit shifted right by 20 gives the 64 in the message.
  EXPECT_EQ(s->dialogs[0].text, "файл больше 64 МиБ");
  EXPECT_TRUE(session.files().empty());
  EXPECT_FALSE(s->file_send.active);
}

// Trace of the third case: (64 MiB − 1) × 100 / 64 MiB rounds down to 99, and 64 MiB in 2 s is
// 32.0 МиБ/с. Trace of the fourth case: a total of 0 gives 100 %.
TEST(FileProgressText, BytesPercentAndSpeed) {
  using std::chrono::duration;
  const struct {
    uint64_t sent;
    std::optional<uint64_t> total;
    double seconds;
    std::string want;
  } cases[] = {
      {0, 64 << 20, 0.0, "Отправка «a.bin»: 0.0 из 64.0 МиБ (0 %)"},
      {16 << 20, 64 << 20, 0.5, "Отправка «a.bin»: 16.0 из 64.0 МиБ (25 %), 32.0 МиБ/с"},
      {(64 << 20) - 1, 64 << 20, 2.0, "Отправка «a.bin»: 64.0 из 64.0 МиБ (99 %), 32.0 МиБ/с"},
      {0, 0, 1.0, "Отправка «a.bin»: 0.0 из 0.0 МиБ (100 %), 0.0 МиБ/с"},
      // Still being read: neither a size nor a percentage yet.
      {0, std::nullopt, 1.0, "Отправка «a.bin»: файл читается…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileProgressText("a.bin", c.sent, c.total, duration<double>(c.seconds)), c.want);
  }
}

TEST_F(WindowActions, SendFileErrorsOfTheDialogAndTheFileAreShownCancelDoesNothing) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;

  // A cancelled pick starts nothing.
  next_pick_ = std::optional<std::string>();  // cancelled
  onSendFile(*s);
  RunPosted();
  EXPECT_TRUE(s->dialogs.empty());

  next_pick_ = base::Fail("окно выбора файла недоступно: не найдена программа zenity");
  // A picker error is shown right away, without running queued jobs.
  onSendFile(*s);
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(s->dialogs[0].text, "окно выбора файла недоступно: не найдена программа zenity");
  answerDialog(*s, s->dialogs[0].id, true);

  next_pick_ = std::optional<std::string>(dir().File("нет-такого"));
  // The missing file fails in the background read, and the error dialog comes from the posted
  // outcome.
  onSendFile(*s);
  RunPosted();
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(s->dialogs[0].kind, DialogKind::Error);
  EXPECT_TRUE(session.files().empty());
  // Each of the three presses opened the picker, since none came while a file was active.
  EXPECT_EQ(picks_, 3);
}

TEST_F(WindowActions, TheClipboardWatchReportsNewTextsOnlyAndNeverWhatCameFromTheOtherSide) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  std::optional<std::string> clipboard = "было до подключения";
  std::vector<std::string> set;
  s->services.get_clipboard = [&] { return clipboard; };
  s->services.set_clipboard = [&](const std::string& t) {
    set.push_back(t);
    clipboard = t;
  };
  auto turn = [&] {
    // Moves the last poll time back a second, so the 500 ms check passes on this call.
    s->clipboard_polled -= std::chrono::seconds(1);  // as if half a second had passed
    pollClipboard(*s);
  };
  turn();  // not watched yet
  startClipboardWatch(*s);
  turn();  // what it held when the watch began is not a change
  clipboard = "Привет";
  turn();
  // Called without moving the poll time back, less than 500 ms after the last read, so the
  // clipboard is not read and "Привет" is not reported twice.
  pollClipboard(*s);  // at most twice a second: this turn does not look
  clipboard = "ещё";
  // Also within 500 ms, so "ещё" is not seen until the next turn.
  pollClipboard(*s);
  turn();
  turn();  // unchanged
  putClipboardText(*s, "с того компьютера");
  turn();                    // put there from the other side: not sent back
  clipboard = std::nullopt;  // emptied, or not text
  turn();
  clipboard = "";
  turn();
  // Only the two local texts reach the session. The text from before the watch, the repeat, the
  // remote text, the missing text and the empty text do not.
  EXPECT_EQ(session.clips(), (std::vector<std::string>{"Привет", "ещё"}));
  EXPECT_EQ(set, std::vector<std::string>{"с того компьютера"});
}

TEST_F(WindowActions, EscapeLeavesFullScreenAndDoesNothingOtherwise) {
  auto s = NewState();
  onEscape(*s);
  EXPECT_FALSE(s->full_screen);
  EXPECT_TRUE(full_screen_calls_.empty());

  // The second call changes nothing, so only one true reaches the service.
  enterFullScreen(*s);
  enterFullScreen(*s);  // already on: nothing more
  EXPECT_TRUE(s->full_screen);
  onEscape(*s);
  EXPECT_FALSE(s->full_screen);
  onEscape(*s);
  // Already left, so the calls above add nothing after the single false.
  leaveFullScreen(*s);
  EXPECT_THAT(full_screen_calls_, ElementsAre(true, false));
}

TEST_F(WindowActions, FullScreenDisconnectStaysInFullScreen) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  enterFullScreen(*s);
  // Disconnecting leaves the window in full screen.
  onDisconnect(*s);
  EXPECT_EQ(session.disconnects(), 1);
  EXPECT_TRUE(s->full_screen);
}

TEST_F(WindowActions, DialogsStackAndEachAnswersOnce) {
  auto s = NewState();
  std::vector<std::pair<int, bool>> answers;
  for (int i = 0; i < 3; ++i) {
    Dialog d;
    d.kind = DialogKind::Confirm;
    // Records which dialog answered, and with what, in the order the on_close calls happen.
    d.on_close = [&answers, i](bool yes, const std::string&) { answers.emplace_back(i, yes); };
    showDialog(*s, std::move(d));
  }
  uint64_t middle = s->dialogs[1].id;
  answerDialog(*s, middle, true);
  // Dialog 1 was already removed, so this answer finds nothing.
  answerDialog(*s, middle, false);  // gone: ignored
  dismissAllDialogs(*s);
  EXPECT_TRUE(s->dialogs.empty());
  // Order: 1 answered true, then dismissAllDialogs answers from the top, 2 before 0.
  EXPECT_THAT(answers, ElementsAre(std::pair(1, true), std::pair(2, false), std::pair(0, false)));
}

namespace monitors {

using session::RemoteMonitor;
// Three monitors, only the first of them primary. The last one has an empty name.
const RemoteMonitor kWide{"DP-1", 1920, 1080, true}, kSide{"HDMI-1", 1600, 1200, false},
    kSmall{"", 1280, 1024, false};

}  // namespace monitors

TEST(RemoteMonitorLabel, NumberFromOneThePrimaryMarkedAndTheSize) {
  // Index 0 is shown as monitor 1, and only the primary one gets the mark.
  EXPECT_EQ(remoteMonitorLabel(0, monitors::kWide), "Монитор 1 (основной) — 1920×1080");
  EXPECT_EQ(remoteMonitorLabel(1, monitors::kSide), "Монитор 2 — 1600×1200");
}

TEST_F(WindowActions, TheMonitorChosenGoesToTheSessionAndFollowsTheHostsList) {
  FakeSession session;
  auto s = NewState();
  s->session_holder = &session;
  using monitors::kSide, monitors::kSmall, monitors::kWide;
  // A fresh state starts at index 0, which is inside this list.
  setRemoteMonitors(*s, {kWide, kSide, kSmall});
  EXPECT_EQ(s->remote_monitor, 0);

  struct Case {
    int pick;
    int shown;    // remote_monitor afterwards
    size_t sent;  // choices the session got so far
  };
  // Trace: 2 is new and is sent. 2 again is the current one. 3 and −1 are outside the three
  // entries. 1 is sent as the second choice.
  const Case cases[] = {
      {2, 2, 1},   // a new choice goes to the host
      {2, 2, 1},   // the one shown: nothing to send
      {3, 2, 1},   // not in the list (a stale click)
      {-1, 2, 1},  //
      {1, 1, 2},
  };
  for (const Case& c : cases) {
    onRemoteMonitorChosen(*s, c.pick);
    EXPECT_EQ(s->remote_monitor, c.shown) << c.pick;
    EXPECT_EQ(session.monitors_chosen().size(), c.sent) << c.pick;
  }
  EXPECT_THAT(session.monitors_chosen(), ElementsAre(2, 1));

  // A new list that still has monitor 1 keeps it; one without it goes back to 0, as the host does.
  setRemoteMonitors(*s, {kWide, kSmall});
  // Index 1 still exists in the two-entry list.
  EXPECT_EQ(s->remote_monitor, 1);
  setRemoteMonitors(*s, {kWide});
  // Index 1 is gone from a one-entry list, so the choice falls back to 0.
  EXPECT_EQ(s->remote_monitor, 0);
  // The connection ends: no list, nothing to choose.
  setRemoteMonitors(*s, {kWide, kSide});
  setRemoteMonitors(*s, {});
  EXPECT_TRUE(s->remote_monitors.empty());
  // An empty list gives 0, and the session is sent nothing.
  EXPECT_EQ(s->remote_monitor, 0);
  EXPECT_EQ(session.monitors_chosen().size(), 2u) << "the host falls back by itself";
}

}  // namespace
}  // namespace ui
