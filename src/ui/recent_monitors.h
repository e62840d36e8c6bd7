// The strip of recent computers: up to ten hosts this computer connected to, most recent first,
// each as a slot with a name the user can type, a card with a blurred preview of that host's
// screen framed in the colour of its presence, and its number. A double click on a card connects
// to that host again.
//
// The strip is its model (recent_strip_model.h: files, previews, presence, on a worker and the
// blocking-I/O queue) and its view (recent_strip_view.h: drawing only, on the UI thread), joined
// here: what the model produces is posted to the UI thread for the view, and what the user does in
// the view goes to the model. Draw and Stop run on the UI thread; AfterOutboundConnect and
// OnOutboundFrame may be called from any thread. The window calls Stop before the session goes,
// because the presence checker asks the session.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/picture_texture.h"
#include "ui/recent_strip_model.h"
#include "ui/recent_strip_view.h"
#include "ui/window_parts.h"

namespace ui {

class RecentMonitors : public RecentStripPart {
 public:
  struct Options {
    // Makes the cards' textures; null keeps the pictures without uploading them (no window).
    TextureFactory textures;
    RecentStripModel::Options model;
  };

  // `jsonPath` is the recent-peers file, `previewDir` the previews folder; `onSelect` gets the
  // number of a double-clicked card on the UI thread; `post_presence` runs the presence queries
  // (RecentStripModel::Poster) and must stay usable until Stop has returned.
  RecentMonitors(std::string jsonPath, std::string previewDir,
                 std::function<void(const std::string& peer_id)> onSelect,
                 RecentStripModel::Poster post_presence, Options options);
  ~RecentMonitors() override;
  RecentMonitors(const RecentMonitors&) = delete;
  RecentMonitors& operator=(const RecentMonitors&) = delete;

  void Draw(float width) override { view_.Draw(width); }
  void SetPresenceChecker(std::function<bool(const std::string& peer_id)> checker) override {
    model_.SetPresenceChecker(std::move(checker));
  }
  void AfterOutboundConnect(const std::string& peer_id, const std::string& code,
                            bool remember) override {
    model_.AfterOutboundConnect(peer_id, code, remember);
  }
  void OnOutboundFrame(const std::string& peer_id, const std::string& jpeg) override {
    model_.OnOutboundFrame(peer_id, jpeg);
  }
  void Stop() override { model_.Stop(); }

  RecentStripView& view() { return view_; }
  const RecentStripView& view() const { return view_; }
  RecentStripModel& model() { return model_; }

 private:
  // Work posted to the UI thread holds it weakly: work that runs after the strip is gone does
  // nothing.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  RecentStripView view_;
  // Last: its sinks reach the view, and it stops (ending them) before the view goes.
  RecentStripModel model_;
};

std::unique_ptr<RecentMonitors> NewRecentMonitors(
    std::string jsonPath, std::string previewDir,
    std::function<void(const std::string& peer_id)> onSelect,
    RecentStripModel::Poster post_presence, RecentMonitors::Options options);

}  // namespace ui
