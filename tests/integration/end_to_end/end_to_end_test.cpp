// The whole program as two people use it: two copies of the real velmira executable, each on an
// Xvfb display and in a data folder of its own, meet through a real velmira-signal on loopback. The
// test is the person at B: it moves B's pointer, clicks and types with xdotool, and looks at B's
// screen; on A it answers the permission question and watches what arrives there through a
// painted window of its own that covers A's screen.
//
// Run inside a loopback-only network namespace (scripts/test does).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "base/files.h"
#include "program_copy.h"
#include "signal_server_process.h"
#include "temp_dir.h"
#include "x11/input_window.h"
#include "x11/xdnd_source.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/keysym.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Colour = testsupport::InputWindow::Colour;

constexpr char kHostID[] = "381204765";
constexpr char kHostShown[] = "381 204 765";
constexpr char kViewerID[] = "902517346";
constexpr char kViewerShown[] = "902 517 346";
constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";
constexpr int kHostWidth = 1280, kHostHeight = 720;
constexpr int kColumns = 4, kRows = 2;
constexpr char kFileName[] = "отчёт за март.bin";
// B's display and the size a person drags B's window to, so that the strip and the whole remote
// screen fit without scrolling.
constexpr int kViewerScreenW = 1440, kViewerScreenH = 1200;
constexpr int kViewerWindowW = 1400, kViewerWindowH = 1160;

const std::vector<Colour> kBlocks = {{220, 40, 40},  {40, 170, 70},  {40, 80, 220},  {240, 200, 40},
                                     {200, 60, 200}, {40, 200, 210}, {245, 130, 30}, {120, 60, 20}};

std::vector<Colour> Reversed(std::vector<Colour> c) {
  std::reverse(c.begin(), c.end());
  return c;
}

RGB Rgb(Colour c) {
  return RGB{c.r, c.g, c.b};
}

std::string Connected(const std::string& shown) {
  return "Подключено к " + shown + " — щёлкните по экрану для управления";
}

// Where the host's picture lies in the remote view: fitted with its aspect ratio kept, centred.
struct Fit {
  double x0 = 0, y0 = 0, scale = 1;
  int X(double host_x) const { return int(x0 + (host_x + 0.5) * scale); }
  int Y(double host_y) const { return int(y0 + (host_y + 0.5) * scale); }
  double HostX(int x) const { return (x + 0.5 - x0) / scale; }
  double HostY(int y) const { return (y + 0.5 - y0) / scale; }
};

