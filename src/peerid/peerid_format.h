// Peer numbers as people type them and as the program shows them: below the session and the
// window, which both compare and show them. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace peerid {

// The ASCII digits 0–9 of `text`, in order; everything else dropped. May be empty.
std::string NormalizePeerID(std::string_view text);
// Whether `text` is a peer number: exactly nine ASCII digits, nothing around them.
bool IsValidPeerID(std::string_view text);
// A peer number in groups of three ("123 456 789"); "—" for an empty or blank text; any other
// text (a number with a letter or a space in it, a hand-made number of another length) exactly as
// it is, in quotes with escapes (base::QuoteRemote), so it never reads like a number.
std::string FormatPeerIDDisplay(std::string_view text);

}  // namespace peerid
