// The velmira program as a user meets it: a copy of the real executable in a folder of its own,
// the system temporary directory pointed at another, and either no display at all or an Xvfb
// server of the test's own. The program's $PATH is an empty folder, so a failing test never blocks
// on an error box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "base/files.h"
#include "child_process.h"
#include "temp_dir.h"
#include "x11_window.h"
#include "xvfb_display.h"

namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The first line of the error report when the program ends before its window has been open long.
constexpr char kVeryFastExit[] = "Окно программы не открылось (очень быстрый выход).";
// Expected at the very end of every error report, after the copied log.
constexpr char kAdvice[] =
    "\n\nЧастая причина: видеодрайвер без OpenGL.\n1) Обновите драйвер видеокарты\n2) Или "
    "распакуйте архив целиком (рядом с exe должен лежать opengl32.dll от Mesa)";

// bin_ holds the copied program, its config, its settings and its log. tmp_ is TMPDIR, where the
// error report goes. home_ is HOME, and no_tools_ is the empty PATH.
class VelmiraProcess : public ::testing::Test {
 protected:
  // The program is copied so that the files it creates next to itself land in this test's folder.
  void SetUp() override { std::filesystem::copy_file(VELMIRA_EXE, Exe()); }
  std::string Exe() const { return bin_.File("velmira"); }
  std::string LogPath() const { return bin_.File("velmira_startup.log"); }
  // Only these variables are passed. Without a `display` argument no DISPLAY is set, so GLFW
  // cannot open a window.
  std::vector<std::string> Env(const std::string& display = "") const {
    std::vector<std::string> env = {"PATH=" + no_tools_.path(), "HOME=" + home_.path(),
                                    "TMPDIR=" + tmp_.path()};
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
  }
  // Runs for at most 60 s; `r.exit` is empty if the process was still running then.
  testsupport::ProcessResult Run() { return testsupport::RunProcess({Exe()}, Env(), 60s); }
  // A missing file reads as "", so later checks fail on its content instead of stopping the test.
  static std::string Read(const std::string& path) { return base::ReadFile(path).value_or(""); }
  std::string ErrorReport() const { return Read(tmp_.File("lumora_error.txt")); }

  static void ExpectExitedWithZero(const testsupport::ProcessResult& r) {
    ASSERT_TRUE(r.exit) << "still running";
    EXPECT_TRUE(r.exit->exited) << "killed by signal " << r.exit->signal << "\n" << r.err;
    EXPECT_EQ(r.exit->code, 0);
  }

  testsupport::TempDir bin_, tmp_, home_, no_tools_;
};

// Every line of the startup log: date, time with microseconds, message.
void ExpectLogLines(const std::string& log) {
  // Matches a line such as a YYYY/MM/DD date, a time with six-digit fraction, one space, then the
  // message.
  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} [^\n]*)");
  ASSERT_FALSE(log.empty());
  // With a trailing newline every find below succeeds: for "a\nb\n" the lines "a" and "b" are
  // checked, and start ends at 4, the size.
  ASSERT_EQ(log.back(), '\n');
  size_t start = 0;
  while (start < log.size()) {
    size_t nl = log.find('\n', start);
    std::string l = log.substr(start, nl - start);
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    start = nl + 1;
  }
}

