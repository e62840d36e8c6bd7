// The state the main window's handlers share, and the handlers themselves.
//
// Dear ImGui reports a click or an edit while it draws a frame; the frame then calls the handler
// below, a plain function over this record, so tests run every handler without drawing. The record
// is created by RunAppWith and lives until it returns; it and every handler belong to the UI
// thread (each handler starts with AssertUiThread).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "session/session.h"
#include "storage/program_settings.h"
#include "ui/app.h"
#include "ui/file_dialog.h"
#include "ui/settings_tab.h"
#include "ui/text_entry_field.h"
#include "ui/window_parts.h"

namespace ui {

inline constexpr char kInitialStatus[] = "Подключаемся к сети…";
inline constexpr char kTipText[] =
    "Как пользоваться: слева — ваш номер для других; справа — подключение к чужому компьютеру. "
    "Один главный шаг — жёлтая кнопка «Подключиться».";
inline constexpr char kHintSaved[] =
    "Пароль сохранён. Если гость введёт его верно — запрос «Разрешить» не появится.";
inline constexpr char kHintNone[] =
    "Пока без пароля: при каждом входящем спросим «Разрешить» или «Отказать».";
inline constexpr char kHintShort[] = "Допишите пароль до 6 символов — пока сохранён прежний.";
inline constexpr char kHintInvalid[] =
    "Нужно: 6 символов — русские буквы и цифры, хотя бы одна заглавная.";
inline constexpr size_t kCodeLength = 6;

// Cuts `text` to its first kCodeLength characters (code points); true when it was longer.
bool cutToCodeLength(std::string& text);

enum class DialogKind { Information, Error, Confirm };

// One dialog over the window. Several may be open; the newest is on top and takes the input.
struct Dialog {
  uint64_t id = 0;
  DialogKind kind = DialogKind::Information;
  std::string title;
  std::string text;
  std::string confirm = "OK";  // the only button of an information or error dialog
  std::string dismiss;         // Confirm only
  bool has_password = false;   // a masked entry of at most kCodeLength characters under the text
  std::string password_placeholder;
  TextEntry password;
  // Called once when the dialog closes: confirmed, and the password entry's text.
  std::function<void(bool confirmed, const std::string& entry)> on_close;
};

// What the handlers reach outside the record. Each may be empty (then the action does nothing).
struct WindowServices {
  std::function<void(const std::string&)> set_clipboard;
  std::function<std::optional<std::string>()> get_clipboard;
  std::function<void(bool on)> set_full_screen;
  // Opens the file-open dialog; `done` runs on the UI thread.
  std::function<void(std::function<void(PickResult)> done)> pick_file;
  // Runs `task` on a background task owned by the window (joined when the window ends).
  std::function<void(std::function<void()> task)> run_in_background;
};

struct MainWindowState {
  MainWindowState() = default;
  MainWindowState(const MainWindowState&) = delete;
  MainWindowState& operator=(const MainWindowState&) = delete;

  App* app = nullptr;
  config::AppConfig cfg;
  WindowServices services;

  std::string status = kInitialStatus;
  std::string own_number_text;
  TextEntry access_code;
  std::string code_hint;
  TextEntry remote_number;
  bool remember = false;
  session::session* session_holder = nullptr;  // written once before the loop; empty: no session
  bool full_screen = false;
  // An outbound connection was made and its picture has not been brought into sight yet: the first
  // frame of the main tab that shows a remote picture scrolls the centre area to it, once.
  bool reveal_remote = false;

  std::vector<Dialog> dialogs;
  uint64_t next_dialog_id = 1;

  // The file being sent ("Отправить файл"): shown with its progress and «Отмена» in the status row.
  struct FileSend {
    bool active = false;
    std::string name;
    uint64_t sent = 0;
    // Unknown while the file is still being read; `started` is reset when it becomes known, so the
    // speed counts sending alone.
    std::optional<uint64_t> total;
    std::chrono::steady_clock::time_point started;
  } file_send;
  // Files dropped on the remote picture that wait for the one under way, in order.
  std::deque<std::string> dropped_files;

  // The shared clipboard: watched (twice a second) once the session asked; `clipboard_known` is
  // the text last seen or put there from the other side, which is not reported again.
  bool clipboard_watch = false;
  std::string clipboard_known;
  std::chrono::steady_clock::time_point clipboard_polled;

  // The host's monitors as it last listed them (a copy of this program), and the one shown; the
  // choice is offered over the remote picture when there is more than one.
  std::vector<session::RemoteMonitor> remote_monitors;
  int remote_monitor = 0;

