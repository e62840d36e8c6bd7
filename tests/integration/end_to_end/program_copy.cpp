/*
 * Runs one copy of the program under test for end-to-end tests and drives it from outside. The
 * constructor copies the executable and writes config.json into a private data folder. Start
 * launches it under setpriv with a replaced environment on this object's Xvfb display. The
 * program's control dump is parsed into WindowView snapshots, and the wait helpers poll those
 * snapshots. Input goes in through xdotool, pixels come back through the X11 capturer, and Start
 * must succeed before window_id_ or the click helpers mean anything.
 */
#include "program_copy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "screen/capture_x11.h"
#include "x11/x11_window.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The status text Start waits for. It is compared whole with ==, so any change to the program's
// wording makes Start fail after its 30 s wait.
constexpr char kReady[] = "Готово — можно принимать входящие и подключаться к другим";

Place PlaceOf(const base::json::Value& v) {
  // Any value that is not a four-element array gives a zero Place, which SettledPlace never
  // accepts because its width is 0.
  if (!v.is_array() || v.size() != 4) return {};
  // Elements are read in the order x, y, w, h. For example, [10,20,100,40] has its centre at
  // (60,40).
  return Place{v[0].get<int>(), v[1].get<int>(), v[2].get<int>(), v[3].get<int>()};
}

