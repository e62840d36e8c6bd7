#include "ui/remote_desktop.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/layout_panels.h"
#include "ui/ui_thread.h"

namespace ui {
namespace {

// Dear ImGui's mouse buttons that reach the host: primary, secondary, middle.
constexpr int kViewButtons = 3;

screen::RGBAImage UniformPicture(int width, int height, uint8_t grey) {
  screen::RGBAImage img = screen::RGBAImage::ForOverwrite(screen::Rect{0, 0, width, height});
  for (int y = 0; y < height; ++y) {
    uint8_t* p = img.Row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = p[1] = p[2] = grey;
      p[3] = 255;
    }
  }
  return img;
}

// True when a text field of the window has the keyboard.
bool TextFieldActive() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  return g != nullptr && g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID;
}

}  // namespace

bool ValidImageBounds(const screen::RGBAImage& img) {
  int w = img.Width(), h = img.Height();
  return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide;
}

PointInImage normPointInImage(int pic_w, int pic_h, double canvas_w, double canvas_h, double x,
                              double y) {
  if (pic_w <= 0 || pic_h <= 0 || !(canvas_w > 0) || !(canvas_h > 0)) return {};
  double w = pic_w, h = pic_h;
  double scale = std::min(canvas_w / w, canvas_h / h);
  double shown_w = w * scale, shown_h = h * scale;
  double lx = x - (canvas_w - shown_w) / 2;
  double ly = y - (canvas_h - shown_h) / 2;
  PointInImage p;
  p.nx = lx / shown_w;
  p.ny = ly / shown_h;
  p.inside = lx >= 0 && ly >= 0 && lx <= shown_w && ly <= shown_h;
  return p;
}

int64_t btnToInt(int imgui_button) {
  switch (imgui_button) {
    case ImGuiMouseButton_Right:
      return 1;
    case ImGuiMouseButton_Middle:
      return 2;
    default:
      return 0;
  }
}

std::string_view keyNameFromGLFW(int key) {
  switch (key) {
    case GLFW_KEY_BACKSPACE:
      return "BackSpace";
    case GLFW_KEY_TAB:
      return "Tab";
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
      return "Return";
    case GLFW_KEY_ESCAPE:
      return "Escape";
    case GLFW_KEY_SPACE:
      return "Space";
    case GLFW_KEY_PAGE_UP:
      return "Prior";
    case GLFW_KEY_PAGE_DOWN:
      return "Next";
    case GLFW_KEY_END:
      return "End";
    case GLFW_KEY_HOME:
      return "Home";
    case GLFW_KEY_LEFT:
      return "Left";
    case GLFW_KEY_UP:
      return "Up";
    case GLFW_KEY_RIGHT:
      return "Right";
    case GLFW_KEY_DOWN:
      return "Down";
    case GLFW_KEY_DELETE:
      return "Delete";
    default:
      return {};
  }
}

RemoteDesktop::RemoteDesktop(TextureFactory textures)
    : textures_(std::move(textures)), img_(screen::RGBAImage(kMinViewWidth, kMinViewHeight)) {}

RemoteDesktop::~RemoteDesktop() = default;

void RemoteDesktop::send(inputproto::Event ev) {
  if (!OnInput) return;
  auto json = inputproto::Encode(ev);
  if (!json) return;
  OnInput(std::move(*json));
}

PointInImage RemoteDesktop::place(ImVec2 pos) const {
  return normPointInImage(img_.Width(), img_.Height(), size_.x, size_.y, pos.x, pos.y);
}

void RemoteDesktop::MouseIn() {
  // Keys typed while the pointer is over the remote screen go to the host: a text field of the
  // window that had the keyboard gives it up.
  if (TextFieldActive()) ImGui::ClearActiveID();
  FocusGained();
}

