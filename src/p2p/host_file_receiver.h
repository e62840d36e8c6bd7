// The host's side of file transfer: takes "FMD1" and "FL1" messages and saves the file in the
// Downloads folder of the user the program runs as.
//
// One per connection, created when the channel opens and fed only from that channel's message
// handler (not thread-safe); saving runs on the handler's task. Everything it has to say goes to
// the log; nothing is sent back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "p2p/chunk_assembler.h"

namespace p2p {

// Writes a received file and returns the path written.
using FileSaver =
    std::function<base::Result<std::string>(const std::string& name, std::string_view data)>;

class HostFileReceiver {
 public:
  // Saves with saveIncomingFile.
  HostFileReceiver();
  explicit HostFileReceiver(FileSaver save);

  // One received message. True when it belonged to a file transfer and has been consumed; false
  // when the caller should go on classifying it. A message other than "FL1" during a transfer
  // drops the partial file and is not consumed. The buffer never holds more than the announced
  // size (at most 64 MiB).
  bool Feed(std::string_view msg);

  const std::string& PendingName() const { return pendingName; }
  int64_t PendingSize() const { return pendingSize; }

 private:
  bool feedMeta(std::string_view json);
  // One "FL1" chunk checked against the announced size: the whole file, nothing while chunks
  // are missing, or an error ("bad FL1 chunk", "FL1 total %d != meta %d").
  base::Result<std::optional<std::string>> assembleFL1(std::string_view msg);
  void reset();

  std::string pendingName;
  int64_t pendingSize = 0;  // 0 or less: no transfer in progress
  ChunkAssembler buf;
  FileSaver save_;
};

// Writes `data` as `name` (made safe with SafeBaseName) into ~/Downloads, creating the folder
// with 0755; the file gets 0644. A name that is taken gets the local time: "report.pdf" becomes
// "report_140327.pdf"; if that is taken too, "report_140327_2.pdf" and so on. The file is created
// exclusively, so an existing file is never replaced, not even one that appears meanwhile.
// Returns the path written.
base::Result<std::string> saveIncomingFile(const std::string& name, std::string_view data);

}  // namespace p2p