Fit FitInto(Place area, int pic_w, int pic_h) {
  double scale = std::min(double(area.w) / pic_w, double(area.h) / pic_h);
  return Fit{area.x + (area.w - pic_w * scale) / 2, area.y + (area.h - pic_h * scale) / 2, scale};
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::SignalServerProcess::Start();
    ASSERT_TRUE(server) << server.error().message();
    server_ = std::move(*server);
    // The stand-in for zenity, B's file dialog: answers with the test file as a person picking it.
    ASSERT_TRUE(base::WriteFile(tools_.File("zenity"),
                                "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + tools_.File("calls") +
                                    "'\nprintf '%s\\n' '" + files_.File(kFileName) + "'\n",
                                0755));
    host_ = std::make_unique<ProgramCopy>(
        ProgramCopy::Options{"A", kHostID, server_->WsURL(), kHostWidth, kHostHeight, ""});
    viewer_ = std::make_unique<ProgramCopy>(ProgramCopy::Options{
        "B", kViewerID, server_->WsURL(), kViewerScreenW, kViewerScreenH, tools_.path()});
  }

  // Closes both programs as their users would, after recording both screens if the test failed.
  void CloseBoth() {
    if (HasFailure()) ReportFailure();
    EXPECT_TRUE(viewer_->Close());
    EXPECT_TRUE(host_->Close());
  }

  void TearDown() override {
    if (HasFailure() && !reported_) ReportFailure();
  }

  // What both screens showed when it went wrong, and what each program wrote.
  void ReportFailure() {
    reported_ = true;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (ProgramCopy* p : {host_.get(), viewer_.get()}) {
      if (p == nullptr) continue;
      p->Screenshot("failed_" + test + "_" + p->name());
      auto view = p->View();
      std::cerr << "--- " << p->name() << ": status \"" << (view ? view->status : "?")
                << "\", log:\n"
                << p->Log();
    }
  }

  // B as a person sets it up: its window enlarged, the Russian keyboard layout on.
  void StartViewer() {
    ASSERT_TRUE(viewer_->Start());
    ASSERT_TRUE(viewer_->PlaceWindow(20, 20, kViewerWindowW, kViewerWindowH));
    ASSERT_TRUE(viewer_->Tool({"/usr/bin/setxkbmap", "-layout", "ru"}));
  }

  // Types A's number into B's entry, grouped with spaces as people read it out.
  void TypeHostNumber() {
    ASSERT_TRUE(viewer_->Click("remote_number"));
    viewer_->Xdotool({"type", "--delay", "40", kHostShown});
  }

  // Clicks the confirm button of the dialog titled `title` on `copy`, once it has settled.
  static void Answer(ProgramCopy& copy, const std::string& title) {
    auto view = copy.WaitView([&](const WindowView& v) { return v.HasDialog(title); }, 20s);
    ASSERT_TRUE(view) << copy.name() << ": no dialog " << title;
    // On a loaded machine the X server has been seen to drop a synthetic click on a window that
    // has just appeared; a person would click again, and so does the test while the dialog stays.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
      auto confirm = copy.SettledControl("dialog_confirm", 5s);
      if (!confirm) {  // a slow close of the dialog after the previous click
        closed = bool(copy.WaitView([&](const WindowView& v) { return !v.HasDialog(title); }, 1s));
        ASSERT_TRUE(closed) << copy.name() << ": no confirm button in the dialog " << title;
        break;
      }
      copy.ClickAt(confirm->cx(), confirm->cy());
      closed = bool(copy.WaitView([&](const WindowView& v) { return !v.HasDialog(title); }, 6s));
    }
    ASSERT_TRUE(closed) << copy.name() << ": the dialog " << title << " stayed open";
  }

  // B's remote view and where the host's picture lies in it.
  Fit RemotePicture(Place* view_place = nullptr) {
    auto view = viewer_->View();
    auto place = view ? view->Control("remote_view") : std::nullopt;
    EXPECT_TRUE(place) << "no remote view on B";
    if (!place) return {};
    if (view_place != nullptr) *view_place = *place;
    return FitInto(*place, kHostWidth, kHostHeight);
  }

  // Waits until B's remote view shows `colours` where A's screen has its blocks: the middle of
  // every block, and near the corners of the picture (so it fills its place, scaled).
  ::testing::AssertionResult WaitForHostPicture(const testsupport::InputWindow& screen,
                                                const std::vector<Colour>& colours,
                                                std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string mismatch;
    while (std::chrono::steady_clock::now() < deadline) {
      Fit fit = RemotePicture();
      screen::RGBAImage img = viewer_->Grab();
      mismatch = img.Empty() ? "no picture grabbed" : PictureMismatch(img, fit, screen, colours);
      if (mismatch.empty()) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(200ms);
    }
    return ::testing::AssertionFailure() << "B's remote view: " << mismatch;
  }

  static std::string PictureMismatch(const screen::RGBAImage& img, const Fit& fit,
                                     const testsupport::InputWindow& screen,
                                     const std::vector<Colour>& colours) {
    struct Probe {
      int x, y;
      size_t block;
    };
    std::vector<Probe> probes;
    for (size_t i = 0; i < colours.size(); ++i) {
      auto b = screen.BlockAt(int(i));
      probes.push_back({b.cx(), b.cy(), i});
    }
    const int w = kHostWidth, h = kHostHeight, last = kColumns * kRows - 1;
    probes.push_back({6, 6, 0});
    probes.push_back({w - 7, 6, kColumns - 1});
    probes.push_back({6, h - 7, size_t(last - kColumns + 1)});
    probes.push_back({w - 7, h - 7, size_t(last)});
    std::string out;
    for (const Probe& p : probes) {
      RGB seen = PixelAt(img, fit.X(p.x), fit.Y(p.y));
      if (!Near(seen, Rgb(colours[p.block]), 45)) {
        out += " host (" + std::to_string(p.x) + "," + std::to_string(p.y) + ") shows " +
               Describe(seen) + " instead of " + Describe(Rgb(colours[p.block])) + ";";
      }
    }
    return out;
  }

  std::unique_ptr<testsupport::SignalServerProcess> server_;
  testsupport::TempDir tools_, files_;
  std::unique_ptr<ProgramCopy> host_, viewer_;
  bool reported_ = false;
};

// How many pixels of row `y` between x0 and x1 lie between `left` and `right` (from 10 % to 90 %
// of the way from one to the other): the width of the edge between them.
int BlendedPixels(const screen::RGBAImage& img, int y, int x0, int x1, RGB left, RGB right) {
  const double dr = right.r - left.r, dg = right.g - left.g, db = right.b - left.b;
  const double length2 = dr * dr + dg * dg + db * db;
  int n = 0;
  for (int x = x0; x <= x1; ++x) {
    RGB c = PixelAt(img, x, y);
    double t = ((c.r - left.r) * dr + (c.g - left.g) * dg + (c.b - left.b) * db) / length2;
    if (t > 0.1 && t < 0.9) ++n;
  }
  return n;
}

