// Sending a file from the viewer to the host: one "FMD1" message with the name and size, then the
// bytes as one chunked "FL1" payload. There is no reply; the host's outcome shows only in its log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "p2p/chunk_send.h"
#include "p2p/data_channel.h"

namespace p2p {

// The JSON body of "FMD1": {"name": base name, "size": byte count}.
struct fileXferMeta {
  std::string Name;
  int64_t Size = 0;
};

std::string encodeFileXferMeta(const fileXferMeta& meta);
// Refuses an object of more than its two members (or a member object of more than two) before
// building anything.
base::Result<fileXferMeta> decodeFileXferMeta(std::string_view json);

// Sends `data` as the file `name` (only its base name travels). Blocks the calling task until
// every chunk has been handed to the channel; never call it on the UI thread. Errors: "nil
// DataChannel", "файл больше 64 МиБ", "слишком длинное имя файла", and send errors (a refused
// chunk leaves the host with a partial transfer that its next other message ends).
base::Status SendFileOverDC(DataChannel* dc, std::string_view name, std::string_view data);
// The same with progress reports (bytes of the file handed to the channel) and a stop between
// chunks (ErrSendStopped; the host is then left with a partial transfer).
base::Status SendFileOverDC(DataChannel* dc, std::string_view name, std::string_view data,
                            const ChunkSendControl& control);

// The last element of `path` by Windows rules on every platform: trailing "/" and "\" dropped,
// then a drive prefix ("C:"), then everything up to the last "/" or "\"; "." when nothing is left.
std::string windowsBaseName(std::string_view path);

// A name received from a peer made safe to create in the Downloads folder: surrounding white
// space trimmed, the Windows base name taken, NUL characters removed; "received.bin" when the
// result is empty, "." or "..".
std::string SafeBaseName(std::string_view name);

}  // namespace p2p
