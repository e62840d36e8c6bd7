// The two parts of the main window that are components of their own: the remote screen view and
// the strip of recent computers. The window places them in its layout and forwards to them what
// the session reports; while a part is absent its place stays empty and forwarding does nothing.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>

#include "screen/image.h"

namespace ui {

class RemoteViewPart {
 public:
  virtual ~RemoteViewPart() = default;
  // Draws the view filling `size` at the cursor. UI thread.
  virtual void Draw(ImVec2 size) = 0;
  // Where input events go (the JSON text of each); empty: no input. UI thread.
  virtual void SetInput(std::function<void(std::string event_json)> send) = 0;
  // Shows the dark grey "no picture". UI thread.
  virtual void ClearRemote() = 0;
  // Whether a picture of the other computer is shown (not the blank or grey one). UI thread.
  virtual bool ShowsRemotePicture() const = 0;
  // Offers one JPEG picture; never blocks. Any thread.
  virtual void UpdateJPEG(std::string jpeg) = 0;
  // Offers one decoded picture (a video track's), shown without decoding; never blocks. Any
  // thread.
  virtual void UpdatePicture(screen::RGBAImage picture) = 0;
  // Ends the part's background work before the window goes; later offers are dropped. UI thread.
  virtual void Stop() = 0;
};

class RecentStripPart {
 public:
  virtual ~RecentStripPart() = default;
  // Draws the strip `width` wide at the cursor. UI thread.
  virtual void Draw(float width) = 0;
  // Hands the presence checker over to the strip's presence task. UI thread.
  virtual void SetPresenceChecker(std::function<bool(const std::string& peer_id)> checker) = 0;
  // Any thread.
  virtual void AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                                    bool remember) = 0;
  virtual void OnOutboundFrame(const std::string& peer_id, const std::string& jpeg) = 0;
  // Ends the strip's background work (presence polls, preview writes, pending name saves, which
  // are saved at once) before the window and the session go; later calls start nothing. UI thread.
  virtual void Stop() = 0;
};

}  // namespace ui