std::optional<WindowView> ParseView(const std::string& text) {
  auto v = base::json::Unmarshal(text);
  if (!v || !v->is_object()) return std::nullopt;
  // An exception thrown while reading any field becomes nullopt, so the polling loops treat an
  // unexpected dump as no frame and simply read again.
  try {
    WindowView view;
    view.window = PlaceOf((*v)["window"]);
    view.status = (*v)["status"].get<std::string>();
    for (const auto& d : (*v)["dialogs"]) {
      view.dialogs.push_back({d["title"].get<std::string>(), d["text"].get<std::string>()});
    }
    for (const auto& [name, place] : (*v)["controls"].items()) view.controls[name] = PlaceOf(place);
    for (const auto& s : (*v)["slots"]) {
      view.slots.push_back({s["label"].get<std::string>(), PlaceOf(s["card"])});
    }
    return view;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<Place> WindowView::Control(const std::string& name) const {
  auto it = controls.find(name);
  if (it == controls.end()) return std::nullopt;
  return it->second;
}

// Matches on the title alone, anywhere in the stack of dialogs, not only the one on top.
bool WindowView::HasDialog(const std::string& title) const {
  for (const Dialog& d : dialogs) {
    if (d.title == title) return true;
  }
  return false;
}

RGB PixelAt(const screen::RGBAImage& img, int x, int y) {
  const screen::Rect& r = img.rect();
  // Coordinates are root-window coordinates, checked against the rect's half-open bounds x0 <= x <
  // x1 and y0 <= y < y1.
  if (x < r.x0 || y < r.y0 || x >= r.x1 || y >= r.y1) return RGB{-1, -1, -1};
  const uint8_t* p = img.PixAt(x, y);
  // Takes the first three bytes of the pixel and ignores the fourth.
  return RGB{p[0], p[1], p[2]};
}

// Near((200,10,10), (205,12,8), 5) is true, but the same call with a tolerance of 4 is false
// because red differs by 5.
bool Near(RGB a, RGB b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(RGB c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The initialiser list relies on declaration order in the class: options_ is set before xvfb_
// reads the screen size from it, and xvfb_ before capturer_ opens its display.
ProgramCopy::ProgramCopy(Options options)
    : options_(std::move(options)),
      xvfb_(testsupport::Xvfb::Options{options_.screen_width, options_.screen_height}),
      capturer_(screen::NewX11Capturer(xvfb_.display())) {
  std::filesystem::copy_file(VELMIRA_EXE, data_.File("velmira"));
  std::string config = "{\"peerId\":\"" + options_.peer_id + "\",\"signalingUrl\":\"" +
                       options_.signaling_url + "\"}\n";
  // 0600 leaves config.json readable and writable by its owner only.
  if (!base::WriteFile(data_.File("config.json"), config, 0600)) {
    throw std::runtime_error("cannot write config.json");
  }
}

ProgramCopy::~ProgramCopy() {
  process_.reset();  // stops a program still running
}

bool ProgramCopy::Start() {
  // starts_ numbers each run's output files, so a restart writes stdout2 and stderr2 and keeps the
  // earlier run's files.
  ++starts_;
  std::string out = tmp_.File("stdout" + std::to_string(starts_));
  std::string err = tmp_.File("stderr" + std::to_string(starts_));
  (void)base::Remove(DataFile("controls.json"));
  // The environment is replaced whole. Unless tools_dir is given, PATH names no_tools_, a
  // temporary folder nothing is written into. controls.json was removed just above, so a dump left
  // by an earlier run cannot satisfy the ready wait below.
  std::vector<std::string> env = {
      "PATH=" + (options_.tools_dir.empty() ? no_tools_.path() : options_.tools_dir),
      "HOME=" + home_.path(),
      "XDG_CONFIG_HOME=" + home_.File(".config"),
      "TMPDIR=" + tmp_.path(),
      "DISPLAY=" + display(),
      "VELMIRA_TEST_CONTROLS=" + DataFile("controls.json"),
  };
  // Through setpriv, so that the program ends with the test even when the test itself dies.
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--",
                                   data_.File("velmira")};
  process_ = std::make_unique<testsupport::ChildProcess>(argv, env, out, err);
  testsupport::X11Client x(display());
  auto window = x.WaitForWindow("Вельмира", 30s);
  if (!window) {
    ADD_FAILURE() << name() << ": no window\n" << Log();
    return false;
  }
  window_id_ = window->id;
  // This is a second, separate 30 s wait after the window wait, so Start can take about a minute
  // before it reports failure.
  auto ready = WaitView([](const WindowView& v) { return v.status == kReady; }, 30s);
  if (!ready) {
    ADD_FAILURE() << name() << ": the status never said it was ready\n" << Log();
    return false;
  }
  return true;
}

bool ProgramCopy::Close() {
  // Returns false without recording a test failure when there is no running process.
  if (!process_) return false;
  testsupport::X11Client x(display());
  x.RequestClose(window_id_);
  // An empty result means the program is still running. process_ is kept in that case so Stacks
  // can still attach gdb to it.
  auto exit = process_->Wait(30s);
  if (!exit) {
    ADD_FAILURE() << name() << ": the window did not close\n" << Log() << "\n" << Stacks();
    return false;
  }
  process_.reset();
  // Ending by a signal or with a nonzero code both give false.
  return exit->exited && exit->code == 0;
}

std::string ProgramCopy::Stacks() const {
  if (!process_) return {};
  // gdb attaches to the live pid and prints up to 30 frames per thread, within 60 s. Only its
  // standard output is returned.
  auto r = testsupport::RunProcess({"/usr/bin/gdb", "-batch", "-nx", "-p", std::to_string(pid()),
                                    "-ex", "thread apply all bt 30"},
                                   {}, 60s);
  return "stacks of the program:\n" + r.out;
}

bool ProgramCopy::PlaceWindow(int x, int y, int width, int height) {
  std::string id = std::to_string(window_id_);
  Xdotool({"windowmove", id, std::to_string(x), std::to_string(y)});
  Xdotool({"windowsize", id, std::to_string(width), std::to_string(height)});
  // All four values must match the dump exactly before the 10 s limit runs out.
  return WaitView(
             [&](const WindowView& v) {
               return v.window.x == x && v.window.y == y && v.window.w == width &&
                      v.window.h == height;
             },
             10s)
      .has_value();
}

std::string ProgramCopy::Log() const {
  return base::ReadFile(DataFile("velmira_startup.log")).value_or("");
}

std::optional<WindowView> ProgramCopy::View() const {
  auto text = base::ReadFile(DataFile("controls.json"));
  if (!text) return std::nullopt;
  return ParseView(*text);
}

std::optional<WindowView> ProgramCopy::WaitView(const std::function<bool(const WindowView&)>& done,
                                                std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto view = View();
    if (view && done(*view)) return view;
    // The view is checked before the deadline is, so even a limit of 0 gets one read.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

std::optional<Place> ProgramCopy::SettledPlace(
    const std::function<std::optional<Place>(const WindowView&)>& find,
    std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<Place> last;
  while (std::chrono::steady_clock::now() < deadline) {
    auto view = View();
    std::optional<Place> now = view ? find(*view) : std::nullopt;
    // Needs two consecutive reads 200 ms apart that agree and have a nonzero width. For widths 0,
    // 300, 320, 320 it returns on the fourth read, about 600 ms in. A missing view clears last, so
    // the matching pair must be back to back.
    if (now && last && now->x == last->x && now->y == last->y && now->w == last->w &&
        now->h == last->h && now->w > 0) {
      return now;
    }
    last = now;
    std::this_thread::sleep_for(200ms);
  }
  return std::nullopt;
}

std::optional<Place> ProgramCopy::SettledControl(const std::string& name,
                                                 std::chrono::milliseconds limit) {
  return SettledPlace([&](const WindowView& v) { return v.Control(name); }, limit);
}

bool ProgramCopy::Tool(std::vector<std::string> argv) {
  auto r = testsupport::RunProcess(argv, {"DISPLAY=" + display(), "HOME=" + home_.path()}, 20s);
  // Only DISPLAY and HOME are passed. A timeout leaves r.exit empty and gives false.
  return r.exit && r.exit->exited && r.exit->code == 0;
}

void ProgramCopy::Xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  auto r = testsupport::RunProcess(args, {"DISPLAY=" + display()}, 20s);
  // EXPECT rather than ASSERT, so a failed xdotool call is recorded and the test goes on.
  EXPECT_TRUE(r.exit && r.exit->exited && r.exit->code == 0) << "xdotool: " << r.err;
}

void ProgramCopy::MoveTo(int x, int y) {
  Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(150ms);  // the window takes the pointer in with its next frames
}

void ProgramCopy::ClickAt(int x, int y) {
  MoveTo(x, y);
  Xdotool({"click", "1"});
  // Pauses after the click, as MoveTo does after the move.
  std::this_thread::sleep_for(150ms);
}

bool ProgramCopy::Click(const std::string& name) {
  auto place = SettledControl(name, 5s);
  if (!place) return false;
  // Clicks the centre of the settled place. For Place{100,50,80,30} that is (140,65).
  ClickAt(place->cx(), place->cy());
  return true;
}

screen::RGBAImage ProgramCopy::Grab() {
  auto img =
      capturer_->CaptureRect(screen::Rect{0, 0, options_.screen_width, options_.screen_height});
  EXPECT_TRUE(img) << name() << ": " << img.error().message();
  // On a failed capture the failure is recorded and a default-constructed image is returned, so
  // callers keep running.
  return img ? *img : screen::RGBAImage();
}

std::string ProgramCopy::ScreenshotDir() {
  const char* dir = std::getenv("VELMIRA_UI_SCREENSHOTS");
  // An empty variable counts as unset.
  std::string path = dir != nullptr && *dir != '\0' ? dir : VELMIRA_E2E_SCREENSHOTS;
  (void)base::MkdirAll(path, 0755);
  return path;
}

void ProgramCopy::Screenshot(const std::string& name) {
  std::string file = ScreenshotDir() + "/e2e_" + name + ".png";
  // Runs ImageMagick's import on the root window through Tool, so it captures this copy's display.
  EXPECT_TRUE(Tool({"/usr/bin/import", "-window", "root", file})) << "screenshot " << file;
}

}  // namespace e2e
