// The connection test: its header, and the attempt's steps as the test log tells them.
#include "session/connection_test.h"

#include <fmt/format.h>

#include "base/files.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/on_queue.h"
#include "p2p/ping.h"
#include "peerid/peerid_format.h"
#include "session/controller.h"

namespace session {
namespace {

// Rule lines for the log header: equals signs open and close it, and hyphens divide its parts.
const std::string kEquals(80, '=');
const std::string kHyphens(80, '-');

// Failure hints, each handed to setFailHint at the step that shows its failure.
constexpr char kHintBadCode[] = "код доступа не прошёл проверку формата.";
constexpr char kHintNoSignaling[] =
    "сигнальный сервер не подключён (signaling == nil). Дождитесь строки «можно принимать "
    "входящие…».";
constexpr char kHintSendOffer[] =
    "SendOffer не отправлен — WebSocket к сигналингу оборван или закрыт. Дождитесь статуса "
    "«сигнальный сервер подключён» или перезапустите приложение.";
constexpr char kHintTimeout[] =
    "таймаут 45 с — PeerConnection не дошёл до connected (нет ответа или ICE не собрался).";
constexpr char kHintICEDisconnected[] =
    "ICE disconnected — сеть прервала или peer закрыл соединение.";
constexpr char kHintICEFailed[] =
    "ICE failed — проверьте TURN, NAT/firewall на обоих ПК, что удалённый peer в сети с тем же "
    "signalingUrl.";
constexpr char kHintPCFailed[] =
    "PeerConnection failed — смотрите ICE выше; часто нужен рабочий TURN и открытый UDP.";

}  // namespace

// Checks run in order: an ID that normalizes to empty, this computer's own ID, and a missing
// signaling connection each set a status and start nothing, before any log file is opened.
void controller::RunDiagnostics(const std::string& typed_peer_id, const std::string& access_code) {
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
  // The log is appended to in the config folder, so each run adds to the same file; if it cannot
  // be opened, the test stops with a status.
  std::string path = base::JoinPath(config::ConfigDir(), kDiagLogName);
  auto file = base::OpenAppend(path, 0644);
  if (!file) {
    updateStatus("не удалось открыть лог: " + file.error().message());
    return;
  }
  // The observer takes the log file and its start time, and runs on the session's events strand
  // with the configured ping interval.
  auto test = std::make_shared<connectionTest>(
      std::make_unique<outboundDiag>(*file, outboundDiag::Clock::now()), events_, runtime_.timers(),
      timings_.ping_interval);
  // The header is written before connectOutbound, so it precedes every step the attempt reports.
  writeDiagHeader(test->diag(), cfg_, remote, signaling().get());
  updateStatus("проверка связи — лог: " + path);
  // The test goes through the same connectOutbound as an ordinary attempt, with this observer
  // attached.
  connectOutbound(remote, test, access_code, false);
}

void writeDiagHeader(outboundDiag& diag, const config::AppConfig& cfg, const std::string& remote,
                     signaling::Client* client) {
  // Header lines are written with logf, while the attempt's later steps use logStep.
  diag.logf(kEquals);
  diag.logf("Проверка связи — старт");
  diag.logf(kHyphens);
  diag.logf("remoteID (кому звоним)     : " + remote);
  diag.logf("selfID (наш ID)            : " + cfg.PeerID);
  diag.logf("config.json (папка)        : " + config::ConfigDir());
  diag.logf("signalingUrl               : " + cfg.SignalingURL);
  if (config::HasRelayCredentials(&cfg)) {
    // The relay's user name and password stay out of the file.
    auto urls = config::TURNURLs(&cfg);
    diag.logf(fmt::format("TURN (relay)                 : да, серверов={}", urls.size()));
    for (size_t i = 0; i < urls.size(); ++i) diag.logf(fmt::format("  [{}] {}", i, urls[i]));
    diag.logf("  (логин/пароль в файле не дублируются)");
  } else {
    // Without relay credentials, the file notes that ICE often fails across the internet.
    diag.logf(
        "TURN (relay)                 : нет — через интернет часто ICE failed; см. "
        "docs/vps-turn.md");
  }
  // Presence is asked only when there is a client. A query error is logged and the test goes on;
  // online or offline only tells what to expect.
  if (client != nullptr) {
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

connectionTest::connectionTest(std::unique_ptr<outboundDiag> diag, base::Strand& events,
                               base::TimerService& timers, std::chrono::milliseconds ping_interval)
    : diag_(std::move(diag)), events_(events), timers_(timers), ping_interval_(ping_interval) {}

void connectionTest::refused(refusal r) {
  // No step has happened yet, so the line carries a fixed [+0s]. The log closes because nothing
  // more will come.
  if (r == refusal::badCode) {
    diag_->setFailHint(kHintBadCode);
    diag_->logf("[+0s] неверный формат кода доступа");
  } else {
    diag_->setFailHint(kHintNoSignaling);
    diag_->logf("[+0s] ошибка: signaling == nil");
  }
  diag_->closeLog();
}

void connectionTest::setupFailed(const std::string& step) {
  // The failed step's text serves both as the hint and as the logged step.
  diag_->setFailHint(step);
  diag_->logStep(step);
  diag_->closeLog();
}

void connectionTest::abandoned() {
  // The session stopped before the attempt started, so there is nothing to log and the log is only
  // closed.
  diag_->closeLog();
}

void connectionTest::offerSet() {
  diag_->logStep("SDP offer создан и установлен локально (SetLocalDescription)");
}

// Pings 1, 2 and 3, `ping_interval_` apart, then the line that the echoes are awaited. Once the
// session stops, what is still to come is dropped with its events.
void connectionTest::channelOpen(const std::shared_ptr<p2p::DataChannel>& dc, bool was_open) {
  VELMIRA_DCHECK_ON(events_);
  diag_->logStep(was_open ? "DataChannel «control» уже open — запуск ping"
                          : "DataChannel «control» открыт — запуск ping");
  // Each posted task holds the observer and the channel, which keeps both alive until it runs.
  auto self = shared_from_this();
  // Ping 1 goes at once, pings 2 and 3 after one and two intervals, and the waiting line after
  // three. With a 1 s interval, pings go at 0, 1 and 2 s and the line is logged at 3 s.
  sendPing(dc, 1);
  for (int64_t seq = 2; seq <= 3; ++seq) {
    events_.PostAfter(timers_, ping_interval_ * (seq - 1),
                      [self, dc, seq] { self->sendPing(dc, seq); });
  }
  events_.PostAfter(timers_, ping_interval_ * 3, [self] {
    self->diag_->logStep("отправлены 3 ping; ожидание echo для измерения RTT…");
  });
}

void connectionTest::sendPing(const std::shared_ptr<p2p::DataChannel>& dc, int64_t seq) {
  VELMIRA_DCHECK_ON(events_);
  // The send time is recorded before sending, so a matched echo measures from this moment; a
  // failed send keeps its recorded time and logs the error.
  diag_->pingSent(seq, outboundDiag::Clock::now());
  if (auto sent = dc->Send(p2p::BuildPing(seq)); sent) {
    diag_->logStep(fmt::format("ping #{} отправлен (DataChannel)", seq));
  } else {
    diag_->logStep(fmt::format("ping #{} отправка: {}", seq, sent.error().message()));
  }
}

void connectionTest::offerNotSent(const base::Error& err) {
  diag_->setFailHint(kHintSendOffer);
  diag_->logStep("SendOffer: " + err.message());
  // An extra hint line about a dead signaling WebSocket follows the error. The log closes because
  // the attempt goes no further.
  diag_->logf(
      "       подсказка: при wsasend/aborted на :443 — сигнальный WebSocket мёртв; в новых "
      "сборках — авто-переподключение.");
  diag_->closeLog();
}

void connectionTest::offerSent() {
  diag_->logStep("Offer отправлен по signaling (ожидаем answer и ICE от удалённого peer)");
}

void connectionTest::iceState(p2p::ICEConnectionState s) {
  // Every ICE state is logged; only Disconnected and Failed set a hint.
  diag_->logStep("ICE: " + std::string(p2p::StateName(s)));
  if (s == p2p::ICEConnectionState::Disconnected) diag_->setFailHint(kHintICEDisconnected);
  if (s == p2p::ICEConnectionState::Failed) diag_->setFailHint(kHintICEFailed);
}

void connectionTest::pcState(p2p::PeerConnectionState s) {
  diag_->logStep("PeerConnection: " + std::string(p2p::StateName(s)));
  // Every state is logged; only Failed sets a hint.
  if (s == p2p::PeerConnectionState::Failed) diag_->setFailHint(kHintPCFailed);
}

void connectionTest::connected() {
  // The outbound log is told the connection came up before the step line is written.
  diag_->markConnected();
  diag_->logStep("OnConnected: PeerConnection в состоянии connected");
}

void connectionTest::firstPicture(bool tiles, size_t bytes, const pictureReceiver::facts& facts) {
  diag_->logStep(tiles ? fmt::format("первый кадр экрана (режим плиток TL1), размер={} байт", bytes)
                       : fmt::format("первый полный JPEG кадр, размер={} байт", bytes));
  // The host sizes its pictures to the link: what it chose for this one.
  std::string quality = facts.quality > 0 ? std::to_string(facts.quality) : "не определено";
  diag_->logStep(fmt::format("первый кадр: качество JPEG {}, картинка {}×{}", quality, facts.width,
                             facts.height));
}

void connectionTest::picturePath(const std::string& path) {
  diag_->logStep("путь картинки: " + path);
}

// Runs on the queue that receives pictures, not the session strand, so it has no strand check. An
// echo whose seq cannot be parsed is logged and dropped.
void connectionTest::pingEcho(const std::string& msg,
                              std::chrono::steady_clock::time_point arrived) {
  auto seq = p2p::ParsePingSeq(msg);
  if (!seq) {
    diag_->logStep("ping: не удалось разобрать seq в ответе");
    return;
  }
  if (auto sent = diag_->takePing(*seq)) {
    diag_->logStep(
        fmt::format("ping echo: seq={} RTT={}", *seq, base::FormatDuration(arrived - *sent)));
  } else {
    diag_->logStep(
        fmt::format("ping echo seq={} (нет времени отправки — возможно дубликат)", *seq));
  }
}

void connectionTest::timedOut() {
  // Unlike the refusal and failure paths, this sets a hint and logs the step but leaves the log
  // open.
  diag_->setFailHint(kHintTimeout);
  diag_->logStep("таймаут 45 с: PeerConnection не в Connected — закрываем попытку");
}

void connectionTest::ended() {
  // The peer connection went down: the last step is logged and the log is closed.
  diag_->logStep("сессия завершена (отключение или ошибка WebRTC)");
  diag_->closeLog();
}

}  // namespace session
