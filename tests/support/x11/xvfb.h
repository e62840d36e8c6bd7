// A private X server (Xvfb) for one test or benchmark: started on a free display number, stopped
// when the object goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testsupport {

// An 8-bit colour channel as the bits of a TrueColor pixel under `mask` (a visual's red, green or
// blue mask), scaled to the mask's width.
unsigned long ChannelBits(uint8_t v, unsigned long mask);

class Xvfb {
 public:
  struct Options {
    int width = 1920;
    int height = 1080;
    int depth = 24;
    bool shm = true;  // false: the server offers no MIT-SHM, like a display on another host
  };

  // Starts the server and waits until it accepts connections. Throws std::runtime_error when it
  // cannot be started.
  Xvfb();
  explicit Xvfb(Options options);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The display name, ":N".
  const std::string& display() const { return display_; }

  // Makes `rgba` (width × height pixels, 4 bytes each, alpha ignored) the background of the root
  // window at its top-left corner, where it stays after this call's connection closes.
  void PaintRoot(const uint8_t* rgba, int width, int height) const;
  // Fills the whole root window with one colour.
  void FillRoot(uint8_t r, uint8_t g, uint8_t b) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
  Options options_;
};

}  // namespace testsupport
