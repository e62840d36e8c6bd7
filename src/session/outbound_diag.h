// The test log of one connection test: connection_test.log beside config.json, opened for
// appending. Every line is "[<local time, RFC 3339>] <text>", written with one write and flushed,
// and also logged to the program log; step lines carry the time since the test started.
//
// Threads: any. The attempt's task, the peer's state callbacks, the channel's message handler,
// the ping task and the time-out timer all write to it; each line reaches the file whole, in the
// order the writers got to it. After closeLog lines reach the program log only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace session {

inline constexpr char kDiagLogName[] = "connection_test.log";

class outboundDiag {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes ownership of `file` (open for appending; may be null, then lines reach the program log
  // only). `start` is when the test began.
  outboundDiag(std::FILE* file, Clock::time_point start);
  // Closes the file if closeLog has not, without the closing lines.
  ~outboundDiag();
  outboundDiag(const outboundDiag&) = delete;
  outboundDiag& operator=(const outboundDiag&) = delete;

  // The time since the start, cut to whole milliseconds, in duration notation ("0s", "850ms",
  // "1.5s", "1m3.25s").
  std::string elapsed() const;
  // A plain line: the text as it stands.
  void logf(std::string_view text);
  // A step line: "[+<elapsed>] <text>".
  void logStep(std::string_view text);
  // Records `hint` unless an earlier one was recorded: the verdict names the first cause.
  void setFailHint(std::string_view hint);
  // The peer connection reached the connected state once: the test is a success.
  void markConnected();
  // Writes "---", the verdict and the closing line, then closes the file. Only the first call acts.
  void closeLog();

  // Pings: remembers when `seq` was sent; the echo takes it back (nothing for a number never
  // sent or already answered).
  void pingSent(int64_t seq, Clock::time_point at);
  std::optional<Clock::time_point> takePing(int64_t seq);

  // The elapsed notation of `d`.
  static std::string elapsedText(std::chrono::nanoseconds d);

 private:
  const Clock::time_point start_;

  std::mutex fileMu_;  // the file handle; taken only around one write or the close
  std::FILE* file_;
  std::once_flag closeOnce_;

  std::mutex pingMu_;
  std::map<int64_t, Clock::time_point> pending_;

  std::mutex mu_;
  bool reachedPCConnected_ = false;
  std::string failHint_;
};

// The verdict lines of a closed test.
inline constexpr char kDiagSuccess[] =
    "ИТОГ: успех — PeerConnection дошёл до connected (см. DataChannel/ping выше).";
inline constexpr char kDiagFailurePrefix[] = "ИТОГ: неуспех — ";
inline constexpr char kDiagFailureUnknown[] =
    "ИТОГ: неуспех — см. строки [+] ICE / PeerConnection выше; проверьте второй ПК, TURN "
    "(docs/vps-turn.md), фаервол, wss:// к сигналингу.";
inline constexpr char kDiagClosed[] = "=== конец сессии, лог закрыт ===";

}  // namespace session
