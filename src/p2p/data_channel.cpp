#include "p2p/data_channel.h"

namespace p2p {

std::string_view ReadyStateName(ReadyState s) {
  switch (s) {
    case ReadyState::Connecting:
      return "connecting";
    case ReadyState::Open:
      return "open";
    case ReadyState::Closing:
      return "closing";
    case ReadyState::Closed:
      return "closed";
  }
  return "unknown";
}

}  // namespace p2p
