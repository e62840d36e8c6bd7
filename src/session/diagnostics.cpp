// The connection test: a header with the local settings and the peer's presence, then an
// ordinary outbound attempt in test mode that logs every step, three pings and the verdict.
#include <fmt/format.h>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "p2p/ping.h"
#include "session/session_impl.h"
#include "peerid/peerid_format.h"

namespace ui {
namespace {

// Rule lines of 80 characters: the equals line opens and closes the header, and the hyphen line
// sets the settings block apart from the title and the closing note.
const std::string kEquals(80, '=');
const std::string kHyphens(80, '-');

}  // namespace

// The checks run in order: an empty normalized number, this computer's own ID, then no signaling
// client. Each failure only sets a status, so no log file is opened or touched. After they pass,
// the header is appended to the log in the config folder and an outbound attempt is started that
// carries the diag object.
void sessionImpl::RunDiagnostics(const std::string& typed_peer_id,
                                 const std::string& access_code) {
  std::string remote = peerid::NormalizePeerID(typed_peer_id);
  if (remote.empty()) {
    updateStatus("Укажите ID компьютера для проверки");
    return;
  }
  if (remote == cfg_.PeerID) {
    updateStatus("Нельзя проверить свой же ID — укажите номер другого компьютера");
    return;
  }
  if (!signaling()) {
    updateStatus("Ещё нет связи с сервером — подождите «Готово» внизу окна");
    return;
  }
  std::string path = base::JoinPath(config::ConfigDir(), kDiagLogName);
  // The file is opened for appending, so successive tests pile up in the same log; 0644 is the
  // mode a newly created file gets.
  auto file = base::OpenAppend(path, 0644);
  if (!file) {
    updateStatus("не удалось открыть лог: " + file.error().message());
    return;
  }
  // Shared because the attempt started below keeps it after this call returns; its clock reading
  // is taken before the header is written.
  auto diag = std::make_shared<outboundDiag>(*file, outboundDiag::Clock::now());
  writeDiagHeader(*diag, remote);
  updateStatus("проверка связи — лог: " + path);
  connectOutbound(remote, diag, access_code, false);
}

void sessionImpl::writeDiagHeader(outboundDiag& diag, const std::string& remote) {
  diag.logf(kEquals);
  diag.logf("Проверка связи — старт");
  diag.logf(kHyphens);
  diag.logf("remoteID (кому звоним)     : " + remote);
  diag.logf("selfID (наш ID)            : " + cfg_.PeerID);
  diag.logf("config.json (папка)        : " + config::ConfigDir());
  diag.logf("signalingUrl               : " + cfg_.SignalingURL);
  // The relay's URLs are listed only when its credentials are complete, so an incomplete relay
  // shows up as "no" instead.
  if (config::HasRelayCredentials(&cfg_)) {
    // The relay's user name and password stay out of the file.
    auto urls = config::TURNURLs(&cfg_);
    diag.logf(fmt::format("TURN (relay)                 : да, серверов={}", urls.size()));
    // Numbered from zero, so two relay URLs are logged as [0] and [1].
    for (size_t i = 0; i < urls.size(); ++i) diag.logf(fmt::format("  [{}] {}", i, urls[i]));
    diag.logf("  (логин/пароль в файле не дублируются)");
  } else {
    diag.logf(
        "TURN (relay)                 : нет — через интернет часто ICE failed; см. "
        "docs/vps-turn.md");
  }
  // Asked again, not reused from RunDiagnostics; with no client at this point the presence line is
  // left out, but the header is still closed.
  if (auto client = signaling()) {
    // Any of the three outcomes (error, registered, not found) only adds a line; none of them ends
    // the test.
    auto online = client->QueryPresence(remote);
    if (!online) {
      diag.logf("presence (HTTP /presence)  : ошибка — " + online.error().message() +
                " (продолжаем проверку)");
    } else if (*online) {
      diag.logf(
          "presence (HTTP /presence)  : peer зарегистрирован на сигналинге (online) — ожидаем "
          "SDP/ICE");
    } else {
      diag.logf(
          "presence (HTTP /presence)  : peer не найден (offline или другой signalingUrl) — "
          "ответа может не быть");
    }
  }
  diag.logf(kHyphens);
  diag.logf("Дальше строки с префиксом [+время] — задержка от начала этой проверки.");
  diag.logf(kEquals);
}

// The pings run as a task so the caller does not wait through the intervals; the lambda copies
// both shared pointers, so the attempt and the channel stay alive until runPings returns.
void sessionImpl::startPings(const std::shared_ptr<outboundAttempt>& at,
                             const std::shared_ptr<p2p::DataChannel>& dc) {
  tasks_.Start("session-ping", [this, at, dc] { runPings(at, dc); });
}

void sessionImpl::runPings(const std::shared_ptr<outboundAttempt>& at,
                           const std::shared_ptr<p2p::DataChannel>& dc) {
  // Requires the attempt to carry a diag object.
  outboundDiag& diag = *at->diag;
  for (int64_t seq = 1; seq <= 3; ++seq) {
    // The send time is stored before Send, so a measured RTT includes the send call, and a failed
    // send still leaves its time behind.
    diag.pingSent(seq, outboundDiag::Clock::now());
    if (auto sent = dc->Send(p2p::BuildPing(seq)); sent) {
      diag.logStep(fmt::format("ping #{} отправлен (DataChannel)", seq));
    } else {
      diag.logStep(fmt::format("ping #{} отправка: {}", seq, sent.error().message()));
    }
    // The pause also follows ping #3, so the closing line comes one interval after it; when
    // sleepFor returns false the loop ends without that line.
    if (!sleepFor(timings_.ping_interval)) return;
  }
  diag.logStep("отправлены 3 ping; ожидание echo для измерения RTT…");
}

// An echo is matched to its send time by sequence number; an echo with no stored time is logged as
// a possible duplicate instead of being dropped silently.
void sessionImpl::onPingEcho(outboundDiag& diag, const std::string& msg,
                             std::chrono::steady_clock::time_point arrived) {
  auto seq = p2p::ParsePingSeq(msg);
  if (!seq) {
    diag.logStep("ping: не удалось разобрать seq в ответе");
    return;
  }
  if (auto sent = diag.takePing(*seq)) {
    // The RTT is the caller's arrival time minus the stored send time, e.g. sent at 10.000 s and
    // arrived at 10.045 s gives 45 ms; parsing time is not counted.
    diag.logStep(fmt::format("ping echo: seq={} RTT={}", *seq,
                             base::FormatDuration(arrived - *sent)));
  } else {
    diag.logStep(fmt::format("ping echo seq={} (нет времени отправки — возможно дубликат)", *seq));
  }
}

}  // namespace ui
