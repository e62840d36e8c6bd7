#include "ui/recent_monitors.h"

#include <utility>
#include <vector>

#include "ui/ui_thread.h"

namespace ui {
namespace {

// Runs `fn` with the view on the UI thread, unless the strip is gone by then.
void PostToView(const std::weak_ptr<int>& alive, RecentStripView* view,
                std::function<void(RecentStripView&)> fn) {
  Post([alive, view, fn = std::move(fn)] {
    if (alive.lock()) fn(*view);
  });
}

RecentStripModel::Sinks SinksTo(RecentStripView* view, std::weak_ptr<int> alive) {
  RecentStripModel::Sinks sinks;
  sinks.list = [view, alive](std::vector<RecentSlotContent> slots) {
    auto shared = std::make_shared<std::vector<RecentSlotContent>>(std::move(slots));
    PostToView(alive, view, [shared](RecentStripView& v) { v.ShowList(std::move(*shared)); });
  };
  sinks.picture = [view, alive](size_t slot, std::string peer_id, screen::RGBAImage picture) {
    auto shared = std::make_shared<screen::RGBAImage>(std::move(picture));
    PostToView(alive, view, [slot, peer_id = std::move(peer_id), shared](RecentStripView& v) {
      v.ShowPicture(slot, peer_id, std::move(*shared));
    });
  };
  sinks.presence = [view, alive](std::vector<PresenceColour> colours) {
    PostToView(alive, view,
               [colours = std::move(colours)](RecentStripView& v) { v.ShowPresence(colours); });
  };
  return sinks;
}

}  // namespace

RecentMonitors::RecentMonitors(std::string jsonPath, std::string previewDir,
                               std::function<void(const std::string&)> onSelect,
                               RecentStripModel::Poster post_presence, Options options)
    : view_(std::move(options.textures),
            RecentStripView::Callbacks{
                std::move(onSelect),
                [this](size_t slot, const std::string& peer_id, const std::string& text) {
                  model_.SaveAliasLater(slot, peer_id, text);
                }}),
      model_(std::move(jsonPath), std::move(previewDir), std::move(post_presence),
             SinksTo(&view_, alive_), options.model) {}

RecentMonitors::~RecentMonitors() {
  model_.Stop();
}

std::unique_ptr<RecentMonitors> NewRecentMonitors(
    std::string jsonPath, std::string previewDir,
    std::function<void(const std::string& peer_id)> onSelect,
    RecentStripModel::Poster post_presence, RecentMonitors::Options options) {
  return std::make_unique<RecentMonitors>(std::move(jsonPath), std::move(previewDir),
                                          std::move(onSelect), std::move(post_presence),
                                          std::move(options));
}

}  // namespace ui
