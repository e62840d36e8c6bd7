/*
 * Decodes the remote screen's JPEG frames on a thread of its own and hands the pictures to the
 * RemoteDesktop widget. UpdateJPEG fills a one-frame slot that the decoding loop empties under
 * mu_, so only the newest waiting frame is decoded. Stop closes the slot and joins the thread.
 */
#include "ui/screen_view.h"

#include <exception>

#include "screen/jpeg.h"

namespace ui {

base::Result<screen::RGBAImage> DecodeRemoteJPEG(std::string_view jpeg) {
  return screen::DecodeJPEG(jpeg, kMaxRemotePixels);
}

ScreenView::ScreenView(TextureFactory textures, JPEGDecoder decode)
    : rd_(std::move(textures)), decode_(std::move(decode)) {
  decoder_ = std::thread([this] { jpegDecodeLoop(); });
}

ScreenView::~ScreenView() {
  Stop();
}

void ScreenView::UpdateJPEG(std::string jpeg) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    // An earlier frame still waiting is replaced, not queued.
    jpegCh_ = std::move(jpeg);
  }
  cv_.notify_one();
}

void ScreenView::UpdatePicture(screen::RGBAImage picture) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    // A waiting JPEG is dropped so it is not decoded later over this newer picture.
    jpegCh_.reset();
  }
  rd_.setDecodedImage(std::move(picture));
}

void ScreenView::Stop() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    jpegCh_.reset();
  }
  cv_.notify_one();
  // The joinable check lets the destructor call Stop again after an explicit Stop.
  if (decoder_.joinable()) decoder_.join();
}

void ScreenView::jpegDecodeLoop() {
  for (;;) {
    std::string jpeg;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return closed_ || jpegCh_.has_value(); });
      if (closed_) return;
      jpeg = std::move(*jpegCh_);
      // The lock is released before decoding, so UpdateJPEG never waits for a decode.
      jpegCh_.reset();
    }
    base::Result<screen::RGBAImage> img = base::Fail("not decoded");
    try {
      img = decode_(jpeg);
    } catch (const std::exception&) {
      continue;  // out of memory for an odd frame: the next one may fit
    }
    // A frame that is no picture, or an absurd one, changes nothing on screen.
    if (!img || !ValidImageBounds(*img)) continue;
    rd_.setDecodedImage(std::move(*img));
  }
}

std::unique_ptr<ScreenView> NewScreenView(TextureFactory textures) {
  return std::make_unique<ScreenView>(std::move(textures));
}

}  // namespace ui