void RemoteDesktop::MouseMoved(ImVec2 pos, Clock::time_point now) {
  if (now - lastMove < kMoveInterval) return;
  lastMove = now;
  PointInImage p = place(pos);
  if (!p.inside) return;
  send({.T = "mm", .X = p.nx, .Y = p.ny});
}

void RemoteDesktop::MouseDown(int button, ImVec2 pos) {
  PointInImage p = place(pos);
  if (!p.inside) return;
  if (OnInput && button >= 0 && button < kViewButtons) buttons_sent_down_ |= 1u << button;
  send({.T = "md", .X = p.nx, .Y = p.ny, .B = btnToInt(button)});
}

void RemoteDesktop::MouseUp(int button, ImVec2 pos) {
  PointInImage p = place(pos);
  bool was_down = button >= 0 && button < kViewButtons && (buttons_sent_down_ & (1u << button));
  if (button >= 0 && button < kViewButtons) buttons_sent_down_ &= ~(1u << button);
  if (!p.inside) {
    // A press the host received is released on the host too, at the nearest edge of the picture,
    // so a drag that ends beyond the picture leaves no button held down over there.
    if (!was_down) return;
    p.nx = std::clamp(p.nx, 0.0, 1.0);
    p.ny = std::clamp(p.ny, 0.0, 1.0);
  }
  send({.T = "mu", .X = p.nx, .Y = p.ny, .B = btnToInt(button)});
}

void RemoteDesktop::Scrolled(ImVec2 pos, float notches_x, float notches_y) {
  PointInImage p = place(pos);
  if (!p.inside) return;
  // GLFW reports a wheel turned away from the user as y > 0 and a tilt to the left as x > 0; the
  // host takes the Windows convention: up and right are positive.
  auto dy = int64_t(std::lround(double(notches_y) * kWheelNotch));
  auto dx = int64_t(std::lround(-double(notches_x) * kWheelNotch));
  if (dy == 0 && dx == 0) return;
  send({.T = "wh", .X = p.nx, .Y = p.ny, .Dy = dy, .Dx = dx});
}

void RemoteDesktop::TypedRune(char32_t r) {
  if (r == 0) return;
  send({.T = "kr", .R = int32_t(r)});
}

void RemoteDesktop::TypedKey(std::string_view name) {
  send({.T = "kk", .KeyName = std::string(name)});
}

void RemoteDesktop::OnKeyEvent(int key, int action) {
  if (!focused_ || (action != GLFW_PRESS && action != GLFW_REPEAT)) return;
  std::string_view name = keyNameFromGLFW(key);
  if (!name.empty()) TypedKey(name);
}

void RemoteDesktop::OnCharEvent(unsigned codepoint) {
  if (!focused_ || codepoint == ' ') return;
  TypedRune(char32_t(codepoint));
}

void RemoteDesktop::ClearRemote() {
  handOver(UniformPicture(kMinViewWidth, kMinViewHeight, kNoPictureGrey), false);
}

void RemoteDesktop::setDecodedImage(screen::RGBAImage img) {
  handOver(std::move(img), true);
}

void RemoteDesktop::handOver(screen::RGBAImage img, bool remote) {
  bool scheduled = false;
  {
    std::lock_guard lock(pendingMu);
    pendingImage = std::move(img);
    pendingRemote = remote;
    scheduled = pendingScheduled;
    pendingScheduled = true;
  }
  if (!scheduled) schedule();
}

void RemoteDesktop::schedule() {
  std::weak_ptr<int> alive = alive_;
  bool posted = Post([this, alive] {
    if (alive.lock()) displayTask();
  });
  if (!posted) {
    // No event loop takes work: the picture waits for the next hand-over.
    std::lock_guard lock(pendingMu);
    pendingScheduled = false;
  }
}