TEST_F(VelmiraProcess, WithoutADisplayItEndsCleanlyWithTheVeryFastExitMessage) {
  auto r = Run();
  ExpectExitedWithZero(r);

  std::string log = Read(LogPath());
  ExpectLogLines(log);
  // The first 27 bytes are the timestamp prefix (10 date, 1 space, 15 time, 1 space), so the first
  // line must be the start banner with whatever time it carries.
  EXPECT_THAT(log, StartsWith(log.substr(0, 27) + "=== Вельмира старт ===\n"));
  EXPECT_THAT(log, HasSubstr(" лог: " + LogPath() + "\n"));
  EXPECT_THAT(log, HasSubstr(" exe: " + Exe() + "\n"));
  EXPECT_THAT(log, HasSubstr(" GLFW: X11: The DISPLAY environment variable is missing\n"));
  // Some line reports err=<nil>, so the missing display does not count as a failed start.
  EXPECT_THAT(log, HasSubstr(", err=<nil>\n"));

  // The configuration was created next to the program and loaded before the display was tried.
  std::string config = Read(bin_.File("config.json"));
  std::smatch id;
  // The created config must hold a nine-digit peerId. The log must name the same one, which shows
  // the config was loaded.
  ASSERT_TRUE(std::regex_search(config, id, std::regex(R"re("peerId": "(\d{9})")re"))) << config;
  EXPECT_THAT(log, HasSubstr(" конфиг загружен, peerId= " + id[1].str() + "\n"));
  EXPECT_THAT(log, HasSubstr(" настройки загружены, theme= aerial\n"));
  EXPECT_TRUE(base::Exists(bin_.File("app_settings.json")));

  std::string report = ErrorReport();
  // The report is the message, then the log path, then the whole log after its end marker, then
  // the advice.
  EXPECT_THAT(report, AllOf(StartsWith(std::string(kVeryFastExit) + "\n"),
                            HasSubstr("\n\nПодробности в файле:\n" + LogPath() +
                                      "\n\n--- конец лога ---\n" + log),
                            EndsWith(kAdvice)));
  // stderr ends with the report plus a newline; the substring starts report.size()+1 bytes before
  // the end.
  EXPECT_EQ(r.err.substr(r.err.size() - report.size() - 1), report + "\n");
  EXPECT_FALSE(base::Exists(tmp_.File("lumora_panic.txt")));
}

// The settings file is replaced with defaults rather than rejected, and the old "m" value
// disappears from it.
TEST_F(VelmiraProcess, ADamagedSettingsFileIsReplacedAtStart) {
  ASSERT_TRUE(base::WriteFile(bin_.File("app_settings.json"), "{\"v\":1,\"p\":\"e30=\",\"m\":\"00\"}", 0600));
  ExpectExitedWithZero(Run());
  std::string log = Read(LogPath());
  EXPECT_THAT(log, HasSubstr(" app_settings: неверная подпись или формат — восстановлены настройки "
                             "по умолчанию\n"));
  EXPECT_THAT(log, HasSubstr(" настройки загружены, theme= aerial\n"));
  EXPECT_THAT(Read(bin_.File("app_settings.json")), Not(HasSubstr("\"m\":\"00\"")));
}

TEST_F(VelmiraProcess, EachStartTruncatesTheLog) {
  ASSERT_TRUE(base::WriteFile(LogPath(), "строка прошлого запуска\n", 0644));
  ExpectExitedWithZero(Run());
  // Two runs leave one banner, so each start truncates the log rather than appending to it.
  ExpectExitedWithZero(Run());
  std::string log = Read(LogPath());
  EXPECT_THAT(log, Not(HasSubstr("прошлого запуска")));
  size_t first = log.find("=== Вельмира старт ===");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("=== Вельмира старт ===", first + 1), std::string::npos);
  EXPECT_EQ(*base::PermissionBits(LogPath()), 0644u);
}

TEST_F(VelmiraProcess, LogGoesToTheTemporaryDirectoryWhenTheProgramFolderRefusesIt) {
  // A directory at the log's path makes the log file impossible to open there, so the program must
  // fall back to tmp_ and name that path in both the log and the report.
  ASSERT_TRUE(base::MkdirAll(LogPath(), 0755));  // a folder where the log file would go
  ExpectExitedWithZero(Run());
  std::string log_path = tmp_.File("velmira_startup.log");
  std::string log = Read(log_path);
  EXPECT_THAT(log, HasSubstr("=== Вельмира старт ===\n"));
  EXPECT_THAT(log, HasSubstr(" лог: " + log_path + "\n"));
  EXPECT_THAT(ErrorReport(), HasSubstr("\n\nПодробности в файле:\n" + log_path + "\n\n"));
}

