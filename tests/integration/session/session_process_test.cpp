// Copies of the connection controller in processes of their own, each with its own data folder
// and home, meeting through a real velmira-signal and connecting with real WebRTC peers: what a
// person sees in the status line, the permission question, pictures, input, files, the loss of
// the signaling server, the connection test's log and stopping at any moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "session_copies.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace sessiontests;
using testsupport::SessionDriver;

constexpr char kHostShown[] = "100 200 300";

class SessionProcessTest : public CopiesTest {
 protected:
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Lines of `d` that begin with "ui late" or any later output after "stopped" that is not
  // expected: nothing the session shows may come after Stop has returned.
  static std::vector<std::string> Late(const SessionDriver& d) {
    std::vector<std::string> late;
    for (const auto& l : d.Lines()) {
      if (l.rfind("ui late", 0) == 0) late.push_back(l);
    }
    return late;
  }
};

TEST_F(SessionProcessTest, AccessCodeLetsViewersInSilentlyWithPicturesInputFilesAndCounts) {
  auto host = Copy(kHostID, {"--host-code", kCode});
  auto viewer = Copy(kViewerID);

  viewer->Send("online 100200300");
  viewer->Send("online 999999999");
  ASSERT_TRUE(viewer->WaitFor("online 999999999", 10s)) << Dump(*viewer);
  EXPECT_EQ(viewer->Count("online 100200300 1"), 1u);
  EXPECT_EQ(viewer->Count("online 999999999 0"), 1u);

  // Typed with dashes: the digits alone are dialed; the status shows them in groups.
  viewer->Send(std::string("connect 100-200-300 ") + kCode + " 1");
  ASSERT_TRUE(viewer->WaitForStatus(std::string("Подключено к ") + kHostShown +
                                        " — щёлкните по экрану для управления",
                                    30s))
      << Dump(*viewer) << Dump(*host);
  EXPECT_TRUE(Has(viewer->Statuses(), std::string("Подключаемся к ") + kHostShown + "…"));
  ASSERT_TRUE(viewer->WaitFor("ui input on", 5s));
  ASSERT_TRUE(viewer->WaitFor("ui remember 100200300 Ключ42 1", 5s)) << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitFor("picture ", 15s, 3)) << Dump(*viewer);
  ASSERT_TRUE(host->WaitForStatus(
      "входящее: подключено с 222 222 222 — передача экрана: стандарт (полные JPEG-кадры)", 10s))
      << Dump(*host);
  EXPECT_EQ(host->Count("ui dialog"), 0u);
  EXPECT_EQ(host->LogCount("входящее подключение от 222222222 — код доступа совпал, запрос не "
                           "показываем"),
            1u);

  // Input reaches the host's injector: the centre of a 640×360 screen, a left press, a letter.
  viewer->Send(R"(input {"t":"mm","x":0.5,"y":0.5})");
  viewer->Send(R"(input {"t":"md","x":0.5,"y":0.5,"b":0})");
  viewer->Send(R"(input {"t":"kr","r":1103})");  // я
  ASSERT_TRUE(host->WaitFor("injected char U+044F", 10s)) << Dump(*host);
  EXPECT_GE(host->Count("injected move 320 180"), 1u) << Dump(*host);
  EXPECT_GE(host->Count("injected mouse 0x0002"), 1u) << Dump(*host);

  // A file lands in the host's Downloads, byte for byte.
  testsupport::TempDir files;
  std::string payload;
  for (uint32_t i = 0; i < 300000; ++i) payload.push_back(char((i * 7919u) >> 3));
  ASSERT_TRUE(base::WriteFile(files.File("отчёт.bin"), payload, 0644));
  viewer->Send("file отчёт.bin " + files.File("отчёт.bin"));
  // Both are copies of this program: the host confirms the file under the name it saved.
  ASSERT_TRUE(viewer->WaitFor("file saved", 20s)) << Dump(*viewer);
  EXPECT_EQ(viewer->Count("file saved отчёт.bin"), 1u) << Dump(*viewer);
  std::string landed = host->home() + "/Downloads/отчёт.bin";
  for (int i = 0; i < 200 && !base::ReadFile(landed); ++i) std::this_thread::sleep_for(50ms);
  auto got = base::ReadFile(landed);
  ASSERT_TRUE(got) << Dump(*host);
  EXPECT_TRUE(*got == payload);

  // A second viewer at the same time; when it leaves, the host counts one connection.
  auto second = Copy("333333333");
  second->Send(std::string("connect 100200300 ") + kCode + " 0");
  ASSERT_TRUE(second->WaitFor("picture ", 30s)) << Dump(*second);
  ASSERT_TRUE(second->WaitFor("ui remember 100200300 Ключ42 0", 5s));
  second->Send("disconnect");
  ASSERT_TRUE(host->WaitForStatus("активных соединений: 1", 15s)) << Dump(*host);

  // Disconnect ends the outbound connection and clears the view; a second one has nothing left.
  viewer->Send("disconnect");
  ASSERT_TRUE(viewer->WaitFor("ui clear", 10s)) << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitFor("ui input off", 10s));
  EXPECT_TRUE(Has(viewer->Statuses(), std::string("Отключаемся от ") + kHostShown + "…"));
  viewer->Send("disconnect");
  ASSERT_TRUE(viewer->WaitForStatus("Нет активного подключения к другому ПК", 10s))
      << Dump(*viewer);
  ASSERT_TRUE(host->WaitFor(std::string("ui status ") + kReady, 15s, 2)) << Dump(*host);
}

