// Unicode facts that access codes need, from tables of our own so that the answer never depends
// on the C library's locale (Unicode 15.0).
#pragma once

namespace accesscode {

// Whether `r` has the Unicode Script property value Cyrillic.
bool IsCyrillic(char32_t r);
// Whether a Cyrillic code point has the general category Lu (upper-case letter). Answers false
// for every code point outside the Cyrillic script.
bool IsCyrillicUpper(char32_t r);

}  // namespace accesscode