void RemoteDesktop::displayTask() {
  std::optional<screen::RGBAImage> img;
  bool remote = false;
  {
    std::lock_guard lock(pendingMu);
    img.swap(pendingImage);
    remote = pendingRemote;
    if (!img) {
      pendingScheduled = false;
      return;
    }
  }
  show(std::move(*img), remote);
  bool more = false;
  {
    std::lock_guard lock(pendingMu);
    more = pendingImage.has_value();
    if (!more) pendingScheduled = false;
  }
  // A picture that arrived meanwhile is shown by a task of its own, after the next frame, so a
  // fast stream cannot hold the UI thread in this loop.
  if (more) schedule();
}

void RemoteDesktop::show(screen::RGBAImage img, bool remote) {
  img_ = std::move(img);
  remote_shown_ = remote;
  ++shown_;
  if (!textures_) return;
  if (!texture_) texture_ = textures_();
  texture_->Upload(img_);
}

void RemoteDesktop::Draw(ImVec2 size) {
  AssertUiThread();
  Layout(ImVec2(std::max(size.x, px(kMinViewWidth)), std::max(size.y, px(kMinViewHeight))));
  ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##remote_desktop", size_,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  bool hovered = ImGui::IsItemHovered();
  // The wheel over the picture scrolls the remote screen, not the window around it; over the bars
  // beside the picture, where it sends nothing, it scrolls the window (the way back to the strip
  // when the view fills the window's scroll area). Dear ImGui decides at the start of a frame,
  // from the claim made in the frame before, whether it scrolls the window with the wheel: the view
  // takes only a wheel it had claimed, so one turn never does both.
  const bool wheel_ours = wheel_claimed_;
  wheel_claimed_ = false;
  if (hovered) {
    ImGuiIO& io = ImGui::GetIO();
    if (place(ImVec2(io.MousePos.x - origin.x, io.MousePos.y - origin.y)).inside) {
      ImGui::SetItemUsingMouseWheel();
      wheel_claimed_ = true;
    }
  }
  DrawPicture(origin);
  FeedPointer(origin, hovered, wheel_ours);
  UpdateFocus(hovered);
}

void RemoteDesktop::DrawPicture(ImVec2 origin) const {
  if (!texture_ || texture_->Id() == nullptr || img_.Empty()) return;
  double w = img_.Width(), h = img_.Height();
  double scale = std::min(size_.x / w, size_.y / h);
  auto shown_w = float(w * scale), shown_h = float(h * scale);
  ImVec2 min(origin.x + (size_.x - shown_w) / 2, origin.y + (size_.y - shown_h) / 2);
  ImGui::GetWindowDrawList()->AddImage(texture_->Id(), min,
                                       ImVec2(min.x + shown_w, min.y + shown_h));
}

void RemoteDesktop::FeedPointer(ImVec2 origin, bool hovered, bool wheel_ours) {
  ImGuiIO& io = ImGui::GetIO();
  ImVec2 local(io.MousePos.x - origin.x, io.MousePos.y - origin.y);
  if (hovered != hovered_) {
    hovered_ = hovered;
    if (hovered) {
      MouseIn();
    } else {
      MouseOut();
    }
  }
  if (hovered && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) MouseMoved(local, Clock::now());
  for (int b = 0; b < kViewButtons; ++b) {
    if (hovered && ImGui::IsMouseClicked(b)) MouseDown(b, local);
    if (ImGui::IsMouseReleased(b) && (hovered || (buttons_sent_down_ & (1u << b)))) {
      MouseUp(b, local);
    }
  }
  if (hovered && wheel_ours && (io.MouseWheel != 0 || io.MouseWheelH != 0)) {
    Scrolled(local, io.MouseWheelH, io.MouseWheel);
  }
}

void RemoteDesktop::UpdateFocus(bool hovered) {
  if (!focused_) return;
  bool clicked_elsewhere = false;
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) {
    if (!hovered && ImGui::IsMouseClicked(b)) clicked_elsewhere = true;
  }
  // A text field or a dialog takes the keyboard; so does any click outside the view.
  if (clicked_elsewhere || TextFieldActive() ||
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
    FocusLost();
  }
}

}  // namespace ui