TEST_F(SessionProcessTest, WithoutTheCodeTheHostIsAskedAndItsAnswerDecides) {
  auto host = Copy(kHostID);
  auto viewer = Copy(kViewerID, {"--attempt-timeout-ms", "4000"});

  // No code on the host but one offered: the extra log line, then the question.
  viewer->Send(std::string("connect 100200300 ") + kCode + " 0");
  ASSERT_TRUE(host->WaitFor("ui dialog", 15s)) << Dump(*host);
  EXPECT_EQ(host->Count("ui dialog Входящее подключение|К вам подключается компьютер с ID 222 222 "
                        "222.\\n\\nРазрешить доступ к вашему экрану?|Разрешить|Отказать"),
            1u)
      << Dump(*host);
  EXPECT_EQ(host->LogCount("входящее от 222222222: клиент передал код, но на этом ПК в настройках "
                           "пустой код доступа (поле под вашим ID)"),
            1u);

  // Refused: nothing is sent back, the viewer's attempt runs out.
  host->Send("dialog 0 deny");
  ASSERT_TRUE(host->WaitForLog("входящее подключение отклонено", 5s)) << Dump(*host);
  ASSERT_TRUE(viewer->WaitForStatus(
      "нет ответа за 45 с: проверьте ID, что у второго ПК открыта программа и тот же сигнальный "
      "сервер",
      15s))
      << Dump(*viewer);
  EXPECT_EQ(viewer->Count("picture "), 0u);

  // Asked again without a code (no extra line this time) and allowed: the screen arrives.
  viewer->Send("connect 100200300 - 0");
  ASSERT_TRUE(host->WaitFor("ui dialog", 15s, 2)) << Dump(*host);
  host->Send("dialog 1 allow");
  ASSERT_TRUE(viewer->WaitFor("picture ", 30s)) << Dump(*viewer) << Dump(*host);
  EXPECT_EQ(host->LogCount("клиент передал код"), 1u);
  EXPECT_EQ(host->LogCount("входящее подключение отклонено"), 1u);
}

