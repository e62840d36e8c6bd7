// The host's side of file transfer: takes "FMD1" and "FL1" messages and saves the file in the
// Downloads folder of the user the program runs as.
//
// One per connection, created when the channel opens and fed only from that channel's message
// handler (not thread-safe); saving runs on the handler's task. Everything it has to say goes to
// the log, escaped (names come from the peer) and at most 30 lines a minute; nothing is sent
// back.
//
// The file's bytes are kept in memory until its last chunk (at most 64 MiB) and only then
// written, as a new file: a transfer cut short (the viewer gone, a new "FMD1", a bad chunk) leaves
// nothing on disk, and a write that fails (a full disk) removes what it wrote. The receiver then
// goes on with the next file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/remote_text.h"
#include "p2p/chunk_assembler.h"

namespace p2p {

// Writes a received file and returns the path written; a write that fails leaves nothing behind.
using FileSaver =
    std::function<base::Result<std::string>(const std::string& name, std::string_view data)>;

// How a transfer ended, for a host that tells its viewer (the "file-confirm" extension).
struct FileOutcome {
  bool saved = false;
  std::string name;    // saved: the file's name in the folder; failed: the announced name
  int64_t size = 0;    // the announced size
  std::string sha256;  // saved: of the bytes written, lower-case hexadecimal
  std::string error;   // failed: why
};

class HostFileReceiver {
 public:
  // Saves with saveIncomingFile.
  HostFileReceiver();
  explicit HostFileReceiver(FileSaver save);
  // A transfer still in progress ends as by Abort("соединение закрыто").
  virtual ~HostFileReceiver();

  HostFileReceiver(const HostFileReceiver&) = delete;
  HostFileReceiver& operator=(const HostFileReceiver&) = delete;

  // One received message. True when it belonged to a file transfer and has been consumed; false
  // when the caller should go on classifying it. During a transfer, messages that are not file
  // messages ("INP1", "PNG1", anything else) are not consumed and leave the transfer as it is,
  // so the viewer may move the pointer while a file goes out; only a new "FMD1", a malformed
  // "FL1" chunk or a chunk of another payload (another total) ends it. The buffer never holds
  // more than the announced size.
  virtual bool Feed(std::string_view msg);

  // Ends a transfer in progress, dropping its bytes, with one log line naming the file, `why`
  // and how much had arrived. Nothing happens when no transfer is in progress. The connection's
  // end calls it through the destructor; a host may call it earlier.
  void Abort(std::string_view why);

  // `fn` hears of every transfer that reached its last chunk (saved, or its saving failed) or that
  // ended on a bad chunk; a transfer ended by Abort, a new "FMD1" or the connection is not
  // reported, so that a viewer waiting for the next transfer's outcome never gets this one's. Set
  // before feeding; runs on the feeding task.
  void OnOutcome(std::function<void(const FileOutcome&)> fn) { on_outcome_ = std::move(fn); }

  bool InProgress() const { return pendingSize > 0; }
  const std::string& PendingName() const { return pendingName; }
  int64_t PendingSize() const { return pendingSize; }

 private:
  bool feedMeta(std::string_view json);
  bool feedChunk(std::string_view msg);
  // One "FL1" chunk checked against the announced size: the whole file, nothing while chunks
  // are missing, or an error ("bad FL1 chunk", "FL1 total %d != meta %d").
  base::Result<std::optional<std::string>> assembleFL1(std::string_view msg);
  void reset();
  void report(FileOutcome outcome);

  std::string pendingName;
  int64_t pendingSize = 0;  // 0 or less: no transfer in progress
  ChunkAssembler buf;
  FileSaver save_;
  std::function<void(const FileOutcome&)> on_outcome_;
  base::LogRateLimiter log_;
};

// Writes `data` as `name` (made safe with SafeBaseName) into ~/Downloads, creating the folder
// with 0755; the file gets 0644. A name that is taken gets the local time: "report.pdf" becomes
// "report_140327.pdf"; if that is taken too, "report_140327_2.pdf" and so on. The file is created
// exclusively, so an existing file is never replaced, not even one that appears meanwhile; a
// write that fails part way removes the file. Returns the path written.
base::Result<std::string> saveIncomingFile(const std::string& name, std::string_view data);

}  // namespace p2p
