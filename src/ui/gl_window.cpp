/*
 * Opens the program's single GLFW window with an OpenGL context and a Dear ImGui context, and
 * draws its frames. Open starts GLFW, creates the ImGui context and loads fonts at the primary
 * monitor's content scale. CreateWithContext then walks kProfiles best first, creating a hidden
 * window and starting the GLFW platform backend plus the OpenGL 3 or OpenGL 2 renderer until one
 * works. renderer_ records which profile runs, and BeginFrame, EndFrame and StopRenderer pick the
 * backend by its glsl_version. The listener setters store a std::function and reach it from GLFW
 * callbacks through the window user pointer.
 */
#include "ui/gl_window.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>

#include "base/log.h"

namespace ui {
namespace {

// CreateWithContext tries these top to bottom and keeps the first that yields both a window and a
// working renderer.
constexpr GlProfile kProfiles[] = {
    {"3.3 core", 3, 3, true, "#version 150"},
    {"3.0", 3, 0, false, "#version 130"},
    {"2.1", 2, 1, false, nullptr},
};

// While a text field is edited the loop wakes this often so the cursor blinks.
constexpr double kTextInputWakeSeconds = 0.5;

// Installed by GlfwLibrary before glfwInit is called, so a failing init is logged too.
void LogGlfwError(int code, const char* description) {
  // An empty clipboard, or one without text, is a normal answer to the clipboard watch.
  if (code == GLFW_FORMAT_UNAVAILABLE) return;
  base::Log("GLFW:", description != nullptr ? description : "");
}

const char* GlString(unsigned name) {
  const GLubyte* s = glGetString(name);
  return s != nullptr ? reinterpret_cast<const char*>(s) : "?";
}

float PrimaryMonitorScale() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return 1;
  float sx = 1, sy = 1;
  glfwGetMonitorContentScale(monitor, &sx, &sy);
  // A zero or negative x scale falls back to 1, so font sizes and style scaling never collapse to
  // zero.
  return sx > 0 ? sx : 1;
}

void CentreOnPrimaryMonitor(GLFWwindow* window) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return;
  int ax = 0, ay = 0, aw = 0, ah = 0, w = 0, h = 0;
  glfwGetMonitorWorkarea(monitor, &ax, &ay, &aw, &ah);
  glfwGetWindowSize(window, &w, &h);
  // Checked after both queries: an empty work area leaves the window where GLFW placed it.
  if (aw <= 0 || ah <= 0) return;
  WindowPos pos = CenteredPosition(ax, ay, aw, ah, w, h);
  glfwSetWindowPos(window, pos.x, pos.y);
}

}  // namespace

std::span<const GlProfile> GlProfiles() {
  return kProfiles;
}

WindowPos CenteredPosition(int area_x, int area_y, int area_w, int area_h, int w, int h) {
  // Integer halves of the spare space, clamped at 0: an area 1920 wide and a window 980 wide give
  // x = 470; an area 800 wide gives (800−980)/2 = −90, clamped to the area's left edge.
  return WindowPos{area_x + std::max(0, (area_w - w) / 2), area_y + std::max(0, (area_h - h) / 2)};
}

struct GlWindow::GlfwLibrary {
  GlfwLibrary() { glfwSetErrorCallback(LogGlfwError); }
  // glfw_ is the first member declared, so this runs last, after the window and the ImGui context
  // are gone.
  ~GlfwLibrary() { glfwTerminate(); }
};

void GlWindow::WindowDeleter::operator()(GLFWwindow* w) const {
  glfwDestroyWindow(w);
}
void GlWindow::ImGuiContextDeleter::operator()(ImGuiContext* c) const {
  ImGui::DestroyContext(c);
}