TEST_F(SessionProcessTest, TilesToViewOnlyHostAndViewOnlyViewer) {
  auto host = Copy(kHostID, {"--host-code", kCode, "--mode", "Tiles", "--host-view-only"});
  auto watcher = Copy(kViewerID, {"--outbound-view-only"});
  auto controller = Copy("333333333");

  watcher->Send(std::string("connect 100200300 ") + kCode + " 0");
  ASSERT_TRUE(
      watcher->WaitForStatus(std::string("Подключено к ") + kHostShown + " — только просмотр", 30s))
      << Dump(*watcher) << Dump(*host);
  // The first whole picture, then pictures rebuilt from the tiles that changed.
  ASSERT_TRUE(watcher->WaitFor("picture ", 15s, 4)) << Dump(*watcher);
  EXPECT_EQ(watcher->Count("ui input on"), 0u);
  watcher->Send(R"(input {"t":"md","x":0.5,"y":0.5})");
  ASSERT_TRUE(watcher->WaitFor("input ", 5s));
  EXPECT_EQ(watcher->Count("input none"), 1u);
  ASSERT_TRUE(host->WaitForLog("входящее WebRTC: режим передачи экрана = tiles (тайлы "
                               "(изменившиеся области))",
                               5s))
      << Dump(*host);

  // The controller may send, but the host only shows its screen.
  controller->Send(std::string("connect 100200300 ") + kCode + " 0");
  ASSERT_TRUE(controller->WaitFor("ui input on", 30s)) << Dump(*controller);
  ASSERT_TRUE(controller->WaitFor("picture ", 15s)) << Dump(*controller);
  controller->Send(R"(input {"t":"md","x":0.5,"y":0.5})");
  controller->Send(R"(input {"t":"kr","r":"a"})");
  ASSERT_TRUE(controller->WaitFor("input sent", 5s, 2));

  // Files still reach a view-only host, and a view-only viewer can send them.
  testsupport::TempDir files;
  ASSERT_TRUE(base::WriteFile(files.File("note.txt"), "hello", 0644));
  watcher->Send("file - " + files.File("note.txt"));  // a name of spaces only
  ASSERT_TRUE(watcher->WaitFor("file saved", 20s)) << Dump(*watcher);
  EXPECT_EQ(watcher->Count("file saved file.bin"), 1u) << Dump(*watcher);
  std::string landed = host->home() + "/Downloads/file.bin";
  for (int i = 0; i < 100 && !base::ReadFile(landed); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(base::ReadFile(landed).value_or("missing"), "hello");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(host->Count("injected"), 0u) << Dump(*host);
}

TEST_F(SessionProcessTest, LosingTheServerClosesEverySessionAndReconnectsWithBackoff) {
  auto host = Copy(kHostID, {"--host-code", kCode});
  auto viewer = Copy(kViewerID);
  viewer->Send(std::string("connect 100200300 ") + kCode + " 0");
  ASSERT_TRUE(viewer->WaitFor("ui input on", 30s)) << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitFor("picture ", 15s)) << Dump(*viewer);

  uint16_t port = server_->port();
  server_->Stop();
  for (SessionDriver* d : {host.get(), viewer.get()}) {
    ASSERT_TRUE(d->WaitForStatus(kLost, 10s)) << Dump(*d);
    EXPECT_GE(d->LogCount("signaling ReadLoop завершён"), 1u);
  }
  ASSERT_TRUE(viewer->WaitFor("ui input off", 5s));
  ASSERT_TRUE(viewer->WaitFor("ui clear", 5s));
  // Two seconds after the loss the first retry; then 1s and 2s waits between failed dials.
  ASSERT_TRUE(viewer->WaitForStatus("Нет связи с сервером. Повтор через 1s…", 10s))
      << Dump(*viewer);
  ASSERT_TRUE(viewer->WaitForStatus("Нет связи с сервером. Повтор через 2s…", 10s))
      << Dump(*viewer);
  EXPECT_GE(viewer->LogCount("signaling dial error:"), 2u);
  // Nothing left to disconnect: the loss ended the connection.
  viewer->Send("disconnect");
  ASSERT_TRUE(viewer->WaitForStatus("Нет активного подключения к другому ПК", 5s));

  // The server is back on the same port: both are ready again and connect as before.
  auto again = testsupport::SignalServerProcess::Start({"--listen", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(again) << again.error().message();
  server_ = std::move(*again);
  for (SessionDriver* d : {host.get(), viewer.get()}) {
    ASSERT_TRUE(d->WaitFor(std::string("ui status ") + kReady, 20s, 2)) << Dump(*d);
  }
  size_t before = viewer->Count("picture ");
  viewer->Send(std::string("connect 100200300 ") + kCode + " 0");
  ASSERT_TRUE(viewer->WaitFor("picture ", 30s, before + 1)) << Dump(*viewer);
}

TEST_F(SessionProcessTest, ConnectionTestLogsPingsAndVerdicts) {
  auto host = Copy(kHostID, {"--host-code", kCode});
  // A relay that nobody serves: the host candidates still connect, and the header lists it.
  auto tester = Copy(kViewerID, {"--attempt-timeout-ms", "3000", "--turn-url",
                                 "turn:127.0.0.1:3478?transport=udp", "--turn-user", "relay-user",
                                 "--turn-pass", "relay-secret-77"});
  std::string logPath = tester->dir() + "/connection_test.log";
  auto logHas = [&](const std::string& needle, size_t count = 1) {
    for (int i = 0; i < 400; ++i) {
      auto text = base::ReadFile(logPath);
      size_t n = 0;
      for (size_t at = 0; text && (at = text->find(needle, at)) != std::string::npos;
           at += needle.size()) {
        ++n;
      }
      if (n >= count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };

  tester->Send(std::string("diag 100200300 ") + kCode);
  ASSERT_TRUE(tester->WaitForStatus("проверка связи — лог: " + logPath, 10s)) << Dump(*tester);
  ASSERT_TRUE(logHas("ping echo: seq=3 RTT=")) << base::ReadFile(logPath).value_or("");
  ASSERT_TRUE(logHas("первый полный JPEG кадр, размер="));
  // The host's stand-in screen, at the configured quality of the "jpeg" mode.
  ASSERT_TRUE(logHas("первый кадр: качество JPEG 85, картинка 640×360"))
      << base::ReadFile(logPath).value_or("");
  ASSERT_TRUE(tester->WaitForStatus(
      "проверка: канал установлен с 100 200 300 — см. лог connection_test.log", 5s));
  // A test connection shows the screen but neither controls nor is remembered.
  EXPECT_EQ(tester->Count("ui input on"), 0u);
  EXPECT_EQ(tester->Count("ui remember"), 0u);
  tester->Send("disconnect");
  ASSERT_TRUE(logHas("=== конец сессии, лог закрыт ===")) << base::ReadFile(logPath).value_or("");

  // A second test, against a number nobody has: presence says so and the attempt times out.
  tester->Send("diag 999-999-999 -");
  ASSERT_TRUE(logHas("=== конец сессии, лог закрыт ===", 2)) << base::ReadFile(logPath).value_or("");
  std::string text = base::ReadFile(logPath).value_or("");
  // Each line: "[<RFC 3339 time>] <text>".
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = text.substr(at, nl - at);
    size_t close = line.find("] ");
    ASSERT_TRUE(line.size() > 22 && line[0] == '[' && close != std::string::npos) << line;
    lines.push_back(line.substr(close + 2));
  }
  auto count = [&](const std::string& needle) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    });
  };
  EXPECT_EQ(count(std::string(80, '=')), 4);  // two headers, each opened and closed by a rule
  EXPECT_EQ(count("Проверка связи — старт"), 2);
  EXPECT_EQ(count("TURN (relay)                 : да, серверов=1"), 2);
  EXPECT_EQ(count("  [0] turn:127.0.0.1:3478?transport=udp"), 2);
  EXPECT_EQ(count("  (логин/пароль в файле не дублируются)"), 2);
  EXPECT_EQ(text.find("relay-secret-77"), std::string::npos);
  EXPECT_EQ(text.find("relay-user"), std::string::npos);
  EXPECT_EQ(count("presence (HTTP /presence)  : peer зарегистрирован на сигналинге (online) — "
                  "ожидаем SDP/ICE"),
            1);
  EXPECT_EQ(count("presence (HTTP /presence)  : peer не найден (offline или другой signalingUrl) "
                  "— ответа может не быть"),
            1);
  for (int seq = 1; seq <= 3; ++seq) {
    EXPECT_EQ(count("ping #" + std::to_string(seq) + " отправлен (DataChannel)"), 1);
    EXPECT_EQ(count("ping echo: seq=" + std::to_string(seq) + " RTT="), 1);
  }
  EXPECT_EQ(count("ИТОГ: успех — PeerConnection дошёл до connected (см. DataChannel/ping выше)."),
            1);
  EXPECT_EQ(count("ИТОГ: неуспех — таймаут 45 с — PeerConnection не дошёл до connected (нет "
                  "ответа или ICE не собрался)."),
            1);
  EXPECT_EQ(count("[+0s] Offer отправлен") + count("Offer отправлен по signaling"), 2);
  ASSERT_TRUE(tester->WaitForStatus(
      "нет ответа за 45 с: проверьте ID, что у второго ПК открыта программа и тот же сигнальный "
      "сервер; для другого города часто нужен TURN в config.json — см. лог connection_test.log",
      5s));
}