// The mean width of the edges between neighbouring blocks of A's screen, along the middle of each
// row, in a picture of A's screen placed by `fit`; in pixels of A's screen, so pictures of any
// scale compare.
double EdgeWidth(const screen::RGBAImage& img, const Fit& fit,
                 const testsupport::InputWindow& screen, const std::vector<Colour>& colours) {
  int pixels = 0, edges = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col + 1 < kColumns; ++col) {
      int i = row * kColumns + col;
      auto a = screen.BlockAt(i), b = screen.BlockAt(i + 1);
      pixels += BlendedPixels(img, fit.Y(a.cy()), fit.X(a.cx()), fit.X(b.cx()),
                              Rgb(colours[size_t(i)]), Rgb(colours[size_t(i) + 1]));
      ++edges;
    }
  }
  return pixels / double(edges) / fit.scale;
}

std::string RandomBytes(size_t n) {
  std::mt19937 rng(20260315);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng() & 0xff);
  return s;
}

// How many rows of `view` lie inside `area`.
int VisibleHeight(const Place& view, const Place& area) {
  return std::min(view.y + view.h, area.y + area.h) - std::max(view.y, area.y);
}

bool NoDialogOpen(const ProgramCopy& copy) {
  auto view = copy.View();
  return view && view->dialogs.empty();
}

auto StatusIs(const std::string& text) {
  return [text](const WindowView& v) { return v.status == text; };
}
auto DialogOpen(const std::string& title) {
  return [title](const WindowView& v) { return v.HasDialog(title); };
}

// "Подключиться" until the code question opens. The question is the window's own and needs no
// network, so a click that has not opened it within seconds was dropped on its way (seen on a
// loaded X server); a person would click again.
void ConnectUntilAsked(ProgramCopy& viewer) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(viewer.Click("connect"));
    if (viewer.WaitView(DialogOpen("Пароль"), attempt < 2 ? 6s : 10s)) return;
  }
  FAIL() << viewer.name() << ": no dialog Пароль after three clicks on connect";
}

// Thread names of process `pid`, with how many threads carry each.
std::map<std::string, int> Threads(pid_t pid) {
  std::map<std::string, int> names;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) ++names[name];
  }
  return names;
}

// The program at rest (window up, signaling connected, nobody connected) holds the runtime's
// queues, one each, and nothing of a connection: no host object and not even the WebRTC stack.
TEST_F(EndToEnd, AnIdleProgramHoldsOnlyItsLongLivedThreads) {
  ASSERT_TRUE(host_->Start());
  std::this_thread::sleep_for(1s);
  auto idle = Threads(host_->pid());
  int total = 0;
  std::string all;
  for (const auto& [name, count] : idle) {
    total += count;
    all += " " + name + "×" + std::to_string(count);
  }
  std::printf("idle program: %d threads:%s\n", total, all.c_str());
  for (const char* name : {"session", "timers", "io-1", "io-2", "pictures-in"}) {
    EXPECT_EQ(idle[name], 1) << name << " in" << all;
  }
  for (const auto& [name, count] : idle) {
    EXPECT_EQ(name.rfind("webrtc", 0), std::string::npos) << "the stack is up without a peer";
    EXPECT_EQ(name.rfind("host-", 0), std::string::npos) << "a host object without a viewer";
  }
  EXPECT_TRUE(host_->Close());
}