TEST_F(VelmiraProcess, ABrokenConfigurationIsReportedWithoutAWindow) {
  // An empty file, cut-off JSON, and a peerId given as a number instead of a quoted string.
  for (std::string broken : {"", "{\"peerId\": ", "{\"peerId\": 123456789}"}) {
    SCOPED_TRACE("config.json: " + broken);
    ASSERT_TRUE(base::WriteFile(bin_.File("config.json"), broken, 0600));
    auto r = Run();
    ExpectExitedWithZero(r);
    std::string log = Read(LogPath());
    std::string report = ErrorReport();
    EXPECT_THAT(report, AllOf(StartsWith("Не удалось запустить приложение:\n\nконфиг: "),
                              HasSubstr("\n\nПодробности в файле:\n" + LogPath() +
                                        "\n\n--- конец лога ---\n" + log),
                              EndsWith(kAdvice)));
    EXPECT_THAT(r.err, HasSubstr(report + "\n"));
    EXPECT_THAT(log, HasSubstr(", err=конфиг: "));
    EXPECT_THAT(log, Not(HasSubstr("конфиг загружен")));
    // No GLFW line means the failure happened before any display was tried.
    EXPECT_THAT(log, Not(HasSubstr("GLFW")));  // the display was never opened
    EXPECT_THAT(report, Not(HasSubstr(kVeryFastExit)));
    // The config is not overwritten.
    EXPECT_EQ(Read(bin_.File("config.json")), broken);  // left as the user wrote it
  }
}

TEST_F(VelmiraProcess, WindowOpensCentredWithItsIconAndClosesCleanly) {
  testsupport::XvfbDisplay display(1920, 1080);
  auto started = std::chrono::steady_clock::now();
  testsupport::ChildProcess velmira({Exe()}, Env(display.name()), tmp_.File("out"),
                                    tmp_.File("err"));
  testsupport::X11Client x(display.name());
  auto window = x.WaitForWindow("Вельмира", 30s);
  ASSERT_TRUE(window) << Read(LogPath());
  EXPECT_EQ(window->width, 980);
  EXPECT_EQ(window->height, 660);
  // Centred on the 1920×1080 screen: x = (1920−980)/2 = 470 and y = (1080−660)/2 = 210.
  EXPECT_EQ(window->x, (1920 - 980) / 2);
  EXPECT_EQ(window->y, (1080 - 660) / 2);
  EXPECT_EQ(window->wm_class, "ru.velmira.desktop");
  EXPECT_EQ(window->wm_instance, "velmira");
  // The icon property is width, height, then one value per pixel: 2 + 256·256 entries for a
  // 256×256 icon.
  ASSERT_EQ(window->icon.size(), 2u + 256 * 256);
  EXPECT_EQ(window->icon[0], 256);
  EXPECT_EQ(window->icon[1], 256);

  // Close like a user would, once the very-fast-exit window has passed.
  std::this_thread::sleep_until(started + 3500ms);
  x.RequestClose(window->id);
  auto exit = velmira.Wait(30s);
  ASSERT_TRUE(exit) << "the window did not close";
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 0);

  std::string log = Read(LogPath());
  ExpectLogLines(log);
  EXPECT_THAT(log, HasSubstr(" показываем окно\n"));
  EXPECT_THAT(log, HasSubstr(" окно закрыто\n"));
  EXPECT_THAT(log, HasSubstr(", err=<nil>\n"));
  // A clean close writes no error report.
  EXPECT_FALSE(base::Exists(tmp_.File("lumora_error.txt"))) << ErrorReport();
  EXPECT_THAT(Read(tmp_.File("err")), Not(HasSubstr(kVeryFastExit)));
}

}  // namespace
