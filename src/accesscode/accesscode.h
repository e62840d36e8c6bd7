// Host access codes: what a code may look like, fresh codes, and the host's comparison.
//
// An access code is six code points after trimming, each an ASCII digit or a Cyrillic character,
// at least one of them an upper-case letter. Codes are compared byte for byte (case matters, no
// letters are folded together). Stateless; every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace accesscode {

// `text` without Unicode white space at either end; nothing else changes.
std::string Normalize(std::string_view text);

// Whether the normalised `text` is a well-formed access code. A byte that does not start a valid
// UTF-8 sequence counts as one code point and makes the code invalid.
bool IsValidHostCode(std::string_view text);

// A fresh well-formed code drawn from the cryptographic random source: six symbols from the 33
// upper-case and 33 lower-case Russian letters and the ten digits, one position then forced to an
// upper-case letter. Fails only when the random source fails.
base::Result<std::string> GenerateCode();

// Whether the normalised texts are identical. The time taken depends on the lengths only, never
// on where the texts differ. Two empty texts are equal: callers that must not accept an empty
// code check for it first.
bool Equal(std::string_view a, std::string_view b);

}  // namespace accesscode