TEST_F(EndToEnd, AnAllowedViewerSeesTheScreenControlsItSendsAFileAndIsLeftWithGrey) {
  ASSERT_TRUE(host_->Start());
  ASSERT_NO_FATAL_FAILURE(StartViewer());

  // B: A's number, "Подключиться", the code question answered with nothing (A has no code).
  ASSERT_NO_FATAL_FAILURE(TypeHostNumber());
  ASSERT_NO_FATAL_FAILURE(ConnectUntilAsked(*viewer_));
  viewer_->Screenshot("run1_b_code_dialog");
  ASSERT_NO_FATAL_FAILURE(Answer(*viewer_, "Пароль"));

  // A is asked, with B's number in groups of three, and allows it.
  auto asked = host_->WaitView(DialogOpen("Входящее подключение"), 20s);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->dialogs.back().text, std::string("К вам подключается компьютер с ID ") +
                                            kViewerShown +
                                            ".\n\nРазрешить доступ к вашему экрану?");
  host_->Screenshot("run1_a_permission_dialog");
  ASSERT_NO_FATAL_FAILURE(Answer(*host_, "Входящее подключение"));

  // From here A's screen is the painted blocks, over A's own window.
  testsupport::InputWindow screen(host_->display(), kColumns, kRows, kBlocks);
  ASSERT_TRUE(viewer_->WaitView(StatusIs(Connected(kHostShown)), 20s));
  ASSERT_TRUE(WaitForHostPicture(screen, kBlocks, 20s));
  viewer_->Screenshot("run1_b_remote_screen");
  host_->Screenshot("run1_a_screen");

  // A click and a wheel turned up and then down, inside B's view.
  Fit fit = RemotePicture();
  const int bx = fit.X(850), by = fit.Y(530);
  viewer_->MoveTo(bx, by);
  viewer_->Xdotool({"click", "1"});
  viewer_->Xdotool({"click", "4"});
  viewer_->Xdotool({"click", "5"});
  auto buttons = screen.Buttons(6, 10s);
  ASSERT_EQ(buttons.size(), 6u);
  const std::pair<unsigned, bool> want[] = {{1, true},  {1, false}, {4, true},
                                            {4, false}, {5, true},  {5, false}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("button event " + std::to_string(i));
    EXPECT_EQ(buttons[i].button, want[i].first);
    EXPECT_EQ(buttons[i].press, want[i].second);
    // Where B's pointer was over the picture, to within a pixel of B's scaled view.
    EXPECT_NEAR(buttons[i].x, fit.HostX(bx), 1 / fit.scale + 2);
    EXPECT_NEAR(buttons[i].y, fit.HostY(by), 1 / fit.scale + 2);
  }

  // "я" and Enter typed on B's keyboard (Russian layout) while the pointer is over the view.
  viewer_->Xdotool({"key", "--delay", "80", "Cyrillic_ya", "Return"});
  auto keys = screen.Keys(2, 10s);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_THAT(keys[0], ::testing::AnyOf(0x0100044Ful, static_cast<unsigned long>(XK_Cyrillic_ya)));
  EXPECT_EQ(keys[1], static_cast<unsigned long>(XK_Return));

  // "Отправить файл": the file picked in the (stand-in) dialog lands in A's Downloads whole.
  const std::string content = RandomBytes(300 * 1024 + 17);
  ASSERT_TRUE(base::WriteFile(files_.File(kFileName), content, 0644));
  ASSERT_TRUE(viewer_->Click("send_file"));
  // A is a copy of this program too: it confirms the file, and B names it as A saved it.
  EXPECT_TRUE(viewer_->WaitView(
      StatusIs(std::string("Файл сохранён на удалённом компьютере: ") + kFileName), 20s));
  const std::string landed = host_->HomeFile(std::string("Downloads/") + kFileName);
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (base::ReadFile(landed).value_or("") != content &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(base::ReadFile(landed).value_or("") == content) << landed;
  EXPECT_THAT(base::ReadFile(tools_.File("calls")).value_or(""), HasSubstr("--file-selection"));

  // A 64 MiB file shows its progress with «Отмена» in the status row; pressing it stops the file.
  // (Should the file have gone through before the press lands, A must then hold all of it.)
  const std::string big = RandomBytes(64 << 20);
  ASSERT_TRUE(base::WriteFile(files_.File(kFileName), big, 0644));
  // The status row shows the file's progress until it ends; the status line under it still holds
  // the first file's confirmation meanwhile.
  const std::string before = viewer_->View() ? viewer_->View()->status : "";
  ASSERT_TRUE(viewer_->Click("send_file"));
  ASSERT_TRUE(viewer_->SettledControl("cancel_file", 20s)) << "no progress row";
  // Once read, the file's size and percentage take the row's text (the picture shows them) and
  // «Отмена» moves along behind it.
  EXPECT_TRUE(viewer_->SettledControl("file_progress", 20s)) << "the row never showed the size";
  auto cancel = viewer_->SettledControl("cancel_file", 20s);
  ASSERT_TRUE(cancel) << "the progress row went before its size was shown";
  viewer_->Screenshot("run1_b_file_progress");
  viewer_->ClickAt(cancel->cx(), cancel->cy());
  auto ended = viewer_->WaitView(
      [&](const WindowView& v) {
        return !v.Control("cancel_file") && v.status != before &&
               (v.status == "Отправка файла отменена" ||
                v.status.rfind("Файл сохранён на удалённом компьютере: ", 0) == 0);
      },
      60s);
  ASSERT_TRUE(ended);
  viewer_->Screenshot("run1_b_file_ended");
  std::this_thread::sleep_for(1s);
  size_t downloads = 0;
  for (const auto& e : std::filesystem::directory_iterator(host_->HomeFile("Downloads"))) {
    ++downloads;
    if (e.path() != landed) {
      EXPECT_TRUE(base::ReadFile(e.path()).value_or("") == big);
    }
  }
  EXPECT_EQ(downloads, ended->status == "Отправка файла отменена" ? 1u : 2u) << ended->status;

  // "Отключиться": the connection ends and B's view turns dark grey.
  ASSERT_TRUE(viewer_->Click("disconnect"));
  EXPECT_TRUE(viewer_->WaitView(StatusIs(kReady), 10s));
  Place place;
  RemotePicture(&place);
  Fit grey = FitInto(place, 640, 360);
  bool all_grey = false;
  std::string seen;
  deadline = std::chrono::steady_clock::now() + 10s;
  while (!all_grey && std::chrono::steady_clock::now() < deadline) {
    screen::RGBAImage img = viewer_->Grab();
    all_grey = !img.Empty();
    seen.clear();
    for (auto [x, y] : {std::pair{320, 180}, {20, 20}, {620, 340}, {100, 300}, {500, 60}}) {
      RGB c = PixelAt(img, grey.X(x), grey.Y(y));
      seen += Describe(c);
      all_grey = all_grey && Near(c, RGB{42, 42, 42}, 2);
    }
    if (!all_grey) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(all_grey) << seen;
  viewer_->Screenshot("run1_b_after_disconnect");

  CloseBoth();
}

// The clipboard text of the display of `copy` as xclip reads it; nothing when it cannot be read.
std::optional<std::string> ClipboardOf(ProgramCopy& copy) {
  auto r = testsupport::RunProcess({"/usr/bin/xclip", "-selection", "clipboard", "-o"},
                                   {"DISPLAY=" + copy.display()}, 10s);
  if (!r.exit || !r.exit->exited || r.exit->code != 0) return std::nullopt;
  return r.out;
}

bool WaitClipboard(ProgramCopy& copy, const std::string& want, std::chrono::seconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(300ms)) {
    if (ClipboardOf(copy) == want) return true;
  }
  return false;
}

