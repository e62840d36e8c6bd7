// The remote screen view's widget: shows the newest picture of the other computer, scaled to fit
// with its aspect ratio kept and centred, and turns the pointer, the wheel and the keyboard over
// it into input events for that computer.
//
// Threads: everything runs on the UI thread except setDecodedImage, which any thread may call
// (the decoding task does). Pictures are handed over through one slot: a picture that arrives
// before the previous one was shown replaces it, so the display never lags by more than one.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "inputproto/event.h"
#include "screen/image.h"
#include "ui/picture_texture.h"

namespace ui {

// The widget's and the blank picture's minimum size, in toolkit units.
inline constexpr int kMinViewWidth = 640;
inline constexpr int kMinViewHeight = 360;
// The largest picture side accepted, in pixels.
inline constexpr int kMaxImageSide = 16384;
// Pointer moves closer together than this are dropped.
inline constexpr std::chrono::milliseconds kMoveInterval{16};
// Windows wheel-delta units per notch of the wheel.
inline constexpr double kWheelNotch = 120;
// The "no picture" grey.
inline constexpr uint8_t kNoPictureGrey = 42;

// Width and height both between 1 and kMaxImageSide inclusive.
bool ValidImageBounds(const screen::RGBAImage& img);

struct PointInImage {
  bool inside = false;
  double nx = 0, ny = 0;  // 0..1 across and down the picture, when inside
};
// Places widget point (x, y) on a picture of pic_w × pic_h pixels drawn scaled to fit, centred,
// into a canvas of canvas_w × canvas_h. Points on the picture's edges are inside; the letterbox
// bars and everything beyond the canvas are outside, and so is every point while the picture or
// the canvas has no area.
PointInImage normPointInImage(int pic_w, int pic_h, double canvas_w, double canvas_h, double x,
                              double y);

// The host's button number of a Dear ImGui mouse button: 1 secondary, 2 middle, 0 for the primary
// and any other button.
int64_t btnToInt(int imgui_button);

// The name the host maps for GLFW key `key` (BackSpace, Tab, Return, Escape, Space, Prior, Next,
// End, Home, Left, Up, Right, Down, Delete); empty for every other key.
std::string_view keyNameFromGLFW(int key);

class RemoteDesktop {
 public:
  using Clock = std::chrono::steady_clock;

  // `textures` makes the texture the picture is drawn with; null keeps the picture without
  // uploading it (drawing without a window). Shows a blank, fully transparent 640 × 360 picture.
  explicit RemoteDesktop(TextureFactory textures);
  ~RemoteDesktop();
  RemoteDesktop(const RemoteDesktop&) = delete;
  RemoteDesktop& operator=(const RemoteDesktop&) = delete;

  // Receives the JSON text of each input event; empty: no input is produced.
  std::function<void(std::string event_json)> OnInput;

  // Draws the widget at the cursor, `size` but at least 640 × 360 units, and feeds it the pointer
  // and wheel events Dear ImGui reports over it in this frame. The wheel is the host's while the
  // pointer is over the picture; over the bars beside it, it scrolls the window around the view.
  void Draw(ImVec2 size);
  // Sets the widget's size (what Draw does first); points are placed against it.
  void Layout(ImVec2 size) { size_ = size; }
  ImVec2 Size() const { return size_; }

  // Replaces the picture by a uniform dark grey 640 × 360 one, through the same hand-over as
  // decoded pictures.
  void ClearRemote();
  // Hands a decoded picture to the display. Any thread; never waits for the UI thread.
  void setDecodedImage(screen::RGBAImage img);

  // The input handlers. Positions are widget coordinates in pixels.
  void MouseIn();
  void MouseOut() {}
  void MouseMoved(ImVec2 pos, Clock::time_point now);
  void MouseDown(int button, ImVec2 pos);
  void MouseUp(int button, ImVec2 pos);
  // Wheel turns in notches as GLFW reports them: y > 0 away from the user, x > 0 to the left.
  void Scrolled(ImVec2 pos, float notches_x, float notches_y);
  void TypedRune(char32_t r);
  void TypedKey(std::string_view name);
  void FocusGained() { focused_ = true; }
  void FocusLost() { focused_ = false; }
  // The view keeps Tab for the host instead of moving the focus.
  bool AcceptsTab() const { return true; }
  bool HasFocus() const { return focused_; }

  // The window's raw keyboard (GLFW key and character callbacks, so that quick taps are not
  // lost); taken only while the view has the keyboard focus. Space arrives as the key "Space",
  // so its character is not sent a second time.
  void OnKeyEvent(int key, int action);
  void OnCharEvent(unsigned codepoint);

  // The picture shown now, and how many pictures were shown so far.
  const screen::RGBAImage& Picture() const { return img_; }
  uint64_t PicturesShown() const { return shown_; }
  // Whether the picture shown is one of the other computer's (not the blank one of the start or the
  // grey one of ClearRemote).
  bool ShowsRemotePicture() const { return remote_shown_; }

 private:
  void send(inputproto::Event ev);
  PointInImage place(ImVec2 pos) const;
  void displayTask();
  void handOver(screen::RGBAImage img, bool remote);
  void show(screen::RGBAImage img, bool remote);
  void schedule();
  void DrawPicture(ImVec2 origin) const;
  void FeedPointer(ImVec2 origin, bool hovered, bool wheel_ours);
  void UpdateFocus(bool hovered);

  TextureFactory textures_;
  std::unique_ptr<PictureTexture> texture_;
  screen::RGBAImage img_;
  uint64_t shown_ = 0;
  bool remote_shown_ = false;
  ImVec2 size_{0, 0};
  Clock::time_point lastMove{};
  bool hovered_ = false;
  bool focused_ = false;
  bool wheel_claimed_ = false;      // the last frame claimed the wheel for the host
  unsigned buttons_sent_down_ = 0;  // bit b: an "md" of ImGui button b was sent and not released

  std::mutex pendingMu;
  std::optional<screen::RGBAImage> pendingImage;
  bool pendingRemote = false;  // pendingImage is the other computer's
  bool pendingScheduled = false;
  // Posted display tasks hold it weakly: one that runs after the widget is gone does nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ui