std::unique_ptr<GlWindow> GlWindow::Open(const Options& options) {
  std::unique_ptr<GlWindow> w(new GlWindow);
  // On the null returns below, w's destructor undoes what was done so far: it clears the program
  // fonts, destroys the ImGui context and terminates GLFW.
  w->glfw_ = std::make_unique<GlfwLibrary>();
  if (glfwInit() != GLFW_TRUE) {
    base::Log("окно не создано: GLFW не запустился (нет дисплея?)");
    return nullptr;
  }
  w->imgui_.reset(ImGui::CreateContext());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the window keeps no layout file of its own
  io.LogFilename = nullptr;
  float scale = PrimaryMonitorScale();
  w->scale_ = scale;
  // Fonts go into the atlas before any renderer starts, because StartRenderer creates the device
  // objects, including the font texture.
  w->fonts_ = LoadFonts(io.Fonts, scale);
  SetProgramFonts(w->fonts_);
  // ScaleAllSizes multiplies the current style sizes, so it is done once here.
  ImGui::GetStyle().ScaleAllSizes(scale);
  if (!w->CreateWithContext(options)) {
    base::Log("окно не создано: нет подходящего OpenGL");
    return nullptr;
  }
  // Done once a window exists, since centring reads that window's actual size.
  CentreOnPrimaryMonitor(w->handle());
  return w;
}

bool GlWindow::CreateWithContext(const Options& options) {
  for (const GlProfile& profile : kProfiles) {
    // Window hints persist between glfwCreateWindow calls, so each attempt resets them before
    // setting its own.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, profile.major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, profile.minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE,
                   profile.core ? GLFW_OPENGL_CORE_PROFILE : GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "velmira");
    window_.reset(
        glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr));
    if (!window_) {
      base::Log("OpenGL", profile.name, "недоступен");
      continue;
    }
    glfwMakeContextCurrent(window_.get());
    glfwSwapInterval(1);
    if (StartRenderer(profile)) {
      base::Log("OpenGL", profile.name, "—", GlString(GL_VERSION), "/", GlString(GL_RENDERER));
      return true;
    }
    base::Log("OpenGL", std::string(profile.name) + ":", "отрисовщик не запустился");
    // The backends are shut down before the window they were bound to is destroyed, so the next
    // profile starts from a clean backend state.
    StopRenderer();
    window_.reset();
  }
  return false;
}

bool GlWindow::StartRenderer(const GlProfile& profile) {
  // Stored before the renderer is tried, so StopRenderer also shuts down the GLFW backend when the
  // OpenGL renderer fails to start.
  platform_started_ = ImGui_ImplGlfw_InitForOpenGL(window_.get(), true);
  if (!platform_started_) return false;
  bool ok = profile.glsl_version != nullptr ? ImGui_ImplOpenGL3_Init(profile.glsl_version)
                                            : ImGui_ImplOpenGL2_Init();
  if (!ok) return false;
  // Set before the device objects are created: if that step fails, the caller's StopRenderer still
  // shuts this renderer down.
  renderer_ = &profile;
  // Compiles the shaders and uploads the font atlas now, so a broken driver shows up here rather
  // than in the first frame.
  return profile.glsl_version != nullptr ? ImGui_ImplOpenGL3_CreateDeviceObjects()
                                         : ImGui_ImplOpenGL2_CreateDeviceObjects();
}

void GlWindow::StopRenderer() {
  if (renderer_ != nullptr) {
    if (renderer_->glsl_version != nullptr) {
      ImGui_ImplOpenGL3_Shutdown();
    } else {
      ImGui_ImplOpenGL2_Shutdown();
    }
    renderer_ = nullptr;
  }
  if (platform_started_) {
    ImGui_ImplGlfw_Shutdown();
    platform_started_ = false;
  }
}

GlWindow::~GlWindow() {
  if (window_) {
    // These callbacks reach this object through the user pointer; clearing them stops GLFW from
    // calling into it during teardown.
    glfwSetKeyCallback(window_.get(), nullptr);
    glfwSetCharCallback(window_.get(), nullptr);
  }
  StopRenderer();
  // Resets the shared font pointers, which point into the atlas that is destroyed with imgui_
  // right after.
  SetProgramFonts(Fonts{});
}

void GlWindow::SetFullScreen(bool on) {
  GLFWwindow* w = window_.get();
  bool is_full = glfwGetWindowMonitor(w) != nullptr;
  // Returning early when already in the requested mode keeps the saved windowed geometry from
  // being overwritten with the full-screen one.
  if (on == is_full) return;
  if (on) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) return;
    // Saved only on the way into full screen, so leaving it restores the last windowed place and
    // size.
    glfwGetWindowPos(w, &windowed_x_, &windowed_y_);
    glfwGetWindowSize(w, &windowed_w_, &windowed_h_);
    glfwSetWindowMonitor(w, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
  } else {
    glfwSetWindowMonitor(w, nullptr, windowed_x_, windowed_y_, windowed_w_, windowed_h_, 0);
  }
}

