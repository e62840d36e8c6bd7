// One remote input event: the JSON body of an "INP1" message from the viewer to the host.
//
// Encoding writes the members "t", "x", "y", "b", "dy", "dx", "r", "key" in that order and leaves
// out every one but "t" whose value is zero. Decoding is lenient like the viewer's original
// counterpart: keys match without regard to ASCII case, unknown members are ignored, missing
// members read as zero. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace inputproto {

struct Event {
  std::string T;        // "mm", "md", "mu", "wh", "kr", "kk"
  double X = 0;         // across the remote picture, 0 = left edge, 1 = right edge
  double Y = 0;         // down the remote picture, 0 = top edge, 1 = bottom edge
  int64_t B = 0;        // mouse button: 0 left, 1 right, 2 middle
  int64_t Dy = 0;       // vertical wheel amount, Windows wheel-delta units (120 per notch)
  int64_t Dx = 0;       // horizontal wheel amount
  int32_t R = 0;        // typed character, a Unicode code point
  std::string KeyName;  // name of a special key ("Return", "Left", ...)

  bool operator==(const Event&) const = default;
};

// The JSON text of `ev`. Fails for an X or Y that is not a finite number (JSON cannot carry it).
base::Result<std::string> Encode(const Event& ev);

// The event in `json`, which must be one JSON object (or null) and nothing else; an object of
// more than the eight members an event has (at the top or inside an unknown member) is refused
// before anything is built.
base::Result<Event> Decode(std::string_view json);

}  // namespace inputproto
