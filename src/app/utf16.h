// UTF-8 to UTF-16 for wide-character system calls. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// The UTF-16 form of a UTF-8 text, for a call that takes a NUL-terminated wide string (c_str()).
// Nothing when the text holds a NUL character: the call would silently cut the text there.
// A byte that starts no valid UTF-8 sequence becomes U+FFFD.
std::optional<std::u16string> ToUTF16Z(std::string_view utf8);

}  // namespace app