void GlWindow::SetClipboardText(const std::string& text) {
  glfwSetClipboardString(window_.get(), text.c_str());
}

std::optional<std::string> GlWindow::ClipboardText() {
  const char* text = glfwGetClipboardString(window_.get());
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

void GlWindow::SetKeyListener(std::function<void(int key, int action, int mods)> listener) {
  key_listener_ = std::move(listener);
  // All three setters store the same this pointer, so they may be called in any order.
  glfwSetWindowUserPointer(window_.get(), this);
  // Dear ImGui's backend installed its own callback when it started; this one forwards to it.
  glfwSetKeyCallback(window_.get(), [](GLFWwindow* w, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
    auto* self = static_cast<GlWindow*>(glfwGetWindowUserPointer(w));
    if (self != nullptr && self->key_listener_) self->key_listener_(key, action, mods);
  });
}

void GlWindow::SetDropListener(
    std::function<void(std::vector<std::string> paths, double x, double y)> listener) {
  drop_listener_ = std::move(listener);
  glfwSetWindowUserPointer(window_.get(), this);
  glfwSetDropCallback(window_.get(), [](GLFWwindow* w, int count, const char** paths) {
    auto* self = static_cast<GlWindow*>(glfwGetWindowUserPointer(w));
    if (self == nullptr || !self->drop_listener_ || count <= 0) return;
    // The paths are copied because GLFW's path strings are valid only during this callback.
    std::vector<std::string> dropped(paths, paths + count);
    double x = 0, y = 0;
    glfwGetCursorPos(w, &x, &y);
    self->drop_listener_(std::move(dropped), x, y);
  });
}

void GlWindow::SetCharListener(std::function<void(unsigned codepoint)> listener) {
  char_listener_ = std::move(listener);
  glfwSetWindowUserPointer(window_.get(), this);
  glfwSetCharCallback(window_.get(), [](GLFWwindow* w, unsigned codepoint) {
    ImGui_ImplGlfw_CharCallback(w, codepoint);
    auto* self = static_cast<GlWindow*>(glfwGetWindowUserPointer(w));
    if (self != nullptr && self->char_listener_) self->char_listener_(codepoint);
  });
}

void GlWindow::SetIcon(const IconPixels& icon) {
  // GLFWimage takes a non-const pointer; GLFW copies the pixels during glfwSetWindowIcon, so icon
  // only has to live for this call.
  GLFWimage image{icon.width, icon.height, const_cast<unsigned char*>(icon.rgba.data())};
  glfwSetWindowIcon(window_.get(), 1, &image);
}

void GlWindow::Show() {
  glfwShowWindow(window_.get());
  glfwFocusWindow(window_.get());
}

bool GlWindow::ShouldClose() const {
  return glfwWindowShouldClose(window_.get()) == GLFW_TRUE;
}

void GlWindow::PollEvents() {
  glfwPollEvents();
}

void GlWindow::WaitEvents(bool text_input_active) {
  if (text_input_active) {
    // The timeout returns even when no event arrives, so the loop draws another frame for the
    // blinking cursor.
    glfwWaitEventsTimeout(kTextInputWakeSeconds);
  } else {
    glfwWaitEvents();
  }
}

void GlWindow::BeginFrame() {
  // Needs a window from a successful Open: renderer_ selects the NewFrame that matches the
  // renderer that was started.
  if (renderer_->glsl_version != nullptr) {
    ImGui_ImplOpenGL3_NewFrame();
  } else {
    ImGui_ImplOpenGL2_NewFrame();
  }
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
}

void GlWindow::EndFrame(const ImVec4& clear_colour) {
  ImGui::Render();
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window_.get(), &fb_w, &fb_h);
  // The viewport uses framebuffer pixels, which can differ from the window size on scaled
  // displays.
  glViewport(0, 0, fb_w, fb_h);
  glClearColor(clear_colour.x, clear_colour.y, clear_colour.z, clear_colour.w);
  glClear(GL_COLOR_BUFFER_BIT);
  if (renderer_->glsl_version != nullptr) {
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  } else {
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
  }
  glfwSwapBuffers(window_.get());
}

}  // namespace ui