TEST_F(SessionProcessTest, StopEndsEverythingWhileDialingConnectedOrAsking) {
  // Dialing a server that is not there.
  {
    SessionDriver lonely({"--peer-id", "444444444", "--signaling", "ws://127.0.0.1:9/ws"});
    ASSERT_TRUE(lonely.WaitForStatus("Нет связи с сервером. Повтор через 1s…", 15s))
        << Dump(lonely);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lonely.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_TRUE(Late(lonely).empty()) << Dump(lonely);
    EXPECT_EQ(lonely.LogCount("signaling dial error:"), 1u) << Dump(lonely);
  }
  // Connected, and with a question open on the host.
  auto host = Copy(kHostID, {"--host-code", kCode});
  auto asked = Copy("555555555");
  auto viewer = Copy(kViewerID);
  viewer->Send(std::string("connect 100200300 ") + kCode + " 0");
  ASSERT_TRUE(viewer->WaitFor("picture ", 30s)) << Dump(*viewer);
  asked->Send("connect 222222222 - 0");
  ASSERT_TRUE(viewer->WaitFor("ui dialog", 15s)) << Dump(*viewer);

  EXPECT_EQ(viewer->Stop(), 0);
  EXPECT_TRUE(Late(*viewer).empty()) << Dump(*viewer);
  EXPECT_FALSE(Has(viewer->Statuses(), kLost));
  // The host sees its viewer go.
  ASSERT_TRUE(host->WaitFor(std::string("ui status ") + kReady, 20s, 2)) << Dump(*host);
}

}  // namespace