  SettingsTab settings;
  RemoteViewPart* remote_view = nullptr;
  RecentStripPart* recent = nullptr;
};

// Start-up steps 5 and 6: applies the saved theme and builds the state of the main tab from the
// first settings (the access-code entry filled without saving, the hint refreshed).
std::unique_ptr<MainWindowState> newMainWindowState(App& app, config::AppConfig cfg,
                                                    const storage::ProgramSettings& first,
                                                    WindowServices services);
// Start-up step 10 for the settings tab: builds it from the first settings (its initial radio
// selection saves the settings once).
void buildSettingsTabOf(MainWindowState& s, const storage::ProgramSettings& first);

// The status line.
void setStatus(MainWindowState& s, std::string text);

// The access-code entry.
void refreshCodeHint(MainWindowState& s);
// The program writes the entry; unless the suppress flag is set this is a change like typing.
void setAccessCodeText(MainWindowState& s, std::string text);
// The entry's change handler: cuts to six characters, then saveHostCodeFromEntry.
void onAccessCodeChanged(MainWindowState& s);
void saveHostCodeFromEntry(MainWindowState& s);
void onNewCode(MainWindowState& s);
void onCopyOwnNumber(MainWindowState& s);
void onCopyAccessCode(MainWindowState& s);

// The access-code step of connecting: the code remembered for the number, or the "Пароль" dialog.
void withAccessCode(MainWindowState& s, const std::string& typed,
                    std::function<void(const std::string& code)> continuation);
void onConnect(MainWindowState& s);
void onTestConnection(MainWindowState& s);
void onDisconnect(MainWindowState& s);
void onSendFile(MainWindowState& s);
// Sends the file at `path` as if it had been picked (drops on the remote picture use it too).
void sendFileAt(MainWindowState& s, const std::string& path);
// The shared clipboard, each turn of the event loop: reports a new text to the session at most
// twice a second. startClipboardWatch takes what the clipboard holds now as known.
void pollClipboard(MainWindowState& s);
void startClipboardWatch(MainWindowState& s);
// Text from the other computer: onto the clipboard, and known, so it is not reported back.
void putClipboardText(MainWindowState& s, const std::string& text);
// Files dropped onto the window: sent one after another, as if picked with "Отправить файл",
// when they were dropped onto the remote picture; otherwise the status says where to drop them.
void onFilesDropped(MainWindowState& s, std::vector<std::string> paths, bool on_remote_picture);
// The «Отмена» button of the file under way.
void onCancelFile(MainWindowState& s);
// The status row's text for a file under way, e.g. "Отправка «a.bin»: 12.5 из 64.0 МиБ (19 %),
// 25.3 МиБ/с"; the speed is left out before a tenth of a second has passed. Without a `total` the
// file is still being read, and the text says so.
std::string fileProgressText(const std::string& name, uint64_t sent,
                             std::optional<uint64_t> total, std::chrono::duration<double> elapsed);
// The host's monitors, listed anew: the one shown stays unless the list has no such index (then
// monitor 0, as the host does).
void setRemoteMonitors(MainWindowState& s, std::vector<session::RemoteMonitor> list);
// The choice of monitor over the remote picture: tells the session when it changed.
void onRemoteMonitorChosen(MainWindowState& s, int index);
// The drop-down's text of monitor `index`, e.g. "Монитор 1 (основной) — 1920×1080".
std::string remoteMonitorLabel(int index, const session::RemoteMonitor& m);
// The recent strip's selection handler.
void onRecentSelected(MainWindowState& s, const std::string& peer_id);
// For the strip's presence task: the session's answer, or no while there is no session. Any
// thread (reads the holder, which is written before the checker is handed over).
std::function<bool(const std::string&)> presenceChecker(const MainWindowState& s);

void enterFullScreen(MainWindowState& s);
void leaveFullScreen(MainWindowState& s);
// The window's Escape shortcut: leaves full screen; does nothing otherwise.
void onEscape(MainWindowState& s);

// The tab container's selection handler.
void onTabSelected(MainWindowState& s, const std::string& title);

// Dialogs over the window.
void showInformation(MainWindowState& s, std::string title, std::string text);
void showError(MainWindowState& s, const base::Error& err);
// Returns the new dialog's id.
uint64_t showDialog(MainWindowState& s, Dialog d);
// The password entry of a dialog changed (cuts it to six characters).
void onDialogPasswordChanged(Dialog& d);
// A button of dialog `id` was pressed; unknown ids are ignored.
void answerDialog(MainWindowState& s, uint64_t id, bool confirmed);
// Closes every open dialog as dismissed (the window is going away).
void dismissAllDialogs(MainWindowState& s);

}  // namespace ui
