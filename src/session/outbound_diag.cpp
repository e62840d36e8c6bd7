/*
 * Writes the connection test's lines to the program log and, while a file is open, to that file
 * too. Verdict state and pending pings each sit under their own mutex, apart from the file's.
 * closeLog turns the recorded state into one verdict line, then closes the file.
 */
#include "session/outbound_diag.h"

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/log.h"

namespace session {

outboundDiag::outboundDiag(std::FILE* file, Clock::time_point start)
    : start_(start), file_(file) {}

outboundDiag::~outboundDiag() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string outboundDiag::elapsedText(std::chrono::nanoseconds d) {
  return base::FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(d));
}

std::string outboundDiag::elapsed() const {
  return elapsedText(Clock::now() - start_);
}

// The program log gets the line before the file lock is taken, so lines written after closeLog
// still reach it.
void outboundDiag::logf(std::string_view text) {
  std::string line = "[" + base::FormatRFC3339Nano(std::chrono::system_clock::now()) + "] ";
  line += text;
  base::LogMessage(line);
  line += '\n';
  std::lock_guard lock(fileMu_);
  if (file_ == nullptr) return;
  // One write per line; a failed write loses that line only.
  (void)std::fwrite(line.data(), 1, line.size(), file_);
  (void)std::fflush(file_);
}

void outboundDiag::logStep(std::string_view text) {
  logf(fmt::format("[+{}] {}", elapsed(), text));
}

void outboundDiag::setFailHint(std::string_view hint) {
  std::lock_guard lock(mu_);
  if (failHint_.empty()) failHint_ = std::string(hint);
}

void outboundDiag::markConnected() {
  std::lock_guard lock(mu_);
  reachedPCConnected_ = true;
}

void outboundDiag::closeLog() {
  // The flags are copied out under mu_ and the lock is released before logf. A reached connection
  // outranks any hint.
  std::call_once(closeOnce_, [this] {
    bool connected;
    std::string hint;
    {
      std::lock_guard lock(mu_);
      connected = reachedPCConnected_;
      hint = failHint_;
    }
    logf("---");
    if (connected) {
      logf(kDiagSuccess);
    } else if (!hint.empty()) {
      logf(kDiagFailurePrefix + hint);
    } else {
      logf(kDiagFailureUnknown);
    }
    logf(kDiagClosed);
    std::lock_guard lock(fileMu_);
    if (file_ != nullptr) std::fclose(file_);
    // A null handle keeps later logf calls and the destructor off the closed file.
    file_ = nullptr;
  });
}

void outboundDiag::pingSent(int64_t seq, Clock::time_point at) {
  std::lock_guard lock(pingMu_);
  pending_[seq] = at;
}

std::optional<outboundDiag::Clock::time_point> outboundDiag::takePing(int64_t seq) {
  std::lock_guard lock(pingMu_);
  auto it = pending_.find(seq);
  if (it == pending_.end()) return std::nullopt;
  Clock::time_point at = it->second;
  // Erasing makes a repeated echo of the same number return nothing.
  pending_.erase(it);
  return at;
}

}  // namespace session
