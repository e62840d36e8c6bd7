// The platform facilities a host object uses: the screen capturer, the input injector and the
// saver of received files. The program entry makes one Platform (NewPlatform) and the session
// hands it to every host object it creates; tests pass stand-ins. Nothing fetches these from
// process-wide slots.
//
// Threads: the methods may be called from any thread (the session's queue calls them when it
// admits a viewer). The objects returned are thread-safe and may be shared by several
// connections; the Platform outlives every host object made with it.
#pragma once

#include <memory>

#include "p2p/host_file_receiver.h"
#include "remoteinput/injector.h"
#include "screen/capturer.h"

namespace host {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::shared_ptr<screen::Capturer> Capturer() = 0;
  virtual std::shared_ptr<remoteinput::Injector> Injector() = 0;
  virtual p2p::FileSaver FileSaver() = 0;
  // The receiver of one connection's files, saving through FileSaver. Tests give receivers of
  // other rules (an older host's) to check what the viewer sends.
  virtual std::unique_ptr<p2p::HostFileReceiver> NewFileReceiver() {
    return std::make_unique<p2p::HostFileReceiver>(FileSaver());
  }
};

// This platform's capturer and injector for the default display, made on first use and shared by
// every connection; received files go to ~/Downloads (p2p::saveIncomingFile).
std::unique_ptr<Platform> NewPlatform();

}  // namespace host
