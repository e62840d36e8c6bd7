/*
 * Handles the main window's actions on a shared MainWindowState: the host access code entry and
 * its saving, connecting with a remembered or asked-for code, clipboard watching, file sending,
 * remote monitor choice, full screen and a stack of dialogs. Apart from the background job in
 * sendFileAt, the functions here run on the UI thread. A file is read and sent by that background
 * job, which reports back through Post. Only one file is sent at a time; dropped files wait in
 * dropped_files, and each outcome starts the next. The code entry and the dialog password entry
 * share cutToCodeLength and a suppress flag that keeps a handler from reacting to its own edit.
 */
#include <fmt/format.h>

#include <algorithm>

#include "accesscode/accesscode.h"
#include "base/files.h"
#include "base/log.h"
#include "base/utf8.h"
#include "peerid/peerid_format.h"
#include "storage/recent.h"
#include "ui/settings_access.h"
#include "ui/theme.h"
#include "ui/ui_thread.h"
#include "ui/window_state.h"

namespace ui {
namespace {

constexpr char kAppTitle[] = "Вельмира";

// Writes the settings and reports success through *saved. On failure an error dialog is shown, and
// callers return before refreshing the hint, so the hint keeps its old text.
void SaveOrShowError(MainWindowState& s, storage::ProgramSettings& settings, bool* saved) {
  auto status = storage::SaveProgramSettings(&settings);
  *saved = bool(status);
  if (!status) showError(s, status.error());
}

// The whole file in memory, under the name the far side saves it with.
struct FileToSend {
  std::string name;
  std::string bytes;
};

// Falls back to "file.bin" when the base name gives the far side nothing usable: an empty path,
// "." or "/".
std::string NameOf(const std::string& path) {
  std::string name = base::BaseName(path);
  if (name.empty() || name == "." || name == "/") name = "file.bin";
  return name;
}

// The size is looked at before the file is read: a huge pick is refused without filling memory.
base::Result<FileToSend> ReadFileToSend(const std::string& path) {
  // The read is capped at session::kMaxOutboundFile bytes, and the too-large error gets its own
  // message. The limit is shifted right by 20 to give whole MiB, so with the test's limit a file
  // of 64 MiB + 1 byte gives "файл больше 64 МиБ". Any other read error, such as a missing file,
  // is passed on unchanged.
  auto bytes = base::ReadFileAtMost(path, session::kMaxOutboundFile);
  if (!bytes) {
    if (bytes.error().Is(base::ErrFileTooLarge)) {
      return base::Failf("файл больше {} МиБ", session::kMaxOutboundFile >> 20);
    }
    return base::Fail(bytes.error());
  }
  return FileToSend{NameOf(path), std::move(*bytes)};
}

// Progress reports reach the UI thread at most this often (a report per chunk would be thousands).
constexpr std::chrono::milliseconds kProgressEvery{100};

// Runs on the UI thread as the last posted step of a send. active is cleared first, so the next
// queued file is not refused by RefusedWhileSending.
void FileSendEnded(MainWindowState& s, const base::Result<session::fileReceipt>& result) {
  s.file_send.active = false;
  // The next dropped file, after this one's outcome has been shown.
  struct Next {
    MainWindowState& s;
    // The destructor runs on every return below, after the status or error dialog has been set.
    // That is why the next file starts only after this file's outcome is on screen. A queued path
    // that sendFileAt turns down is popped all the same.
    ~Next() {
      if (s.dropped_files.empty()) return;
      std::string path = std::move(s.dropped_files.front());
      s.dropped_files.pop_front();
      sendFileAt(s, path);
    }
  } next{s};
  if (!result) {
    // A cancel shows only a status line, with no error dialog.
    if (result.error().Is(session::ErrFileCancelled)) {
      setStatus(s, "Отправка файла отменена");
      return;
    }
    showError(s, result.error());
    return;
  }
  // A confirmed receipt carries the host's name for the saved file. Without one, the user is
  // pointed to the downloads folder.
  if (result->confirmed) {
    setStatus(s, "Файл сохранён на удалённом компьютере: " + result->savedName);
    return;
  }
  setStatus(s, "Файл отправлен — на том компьютере смотрите папку «Загрузки»");
}

// One file at a time: a second one while the first is under way gets this dialog.
bool RefusedWhileSending(MainWindowState& s) {
  // Shows an information dialog naming the file under way, and returns true so that the caller
  // stops.
  if (!s.file_send.active) return false;
  showInformation(s, "Отправка файла",
                  "Файл «" + s.file_send.name +
                      "» ещё отправляется. Дождитесь окончания или нажмите «Отмена», потом "
                      "отправьте следующий.");
  return true;
}

}  // namespace

// Runs on the UI thread, which is asserted. Without run_in_background nothing is started at all.
// The name and start time are set at once, and the file counts as active from this moment. Until
// the background job posts a total, the progress line reads as still reading.
void sendFileAt(MainWindowState& s, const std::string& path) {
  AssertUiThread();
  if (!s.services.run_in_background || RefusedWhileSending(s)) return;
  s.file_send = {.active = true, .name = NameOf(path), .started = std::chrono::steady_clock::now()};
  // The session pointer is taken here, on the UI thread, and the background job uses this copy. A
  // session set or cleared later does not reach a send already under way.
  session::session* sess = s.session_holder;
  MainWindowState* state = &s;
  s.services.run_in_background([state, sess, path] {
    base::Result<session::fileReceipt> result;
    auto file = ReadFileToSend(path);
    if (!file) {
      result = base::Fail(file.error());
    } else if (sess != nullptr) {
      // A default time_point lies far in the past, so the first progress report is never held
      // back.
      auto last = std::chrono::steady_clock::time_point();
      // Posted once the file is in memory. started is reset here so that the speed shown leaves
      // out reading time. Post runs jobs in order, so this update comes before any progress update
      // and before the outcome.
      Post([state, total = uint64_t(file->bytes.size())] {
        state->file_send.total = total;
        state->file_send.started = std::chrono::steady_clock::now();
      });
      result = sess->SendOutboundFile(file->name, std::move(file->bytes),
                                      [state, &last](uint64_t sent, uint64_t total) {
                                        auto now = std::chrono::steady_clock::now();
                                        // Reports are skipped only while sent < total and less
                                        // than kProgressEvery has passed. The final report, where
                                        // sent == total, always goes through, so the UI ends at
                                        // the full size.
                                        if (sent < total && now - last < kProgressEvery) return;
                                        last = now;
                                        Post([state, sent, total] {
                                          state->file_send.sent = sent;
                                          state->file_send.total = total;
                                        });
                                      });
    } else {
      result = base::Fail("нет активного исходящего подключения");
    }
    // The outcome, whether success, cancel or error, always arrives last, after any progress
    // update this job posted.
    Post([state, result] { FileSendEnded(*state, result); });
  });
}

constexpr std::chrono::milliseconds kClipboardPoll{500};

// Takes the clipboard's current text as already known, so that text copied before the watch began
// is never sent. A second call changes nothing.
void startClipboardWatch(MainWindowState& s) {
  AssertUiThread();
  if (s.clipboard_watch) return;
  s.clipboard_watch = true;
  if (s.services.get_clipboard) s.clipboard_known = s.services.get_clipboard().value_or("");
  s.clipboard_polled = std::chrono::steady_clock::now();
}

void pollClipboard(MainWindowState& s) {
  AssertUiThread();
  // Polling does nothing until the watch has started, or without a clipboard reader or a session.
  if (!s.clipboard_watch || !s.services.get_clipboard || s.session_holder == nullptr) return;
  auto now = std::chrono::steady_clock::now();
  // At most one read per kClipboardPoll, which is 500 ms. Calls that come sooner return without
  // reading the clipboard.
  if (now - s.clipboard_polled < kClipboardPoll) return;
  s.clipboard_polled = now;
  auto text = s.services.get_clipboard();
  // A missing text, an empty text or the last known text is not a change.
  if (!text || text->empty() || *text == s.clipboard_known) return;
  s.clipboard_known = *text;
  s.session_holder->LocalClipboardChanged(*text);
}

void putClipboardText(MainWindowState& s, const std::string& text) {
  AssertUiThread();
  // Text put here from the remote side is recorded as known before it is written. The next
  // pollClipboard therefore sees no change and does not send it back.
  s.clipboard_known = text;
  if (s.services.set_clipboard) s.services.set_clipboard(text);
}

// Drops that miss the remote picture only get a hint in the status line. Paths that land on the
// picture are queued in order, and the first one starts unless a file is already under way.
void onFilesDropped(MainWindowState& s, std::vector<std::string> paths, bool on_remote_picture) {
  AssertUiThread();
  if (paths.empty()) return;
  if (!on_remote_picture) {
    setStatus(s, "Чтобы отправить файл, перетащите его на картинку удалённого компьютера");
    return;
  }
  for (auto& p : paths) s.dropped_files.push_back(std::move(p));
  // A file is already under way, so the queued paths are started one by one from FileSendEnded.
  if (s.file_send.active) return;  // they follow the file under way
  std::string first = std::move(s.dropped_files.front());
  s.dropped_files.pop_front();
  sendFileAt(s, first);
}

void onCancelFile(MainWindowState& s) {
  AssertUiThread();
  // This only asks the session to cancel. The send still ends through the posted FileSendEnded.
  if (!s.file_send.active || s.session_holder == nullptr) return;
  s.session_holder->CancelOutboundFile();
}

std::string fileProgressText(const std::string& name, uint64_t sent,
                             std::optional<uint64_t> total, std::chrono::duration<double> elapsed) {
  constexpr double kMiB = 1024.0 * 1024.0;
  if (!total) return fmt::format("Отправка «{}»: файл читается…", name);
  int percent = *total == 0 ? 100 : int(sent * 100 / *total);
  std::string text = fmt::format("Отправка «{}»: {:.1f} из {:.1f} МиБ ({} %)", name,
                                 double(sent) / kMiB, double(*total) / kMiB, percent);
  if (elapsed.count() >= 0.1)
    text += fmt::format(", {:.1f} МиБ/с", double(sent) / kMiB / elapsed.count());
  return text;
}

// Counts characters (runes), not bytes. The text is cut to its first kCodeLength characters.
// Returns whether anything was cut, so callers can skip updating an entry that did not change.
bool cutToCodeLength(std::string& text) {
  if (base::RuneCount(text) <= kCodeLength) return false;
  text = std::string(base::FirstRunes(text, kCodeLength));
  return true;
}

// Applies the theme before the state exists, then builds the state from the config, the settings
// and the services. The code hint is then worked out from stored settings, not from the entry.
std::unique_ptr<MainWindowState> newMainWindowState(App& app, config::AppConfig cfg,
                                                    const storage::ProgramSettings& first,
                                                    WindowServices services) {
  AssertUiThread();
  ApplyAppTheme(app, first.ThemeID);
  auto s = std::make_unique<MainWindowState>();
  s->app = &app;
  s->cfg = std::move(cfg);
  s->services = std::move(services);
  s->own_number_text = peerid::FormatPeerIDDisplay(s->cfg.PeerID);
  // Filled once as if before its handler existed, and once more with the handler suppressed:
  // start-up never saves through the entry.
  s->access_code.text = first.HostAccessCode;
  s->access_code.suppress = true;
  // With suppress set, onAccessCodeChanged returns at once, yet revision still goes up so the
  // entry shows the text.
  setAccessCodeText(*s, first.HostAccessCode);
  s->access_code.suppress = false;
  refreshCodeHint(*s);
  return s;
}

void buildSettingsTabOf(MainWindowState& s, const storage::ProgramSettings& first) {
  AssertUiThread();
  // The status callback holds a raw pointer, so the state must outlive the settings tab.
  MainWindowState* state = &s;
  s.settings = buildSettingsTab(
      first, *s.app, [state](std::string text) { setStatus(*state, std::move(text)); },
      config::ConfigDir());
}

void setStatus(MainWindowState& s, std::string text) {
  AssertUiThread();
  s.status = std::move(text);
}

void refreshCodeHint(MainWindowState& s) {
  AssertUiThread();
  // The hint describes what is stored on disk. A valid code typed in the entry but not saved does
  // not count.
  storage::ProgramSettings settings = loadSettingsOrDefault();
  bool saved =
      !settings.HostAccessCode.empty() && accesscode::IsValidHostCode(settings.HostAccessCode);
  s.code_hint = saved ? kHintSaved : kHintNone;
}

void setAccessCodeText(MainWindowState& s, std::string text) {
  AssertUiThread();
  s.access_code.text = std::move(text);
  // Raising revision is what tells an entry to take over text set by code, even while that entry
  // has focus.
  ++s.access_code.revision;
  onAccessCodeChanged(s);
}

void onAccessCodeChanged(MainWindowState& s) {
  AssertUiThread();
  if (s.access_code.suppress) return;
  // Too long: the cut text is set with suppress on, so the nested handler call returns without
  // saving. The save below then works on the cut text. For example, "Код1234" becomes "Код123" and
  // is saved once.
  if (base::RuneCount(s.access_code.text) > kCodeLength) {
    std::string cut = s.access_code.text;
    cutToCodeLength(cut);
    s.access_code.suppress = true;
    setAccessCodeText(s, std::move(cut));  // arrives suppressed and is ignored
    s.access_code.suppress = false;
  }
  saveHostCodeFromEntry(s);
}

void saveHostCodeFromEntry(MainWindowState& s) {
  AssertUiThread();
  // Spaces are trimmed only after any cut. So " Ключ77" is first cut to " Ключ7", then trimmed to
  // five characters, and counts as too short.
  std::string code = base::TrimSpaceCopy(s.access_code.text);
  storage::ProgramSettings settings = loadSettingsOrDefault();
  bool saved = true;
  if (code.empty()) {
    // Clearing the entry writes only if a code is stored, so clearing twice does not write a
    // second time.
    if (!settings.HostAccessCode.empty()) {
      settings.HostAccessCode.clear();
      SaveOrShowError(s, settings, &saved);
      if (!saved) return;
    }
    refreshCodeHint(s);
    return;
  }
  // A short or invalid code only changes the hint. The stored code stays as it was.
  if (base::RuneCount(code) < kCodeLength) {
    s.code_hint = kHintShort;
    return;
  }
  if (!accesscode::IsValidHostCode(code)) {
    s.code_hint = kHintInvalid;
    return;
  }
  // A code equal to the stored one is not written again.
  if (code != settings.HostAccessCode) {
    settings.HostAccessCode = code;
    SaveOrShowError(s, settings, &saved);
    if (!saved) return;
  }
  refreshCodeHint(s);
}

void onNewCode(MainWindowState& s) {
  AssertUiThread();
  // If no code can be made, an error dialog is shown and the entry stays as it was.
  auto code = accesscode::GenerateCode();
  if (!code) {
    showError(s, code.error());
    return;
  }
  // This goes through the entry's change handler, so the new code is saved and the hint is
  // refreshed.
  setAccessCodeText(s, *code);
  setStatus(s, "Новый пароль создан — скопируйте и передайте тому, кто подключается");
}

void onCopyOwnNumber(MainWindowState& s) {
  AssertUiThread();
  if (s.services.set_clipboard) s.services.set_clipboard(s.own_number_text);
  setStatus(s, "Номер скопирован — можно отправить его другому человеку");
}

void onCopyAccessCode(MainWindowState& s) {
  AssertUiThread();
  // Copies the entry text exactly as it stands, untrimmed, even when empty.
  if (s.services.set_clipboard) s.services.set_clipboard(s.access_code.text);
  setStatus(s, "Пароль скопирован");
}

void withAccessCode(MainWindowState& s, const std::string& typed,
                    std::function<void(const std::string& code)> continuation) {
  AssertUiThread();
  // The number is normalized only to look up a remembered code. Continuations read the number they
  // need for themselves.
  std::string number = peerid::NormalizePeerID(typed);
  if (number.empty()) {
    showInformation(s, kAppTitle, "Укажите номер удалённого компьютера.");
    return;
  }
  std::string remembered =
      base::TrimSpaceCopy(storage::AccessCodeForPeer(config::RecentPeersPath(), number));
  // A remembered code is trimmed and, if valid, used right away, with no dialog.
  if (accesscode::IsValidHostCode(remembered)) {
    continuation(remembered);
    return;
  }
  Dialog d;
  d.kind = DialogKind::Confirm;
  d.title = "Пароль";
  d.text = "Введите пароль того компьютера (тот же, что у него под номером).";
  d.confirm = "Подключиться";
  d.dismiss = "Отмена";
  d.has_password = true;
  d.password_placeholder = "6 символов";
  d.on_close = [continuation = std::move(continuation)](bool confirmed, const std::string& entry) {
    // A confirmed entry is trimmed and passed on without checking it, even when empty. It is the
    // session that judges the code. Dismissing the dialog calls nothing.
    if (confirmed) continuation(base::TrimSpaceCopy(entry));
  };
  showDialog(s, std::move(d));
}

void onConnect(MainWindowState& s) {
  AssertUiThread();
  MainWindowState* state = &s;
  withAccessCode(s, s.remote_number.text, [state](const std::string& code) {
    // The code may come later, from the dialog. So the session, the number entry and the remember
    // flag are all read at that moment, not when the button was pressed.
    if (state->session_holder == nullptr) return;
    state->session_holder->connectOutbound(state->remote_number.text, nullptr, code,
                                           state->remember);
  });
}

void onTestConnection(MainWindowState& s) {
  AssertUiThread();
  MainWindowState* state = &s;
  withAccessCode(s, s.remote_number.text, [state](const std::string& code) {
    if (state->session_holder == nullptr) return;
    state->session_holder->RunDiagnostics(state->remote_number.text, code);
  });
}

void onDisconnect(MainWindowState& s) {
  AssertUiThread();
  // Full screen is left as it is; only the session is told to disconnect.
  if (s.session_holder != nullptr) s.session_holder->DisconnectOutbound();
}

void onSendFile(MainWindowState& s) {
  AssertUiThread();
  // A refused second send never opens the file picker.
  if (!s.services.pick_file || RefusedWhileSending(s)) return;
  MainWindowState* state = &s;
  s.services.pick_file([state](PickResult picked) {
    // A picker error is shown at once. A result with no path means the user cancelled, and nothing
    // happens.
    if (!picked) {
      showError(*state, picked.error());
      return;
    }
    if (!picked->has_value()) return;  // cancelled
    sendFileAt(*state, **picked);
  });
}

void setRemoteMonitors(MainWindowState& s, std::vector<session::RemoteMonitor> list) {
  AssertUiThread();
  // The current choice stays if its index is still in the new list, otherwise it falls back to 0.
  // An empty list also gives 0. The session is not told here.
  if (s.remote_monitor < 0 || size_t(s.remote_monitor) >= list.size()) s.remote_monitor = 0;
  s.remote_monitors = std::move(list);
}

void onRemoteMonitorChosen(MainWindowState& s, int index) {
  AssertUiThread();
  // Repeating the current choice, or an index outside the list, sends nothing.
  if (index == s.remote_monitor || index < 0 || size_t(index) >= s.remote_monitors.size()) return;
  s.remote_monitor = index;
  if (s.session_holder != nullptr) s.session_holder->ChooseRemoteMonitor(index);
}

std::string remoteMonitorLabel(int index, const session::RemoteMonitor& m) {
  // Monitors are numbered from 1 for the user, and the primary one is marked.
  return fmt::format("Монитор {}{} — {}×{}", index + 1, m.primary ? " (основной)" : "", m.width,
                     m.height);
}

void onRecentSelected(MainWindowState& s, const std::string& peer_id) {
  AssertUiThread();
  s.remote_number.text = peerid::FormatPeerIDDisplay(peer_id);
  ++s.remote_number.revision;
  if (s.session_holder == nullptr) return;
  MainWindowState* state = &s;
  withAccessCode(s, peer_id, [state, peer_id](const std::string& code) {
    if (state->session_holder == nullptr) return;
    state->session_holder->connectOutbound(peer_id, nullptr, code, state->remember);
  });
}

std::function<bool(const std::string&)> presenceChecker(const MainWindowState& s) {
  // The address of the holder field is captured, not the session itself. Each call therefore sees
  // whatever session the state holds at that moment, and the state must outlive the checker.
  session::session* const* holder = &s.session_holder;
  return [holder](const std::string& peer_id) {
    session::session* sess = *holder;
    return sess != nullptr && sess->QueryPeerOnline(peer_id);
  };
}

void enterFullScreen(MainWindowState& s) {
  AssertUiThread();
  // Entering and leaving full screen change nothing when already in that mode, so the service sees
  // each change once.
  if (s.full_screen) return;
  s.full_screen = true;
  if (s.services.set_full_screen) s.services.set_full_screen(true);
}

void leaveFullScreen(MainWindowState& s) {
  AssertUiThread();
  if (!s.full_screen) return;
  s.full_screen = false;
  if (s.services.set_full_screen) s.services.set_full_screen(false);
}

// Escape has no effect outside full screen.
void onEscape(MainWindowState& s) {
  AssertUiThread();
  if (s.full_screen) leaveFullScreen(s);
}

void onTabSelected(MainWindowState& s, const std::string& title) {
  AssertUiThread();
  // The mode line is refreshed only when the tab with this exact title is selected.
  if (title == "Настройки") refreshModeLine(s.settings);
}

void showInformation(MainWindowState& s, std::string title, std::string text) {
  Dialog d;
  d.kind = DialogKind::Information;
  d.title = std::move(title);
  d.text = std::move(text);
  showDialog(s, std::move(d));
}

void showError(MainWindowState& s, const base::Error& err) {
  // The error is logged as well as shown, and the dialog shows the message only.
  base::Log("ошибка в окне:", err);
  Dialog d;
  d.kind = DialogKind::Error;
  d.title = "Ошибка";
  d.text = err.message();
  showDialog(s, std::move(d));
}

uint64_t showDialog(MainWindowState& s, Dialog d) {
  AssertUiThread();
  // Ids come from a counter on the state, so no two dialogs of one state share an id. The returned
  // id is the key for answerDialog.
  d.id = s.next_dialog_id++;
  s.dialogs.push_back(std::move(d));
  return s.dialogs.back().id;
}

void onDialogPasswordChanged(Dialog& d) {
  AssertUiThread();
  // Only cuts texts that are too long. Shorter texts, spaces included, stay as typed until the
  // dialog is confirmed.
  if (d.password.suppress) return;
  std::string cut = d.password.text;
  if (!cutToCodeLength(cut)) return;
  d.password.suppress = true;
  d.password.text = std::move(cut);
  ++d.password.revision;
  d.password.suppress = false;
}

void answerDialog(MainWindowState& s, uint64_t id, bool confirmed) {
  AssertUiThread();
  auto it = std::find_if(s.dialogs.begin(), s.dialogs.end(),
                         [id](const Dialog& d) { return d.id == id; });
  if (it == s.dialogs.end()) return;
  // The dialog is moved out and erased before on_close runs. That keeps the iterator from being
  // used after on_close pushes new dialogs, and a second answer with the same id finds nothing.
  Dialog d = std::move(*it);
  s.dialogs.erase(it);
  if (d.on_close) d.on_close(confirmed, d.password.text);
}

void dismissAllDialogs(MainWindowState& s) {
  AssertUiThread();
  while (!s.dialogs.empty()) answerDialog(s, s.dialogs.back().id, false);
}

}  // namespace ui
