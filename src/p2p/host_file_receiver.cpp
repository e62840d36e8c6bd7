/*
 * Drives one connection's file reception. An "FMD1" announcement sets the pending name and size,
 * "FL1" chunks go to the ChunkAssembler until the payload is whole, and then the saver runs, the
 * outcome is reported and the state is cleared. pendingSize doubles as the in-progress flag, so a
 * zero-byte announcement never starts a transfer. Every log line goes through one rate limiter
 * under one key. saveIncomingFile is the default saver: it writes into ~/Downloads with exclusive
 * creation and time-stamped fallback names.
 */
#include "p2p/host_file_receiver.h"

#include <chrono>

#include "base/crypto.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/local_time.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/remote_text.h"
#include "p2p/file_transfer.h"
#include "p2p/messages.h"

namespace p2p {
namespace {

// Given to the assembler too, so its refusals (a chunk past the announced size) and header errors
// log the same text.
const base::Error ErrBadFL1Chunk("bad FL1 chunk");

// Candidate names after the plain one has been found taken.
constexpr int kMaxNameAttempts = 1000;

// A peer that floods the channel with bad file messages gets this many lines a minute.
constexpr size_t kLogLinesPerMinute = 30;
constexpr std::string_view kLogKey = "filexfer";

// Local wall-clock time with zero padding: 14:03:27 gives "140327".
std::string LocalTimeHHMMSS() {
  std::tm tm = base::ToLocalTime(std::chrono::system_clock::now()).tm;
  return fmt::format("{:02d}{:02d}{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

HostFileReceiver::HostFileReceiver() : HostFileReceiver(saveIncomingFile) {}

// The assembler is capped at the largest file a sender may announce.
HostFileReceiver::HostFileReceiver(FileSaver save)
    : buf(kMaxFileBytes, ErrBadFL1Chunk),
      save_(std::move(save)),
      log_(kLogLinesPerMinute, std::chrono::minutes(1)) {}

HostFileReceiver::~HostFileReceiver() {
  // Logs only if a transfer is in progress; otherwise Abort returns at once.
  Abort("соединение закрыто");
}

void HostFileReceiver::reset() {
  // Clearing pendingSize is what ends the transfer, since InProgress tests it.
  pendingName.clear();
  pendingSize = 0;
  buf.Reset();
}

void HostFileReceiver::Abort(std::string_view why) {
  // Also true for an announced empty file, whose size 0 never made it in progress.
  if (!InProgress()) return;
  log_.Logf(kLogKey, "filexfer: файл {} не получен ({}): пришло {} из {} байт",
            base::QuoteRemote(pendingName), why, buf.Buffered(), pendingSize);
  reset();
}

bool HostFileReceiver::Feed(std::string_view msg) {
  // Checked before InProgress, so an announcement is always consumed, and it also ends a transfer
  // under way.
  if (HasPrefix(msg, kTagFileMeta)) return feedMeta(msg.substr(kTagFileMeta.size()));
  // Outside a transfer even an "FL1" chunk is left to the caller, so stray chunks after an Abort
  // are not consumed.
  if (!InProgress()) return false;
  // Input events, pings and anything else may come between the chunks; they are the caller's.
  if (!HasPrefix(msg, kTagFile)) return false;
  return feedChunk(msg);
}

// Reads pendingName and pendingSize, so it must run before reset().
void HostFileReceiver::report(FileOutcome outcome) {
  if (!on_outcome_) return;
  // The size is always the announced one, whatever arrived.
  outcome.size = pendingSize;
  // A saved file's name comes from its path, and a failure keeps the announced name.
  if (outcome.name.empty()) outcome.name = pendingName;
  on_outcome_(outcome);
}

bool HostFileReceiver::feedChunk(std::string_view msg) {
  // An error here consumes the message, reports it and drops the whole transfer, including what
  // was buffered.
  auto file = assembleFL1(msg);
  if (!file) {
    log_.Log(kLogKey, "filexfer:", file.error());
    report({.error = file.error().message()});
    reset();
    return true;
  }
  // nullopt: chunks are still missing, and the transfer goes on.
  if (!*file) return true;
  // pendingName was already made safe in feedMeta.
  if (auto path = save_(pendingName, **file)) {
    log_.Log(kLogKey, "filexfer: сохранено:", base::QuoteRemote(*path));
    // The digest is computed only when someone is listening, since it covers up to 64 MiB.
    if (on_outcome_) {
      report({.saved = true,
              .name = base::BaseName(*path),
              .sha256 = base::HexEncode(base::Sha256(**file))});
    }
  } else {
    log_.Logf(kLogKey,
              "filexfer: сохранение: {} — файл {} не сохранён, на диске от него ничего не осталось",
              base::QuoteRemote(path.error().message()), base::QuoteRemote(pendingName));
    report({.error = "не удалось сохранить файл: " + path.error().message()});
  }
  // Cleared after a save, whether it worked or failed, so the next announcement starts afresh.
  reset();
  return true;
}

bool HostFileReceiver::feedMeta(std::string_view json) {
  // Abort runs on every path, so even an invalid announcement ends the previous transfer. It runs
  // before pendingName is replaced, so the log line names the old file.
  auto meta = decodeFileXferMeta(json);
  if (!meta) {
    Abort("новое FMD1");
    log_.Log(kLogKey, "filexfer: bad FMD1 json:", base::QuoteRemote(meta.error().message()));
    return true;
  }
  // 0 is accepted but starts nothing, since InProgress requires a positive size.
  if (meta->Size < 0 || meta->Size > kMaxFileBytes) {
    Abort("новое FMD1");
    log_.Log(kLogKey, "filexfer: invalid size", meta->Size);
    return true;
  }
  Abort("новое FMD1");
  pendingName = SafeBaseName(meta->Name);
  pendingSize = meta->Size;
  log_.Logf(kLogKey, "filexfer: приём файла {} ({} байт)", base::QuoteRemote(pendingName),
            pendingSize);
  return true;
}

base::Result<std::optional<std::string>> HostFileReceiver::assembleFL1(std::string_view msg) {
  auto h = ParseChunk(msg, kTagFile);
  // A header error also empties the buffer here, and feedChunk then resets the rest.
  if (!h || IsBadChunkHeader(*h, kMaxFileBytes)) {
    buf.Reset();
    return base::Fail(ErrBadFL1Chunk);
  }
  // A chunk of another payload ends the transfer with this message; feedChunk's reset clears the
  // buffer.
  if (int64_t(h->total) != pendingSize) {
    return base::Failf("FL1 total {} != meta {}", h->total, pendingSize);
  }
  return buf.Add(*h);
}

base::Result<std::string> saveIncomingFile(const std::string& name, std::string_view data) {
  auto home = base::HomeDir();
  if (!home) return base::Fail(home.error());
  std::string dir = base::JoinPath(*home, "Downloads");
  if (auto made = base::MkdirAll(dir, 0755); !made) return base::Fail(made.error());

  // Made safe again because any FileSaver caller may pass any name.
  std::string safe = SafeBaseName(name);
  // The last dot splits the name: "archive.tar.gz" gives "archive.tar" and ".gz", and "notes" has
  // no extension.
  size_t dot = safe.rfind('.');
  std::string stem = dot == std::string::npos ? safe : safe.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : safe.substr(dot);

  std::string stamp;
  for (int attempt = 0; attempt <= kMaxNameAttempts; ++attempt) {
    std::string candidate = safe;
    if (attempt > 0) {
      // The stamp is read once, so all stamped candidates of one call share it even if the clock
      // moves on.
      if (stamp.empty()) stamp = LocalTimeHHMMSS();
      // Attempt 1 gives "report_140327.pdf", attempt 2 gives "report_140327_2.pdf", and so on up
      // to _1000.
      candidate = attempt == 1 ? fmt::format("{}_{}{}", stem, stamp, ext)
                               : fmt::format("{}_{}_{}{}", stem, stamp, attempt, ext);
    }
    std::string path = base::JoinPath(dir, candidate);
    auto written = base::WriteNewFile(path, data, 0644);
    if (written) return path;
    // Only a name that is taken moves on to the next candidate; any other write error ends the
    // save.
    if (!written.error().Is(base::ErrExist)) return base::Fail(written.error());
  }
  return base::Failf("no free name for {} in {}", base::Quote(safe), dir);
}

}  // namespace p2p