TEST_F(EndToEnd, CopiedTextCrossesToTheOtherComputerBothWaysAndNeverComesBack) {
  ASSERT_TRUE(host_->Start());
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_NO_FATAL_FAILURE(TypeHostNumber());
  ASSERT_NO_FATAL_FAILURE(ConnectUntilAsked(*viewer_));
  // As in the first run: the dialog has a moment to settle before the click.
  viewer_->Screenshot("clip_b_code_dialog");
  ASSERT_NO_FATAL_FAILURE(Answer(*viewer_, "Пароль"));
  ASSERT_NO_FATAL_FAILURE(Answer(*host_, "Входящее подключение"));
  ASSERT_TRUE(viewer_->WaitView(StatusIs(Connected(kHostShown)), 20s));

  // B copies 1 MiB of Cyrillic text (the most that is shared): it lands on A's clipboard.
  std::string text = "Буфер обмена: ";
  const std::string letters[] = {"ж", "ё", "я", "Щ"};
  for (size_t i = 0; text.size() + 2 <= (1u << 20); ++i) text += letters[i % 4];
  while (text.size() < (1u << 20)) text += '.';
  ASSERT_EQ(text.size(), 1u << 20);
  ASSERT_TRUE(base::WriteFile(files_.File("clip.txt"), text, 0644));
  ASSERT_TRUE(viewer_->Tool(
      {"/bin/sh", "-c",
       "xclip -selection clipboard -i < '" + files_.File("clip.txt") + "' >/dev/null 2>&1"}));
  EXPECT_TRUE(WaitClipboard(*host_, text, 30s)) << "B's copied text did not reach A";

  // A copies a short text: it reaches B; neither text travels back to where it came from.
  const std::string answer = "Ответ с того компьютера — ёжик";
  ASSERT_TRUE(host_->Tool(
      {"/bin/sh", "-c",
       "printf '%s' '" + answer + "' | xclip -selection clipboard -i >/dev/null 2>&1"}));
  EXPECT_TRUE(WaitClipboard(*viewer_, answer, 30s)) << "A's copied text did not reach B";
  std::this_thread::sleep_for(2s);  // four turns of each side's clipboard watch
  EXPECT_EQ(ClipboardOf(*host_), answer);
  auto received = [](ProgramCopy& p) {
    std::string log = p.Log();
    size_t n = 0;
    for (size_t at = log.find("буфер обмена: получен текст"); at != std::string::npos;
         at = log.find("буфер обмена: получен текст", at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(received(*host_), 1u) << host_->Log();
  EXPECT_EQ(received(*viewer_), 1u) << viewer_->Log();
  EXPECT_THAT(host_->Log(), HasSubstr("буфер обмена: получен текст (1048576 байт)"));

  // The switch on the settings tab, on by default.
  ASSERT_TRUE(viewer_->Click("tab_settings"));
  std::this_thread::sleep_for(500ms);
  viewer_->Screenshot("clip_b_settings_tab");
  CloseBoth();
}

TEST_F(EndToEnd, FilesDroppedOnTheRemotePictureAreSentOneAfterAnother) {
  ASSERT_TRUE(host_->Start());
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_NO_FATAL_FAILURE(TypeHostNumber());
  ASSERT_NO_FATAL_FAILURE(ConnectUntilAsked(*viewer_));
  viewer_->Screenshot("drop_b_code_dialog");  // a moment for the dialog to settle
  ASSERT_NO_FATAL_FAILURE(Answer(*viewer_, "Пароль"));
  ASSERT_NO_FATAL_FAILURE(Answer(*host_, "Входящее подключение"));
  ASSERT_TRUE(viewer_->WaitView(StatusIs(Connected(kHostShown)), 20s));
  testsupport::InputWindow screen(host_->display(), kColumns, kRows, kBlocks);
  ASSERT_TRUE(WaitForHostPicture(screen, kBlocks, 20s));

  // Two files dragged from a file manager onto the picture, as a person drops them.
  const std::string first = RandomBytes(200000), second = RandomBytes(3000);
  ASSERT_TRUE(base::WriteFile(files_.File("first.bin"), first, 0644));
  ASSERT_TRUE(base::WriteFile(files_.File("second.txt"), second, 0644));
  Fit fit = RemotePicture();
  viewer_->MoveTo(fit.X(640), fit.Y(360));
  std::string why;
  ASSERT_TRUE(testsupport::DropFiles(viewer_->display(), viewer_->window_id(),
                                     {files_.File("first.bin"), files_.File("second.txt")},
                                     fit.X(640), fit.Y(360), 10s, &why))
      << why;
  EXPECT_TRUE(
      viewer_->WaitView(StatusIs("Файл сохранён на удалённом компьютере: second.txt"), 30s));
  EXPECT_TRUE(base::ReadFile(host_->HomeFile("Downloads/first.bin")).value_or("") == first);
  EXPECT_TRUE(base::ReadFile(host_->HomeFile("Downloads/second.txt")).value_or("") == second);
  CloseBoth();
}

// A's screen is two monitors side by side (3200 × 1200 cut in halves by RandR): B is offered both
// over the picture, sees the right one once it picks it, and its click lands there.
TEST_F(EndToEnd, TheViewerPicksTheHostsSecondMonitorSeesItAndClicksOnIt) {
  constexpr int kMonitorW = 1600, kMonitorH = 1200;
  host_ = std::make_unique<ProgramCopy>(
      ProgramCopy::Options{"A", kHostID, server_->WsURL(), 2 * kMonitorW, kMonitorH, ""});
  ASSERT_TRUE(
      host_->Tool({"/usr/bin/xrandr", "--setmonitor", "*LEFT", "1600/400x1200/300+0+0", "screen"}));
  ASSERT_TRUE(host_->Tool(
      {"/usr/bin/xrandr", "--setmonitor", "RIGHT", "1600/400x1200/300+1600+0", "none"}));
  ASSERT_TRUE(host_->Start());
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  ASSERT_NO_FATAL_FAILURE(TypeHostNumber());
  ASSERT_NO_FATAL_FAILURE(ConnectUntilAsked(*viewer_));
  viewer_->Screenshot("monitors_b_code_dialog");  // a moment for the dialog to settle
  ASSERT_NO_FATAL_FAILURE(Answer(*viewer_, "Пароль"));
  ASSERT_NO_FATAL_FAILURE(Answer(*host_, "Входящее подключение"));
  ASSERT_TRUE(viewer_->WaitView(StatusIs(Connected(kHostShown)), 20s));
  // Blocks 800 × 600: the left two columns lie on monitor 0, the right two on monitor 1.
  testsupport::InputWindow screen(host_->display(), kColumns, kRows, kBlocks);

  // What B's view shows of monitor `m`: the middle of each of its four blocks.
  auto shows = [&](int m) -> std::string {
    auto view = viewer_->View();
    auto place = view ? view->Control("remote_view") : std::nullopt;
    if (!place) return "no remote view";
    Fit fit = FitInto(*place, kMonitorW, kMonitorH);
    screen::RGBAImage img = viewer_->Grab();
    std::string out;
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < 2; ++col) {
        const Colour want = kBlocks[size_t(row * kColumns + m * 2 + col)];
        RGB seen = PixelAt(img, fit.X(col * 800 + 400), fit.Y(row * 600 + 300));
        if (!Near(seen, Rgb(want), 45)) out += " " + Describe(seen) + " for " + Describe(Rgb(want));
      }
    }
    return out;
  };
  auto wait_shows = [&](int m, std::chrono::seconds limit) {
    std::string mismatch;
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(200ms)) {
      mismatch = shows(m);
      if (mismatch.empty()) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "monitor " << m << ":" << mismatch;
  };
  ASSERT_TRUE(wait_shows(0, 20s)) << "the primary monitor first, as for any viewer";

  // The drop-down over the picture lists both; B picks the second. As in Answer: a synthetic click
  // the X server dropped is made again, as a person would.
  ASSERT_TRUE(viewer_->SettledControl("monitor_choice", 10s)) << "no choice of monitors on B";
  bool switched = false;
  for (int attempt = 0; attempt < 3 && !switched; ++attempt) {
    ASSERT_TRUE(viewer_->Click("monitor_choice"));
    auto item = viewer_->SettledControl("monitor_choice_1", 5s);
    if (!item) continue;  // the list did not open
    if (attempt == 0) viewer_->Screenshot("monitors_b_drop_down");
    viewer_->ClickAt(item->cx(), item->cy());
    switched = bool(wait_shows(1, 8s));
  }
  ASSERT_TRUE(switched) << wait_shows(1, 1s).message();
  EXPECT_THAT(host_->Log(), HasSubstr("монитор: показываем монитор с индексом 1 (1600×1200)"));
  viewer_->Screenshot("monitors_b_second_monitor");

  // A click on B's picture lands on monitor 1 at the same place.
  auto view = viewer_->View();
  ASSERT_TRUE(view && view->Control("remote_view"));
  Fit fit = FitInto(*view->Control("remote_view"), kMonitorW, kMonitorH);
  const int bx = fit.X(1200), by = fit.Y(900);
  viewer_->MoveTo(bx, by);
  viewer_->Xdotool({"click", "1"});
  auto buttons = screen.Buttons(2, 10s);
  ASSERT_EQ(buttons.size(), 2u);
  for (const auto& b : buttons) {
    EXPECT_NEAR(b.x, kMonitorW + fit.HostX(bx), 1 / fit.scale + 2);
    EXPECT_NEAR(b.y, fit.HostY(by), 1 / fit.scale + 2);
  }
  CloseBoth();
}

TEST_F(EndToEnd, ARememberedCodeConnectsWithNoQuestionsAndTheStripShowsTheHostLiveInGreen) {
  ASSERT_TRUE(host_->Start());
  // A's person gives the computer an access code in its window.
  ASSERT_TRUE(host_->Tool({"/usr/bin/setxkbmap", "-layout", "ru"}));
  ASSERT_TRUE(host_->Click("access_code"));
  const std::vector<std::string> code_keys = {"Cyrillic_KA", "Cyrillic_o", "Cyrillic_de",
                                              "1",           "2",          "3"};
  std::vector<std::string> typing = {"key", "--delay", "60"};
  typing.insert(typing.end(), code_keys.begin(), code_keys.end());
  host_->Xdotool(typing);
  host_->Screenshot("run2_a_access_code");
  ASSERT_NO_FATAL_FAILURE(StartViewer());
  testsupport::InputWindow screen(host_->display(), kColumns, kRows, kBlocks);

  // B's first connection: the code typed into the question, "Запомнить пароль" ticked.
  ASSERT_NO_FATAL_FAILURE(TypeHostNumber());
  ASSERT_TRUE(viewer_->Click("remember"));
  ASSERT_NO_FATAL_FAILURE(ConnectUntilAsked(*viewer_));
  auto password = viewer_->SettledControl("dialog_password", 5s);
  ASSERT_TRUE(password);
  viewer_->ClickAt(password->cx(), password->cy());
  viewer_->Xdotool(typing);
  viewer_->Screenshot("run2_b_code_dialog");
  ASSERT_NO_FATAL_FAILURE(Answer(*viewer_, "Пароль"));
  ASSERT_TRUE(viewer_->WaitView(StatusIs(Connected(kHostShown)), 20s));
  ASSERT_TRUE(WaitForHostPicture(screen, kBlocks, 20s));
  const std::string matched = std::string("входящее подключение от ") + kViewerID +
                              " — код доступа совпал, запрос не показываем";
  EXPECT_THAT(host_->Log(), HasSubstr(matched));
  EXPECT_TRUE(NoDialogOpen(*host_));
  ASSERT_TRUE(viewer_->Click("disconnect"));
  ASSERT_TRUE(viewer_->WaitView(StatusIs(kReady), 10s));

  // B is closed and started again, its window at its first size; meanwhile A's screen changes.
  ASSERT_TRUE(viewer_->Close());
  screen.Paint(Reversed(kBlocks));
  ASSERT_TRUE(viewer_->Start());
  auto listed = viewer_->SettledPlace(
      [](const WindowView& v) -> std::optional<Place> {
        if (v.slots.size() != 1 || v.slots[0].label != std::string("ID ") + kHostShown) {
          return std::nullopt;
        }
        return v.slots[0].card;
      },
      10s);
  ASSERT_TRUE(listed) << "A is not in B's recent strip";
  // The strip fills the window's scroll area; the remote view lies below its fold.
  auto before = viewer_->View();
  ASSERT_TRUE(before && before->Control("centre") && before->Control("remote_view"));
  EXPECT_LT(VisibleHeight(*before->Control("remote_view"), *before->Control("centre")), 40);
  viewer_->Screenshot("run2_b_strip_before_connecting");

  // A double click on A's card connects with the remembered code: no question on either side.
  const Place card = *listed;
  viewer_->MoveTo(card.cx(), card.cy());
  viewer_->Xdotool({"click", "--repeat", "2", "--delay", "200", "1"});  // a person's pace
  auto connected = viewer_->WaitView(
      [](const WindowView& v) { return v.status == Connected(kHostShown) || !v.dialogs.empty(); },
      20s);
  ASSERT_TRUE(connected);
  const auto connected_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(connected->dialogs.empty()) << connected->dialogs.front().title;
  EXPECT_TRUE(NoDialogOpen(*host_));

  // The first picture scrolls the remote view into sight: the view fills the scroll area from its
  // top, where A's upper row of blocks shows.
  std::string upper_row;
  auto in_sight = viewer_->WaitView(
      [&](const WindowView& v) {
        auto view = v.Control("remote_view");
        auto centre = v.Control("centre");
        if (!view || !centre || VisibleHeight(*view, *centre) < std::min(view->h, centre->h) - 1) {
          return false;
        }
        Fit fit = FitInto(*view, kHostWidth, kHostHeight);
        screen::RGBAImage img = viewer_->Grab();
        upper_row.clear();
        for (int i = 0; i < kColumns; ++i) {
          auto b = screen.BlockAt(i);
          RGB seen = PixelAt(img, fit.X(b.cx()), fit.Y(b.cy()));
          if (!Near(seen, Rgb(Reversed(kBlocks)[size_t(i)]), 45)) upper_row += Describe(seen);
        }
        return upper_row.empty();
      },
      10s);
  EXPECT_TRUE(in_sight) << "upper row of A's screen on B: " << upper_row;
  viewer_->Screenshot("run2_b_first_picture_in_sight");

  // B's person enlarges the window to see all of A's screen, as in the first run.
  ASSERT_TRUE(viewer_->PlaceWindow(20, 20, kViewerWindowW, kViewerWindowH));
  ASSERT_TRUE(WaitForHostPicture(screen, Reversed(kBlocks), 20s));
  auto host_log = host_->Log();
  size_t matches = 0;
  for (size_t at = host_log.find(matched); at != std::string::npos;
       at = host_log.find(matched, at + 1)) {
    ++matches;
  }
  EXPECT_EQ(matches, 2u) << "A let B in twice by its code";

  // Within 6 s of connecting, the card in slot 1 shows A's screen as it is now, blurred, in the
  // online frame colour.
  const RGB green{76, 175, 80};
  std::string card_seen;
  bool shown = false;
  double preview_edge = 0;
  while (!shown && std::chrono::steady_clock::now() < connected_at + 6s) {
    auto view = viewer_->View();
    screen::RGBAImage img = viewer_->Grab();
    shown = view && view->slots.size() == 1 && !img.Empty();
    card_seen = "no card";
    if (shown) {
      const Place card = view->slots[0].card;
      card_seen = " card at " + std::to_string(card.x) + "," + std::to_string(card.y) + " " +
                  std::to_string(card.w) + "x" + std::to_string(card.h) + ":";
      for (auto [x, y] : {std::pair{card.x + 1, card.cy()}, {card.cx(), card.y + 1}}) {
        RGB c = PixelAt(img, x, y);
        card_seen += " frame " + Describe(c);
        shown = shown && Near(c, green, 3);
      }
      // The picture is fitted into the card less its padding, 84 pixels high.
      const int pad = (card.h - 84) / 2;
      Fit preview =
          FitInto(Place{card.x + pad, card.y + pad, card.w - 2 * pad, 84}, kHostWidth, kHostHeight);
      std::string mismatch = PictureMismatch(img, preview, screen, Reversed(kBlocks));
      card_seen += mismatch;
      shown = shown && mismatch.empty();
      preview_edge = EdgeWidth(img, preview, screen, Reversed(kBlocks));
    }
    if (!shown) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(shown) << "slot 1:" << card_seen;
  viewer_->Screenshot("run2_b_strip_and_remote_screen");
  host_->Screenshot("run2_a_screen");

  // The preview is blurred: the edges between blocks, a pixel or two of A's screen wide in the
  // live view, are smeared over tens of them (one pixel of the 48-pixel-wide detour is 27 of A's);
  // a sharp picture shown as small as the card would still keep them under about 9.
  double live_edge = EdgeWidth(viewer_->Grab(), RemotePicture(), screen, Reversed(kBlocks));
  EXPECT_LE(live_edge, 5) << "edge width in A's pixels, live view";
  EXPECT_GE(preview_edge, 12) << "edge width in A's pixels, preview";

  CloseBoth();
}

}  // namespace
}  // namespace e2e
