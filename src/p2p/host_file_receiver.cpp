#include "p2p/host_file_receiver.h"

#include <chrono>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/local_time.h"
#include "base/log.h"
#include "base/paths.h"
#include "p2p/file_transfer.h"
#include "p2p/messages.h"

namespace p2p {
namespace {

const base::Error ErrBadFL1Chunk("bad FL1 chunk");

// Candidate names after the plain one has been found taken.
constexpr int kMaxNameAttempts = 1000;

std::string LocalTimeHHMMSS() {
  std::tm tm = base::ToLocalTime(std::chrono::system_clock::now()).tm;
  return fmt::format("{:02d}{:02d}{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

HostFileReceiver::HostFileReceiver() : HostFileReceiver(saveIncomingFile) {}

HostFileReceiver::HostFileReceiver(FileSaver save)
    : buf(kMaxFileBytes, ErrBadFL1Chunk), save_(std::move(save)) {}

void HostFileReceiver::reset() {
  pendingName.clear();
  pendingSize = 0;
  buf.Reset();
}

bool HostFileReceiver::Feed(std::string_view msg) {
  if (HasPrefix(msg, kTagFileMeta)) return feedMeta(msg.substr(kTagFileMeta.size()));
  if (pendingSize <= 0) return false;
  if (msg.size() < kChunkHeaderSize || !HasPrefix(msg, kTagFile)) {
    base::Log("filexfer: ожидались FL1-чанки, сброс");
    reset();
    return false;
  }
  auto file = assembleFL1(msg);
  if (!file) {
    base::Log("filexfer:", file.error());
    reset();
    return true;
  }
  if (!*file) return true;
  if (auto path = save_(pendingName, **file)) {
    base::Logf("filexfer: сохранено: {}", *path);
  } else {
    base::Log("filexfer: сохранение:", path.error());
  }
  reset();
  return true;
}

bool HostFileReceiver::feedMeta(std::string_view json) {
  auto meta = decodeFileXferMeta(json);
  if (!meta) {
    base::Log("filexfer: bad FMD1 json:", meta.error());
    reset();
    return true;
  }
  if (meta->Size < 0 || meta->Size > kMaxFileBytes) {
    base::Log("filexfer: invalid size", meta->Size);
    reset();
    return true;
  }
  reset();
  pendingName = SafeBaseName(meta->Name);
  pendingSize = meta->Size;
  base::Logf("filexfer: приём файла {} ({} байт)", base::Quote(pendingName), pendingSize);
  return true;
}

base::Result<std::optional<std::string>> HostFileReceiver::assembleFL1(std::string_view msg) {
  auto h = ParseChunk(msg, kTagFile);
  if (!h || IsBadChunkHeader(*h, kMaxFileBytes)) {
    buf.Reset();
    return base::Fail(ErrBadFL1Chunk);
  }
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

  std::string safe = SafeBaseName(name);
  size_t dot = safe.rfind('.');
  std::string stem = dot == std::string::npos ? safe : safe.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : safe.substr(dot);

  std::string stamp;
  for (int attempt = 0; attempt <= kMaxNameAttempts; ++attempt) {
    std::string candidate = safe;
    if (attempt > 0) {
      if (stamp.empty()) stamp = LocalTimeHHMMSS();
      candidate = attempt == 1 ? fmt::format("{}_{}{}", stem, stamp, ext)
                               : fmt::format("{}_{}_{}{}", stem, stamp, attempt, ext);
    }
    std::string path = base::JoinPath(dir, candidate);
    auto written = base::WriteNewFile(path, data, 0644);
    if (written) return path;
    if (!written.error().Is(base::ErrExist)) return base::Fail(written.error());
  }
  return base::Failf("no free name for {} in {}", base::Quote(safe), dir);
}

}  // namespace p2p
