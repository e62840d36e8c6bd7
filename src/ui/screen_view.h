// The remote screen view: the RemoteDesktop widget with a decoding task of its own, so that JPEG
// decoding never runs on the UI thread and a slow decoder skips frames instead of falling behind.
//
// Created once by the window at start-up. UpdateJPEG may be called from any thread; everything
// else runs on the UI thread. At most one encoded frame waits for the decoder and at most one
// decoded picture waits for the display; in both places a newer frame replaces the waiting one.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "screen/image.h"
#include "ui/remote_desktop.h"
#include "ui/window_parts.h"

namespace ui {

// The largest picture the view decodes, in pixels: an 8K screen (7680 × 4320) fits. A frame whose
// header announces more is dropped before any pixel memory is taken.
inline constexpr int64_t kMaxRemotePixels = int64_t(8192) * 4096;

// A frame's JPEG bytes to a picture; the view's decoder unless a test replaces it.
using JPEGDecoder = std::function<base::Result<screen::RGBAImage>(std::string_view jpeg)>;
// TurboJPEG, refusing pictures above kMaxRemotePixels.
base::Result<screen::RGBAImage> DecodeRemoteJPEG(std::string_view jpeg);

class ScreenView : public RemoteViewPart {
 public:
  // Starts the decoding task. `textures` as for RemoteDesktop.
  explicit ScreenView(TextureFactory textures, JPEGDecoder decode = DecodeRemoteJPEG);
  // Stops and joins the decoding task. UI thread.
  ~ScreenView() override;

  RemoteDesktop& rd() { return rd_; }

  void Draw(ImVec2 size) override { rd_.Draw(size); }
  void SetInput(std::function<void(std::string event_json)> send) override {
    rd_.OnInput = std::move(send);
  }
  void ClearRemote() override { rd_.ClearRemote(); }
  bool ShowsRemotePicture() const override { return rd_.ShowsRemotePicture(); }
  // Copies nothing more and never waits: the frame takes the queue's one place, and a frame still
  // waiting there is discarded.
  void UpdateJPEG(std::string jpeg) override;
  // Straight to the display's slot; a JPEG still waiting for the decoder is discarded, so an
  // older picture never follows it.
  void UpdatePicture(screen::RGBAImage picture) override;
  // Ends the decoding task (waiting for the frame it decodes); frames offered later are dropped.
  void Stop() override;

 private:
  void jpegDecodeLoop();

  RemoteDesktop rd_;
  JPEGDecoder decode_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> jpegCh_;  // the queue of capacity one
  bool closed_ = false;
  std::thread decoder_;
};

std::unique_ptr<ScreenView> NewScreenView(TextureFactory textures);

}  // namespace ui
