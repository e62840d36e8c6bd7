// The crash handler in a real process that crashes: the child installs it as the program entry
// does and then faults; the report is written, shown in the error box (closed here) and the child
// ends with status 0.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/error_report.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/winapi.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "windows/dialogs.h"

namespace app {
namespace {

using namespace std::chrono_literals;

struct Child {
  PROCESS_INFORMATION pi{};
  ~Child() {
    if (pi.hProcess != nullptr) {
      TerminateProcess(pi.hProcess, 99);  // only when the test failed before it ended
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

TEST(CrashHandler, AFaultIsReportedShownAndEndsTheProcessWithZero) {
  struct Case {
    const char* how;
    const char* what;  // the failure's text in the report
  } cases[] = {
      {"access-violation", "fatal exception 0xc0000005 at address 0x"},
      {"throw", "сбой чтения"},
      {"abort", "abort()"},
  };
  std::string child_exe =
      base::JoinPath(base::DirName(*base::ExecutablePath()), "app_crash_child.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    testsupport::TempDir tmp;
    // The child's temporary folder, where the reports go.
    testsupport::ScopedEnv tmp_env("TMP", tmp.path());
    testsupport::ScopedEnv temp_env("TEMP", tmp.path());
    std::string log_path = tmp.File("velmira_startup.log");
    std::wstring command =
        *base::WidenUTF8(Quoted(child_exe) + " " + c.how + " " + Quoted(log_path));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    Child child;
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &child.pi))
        << GetLastError();

    HWND box = testsupport::WaitForProcessWindow(child.pi.dwProcessId, kBoxCaption, 30s);
    ASSERT_NE(box, nullptr) << "the child showed no error box";
    auto texts = testsupport::ChildTexts(box);
    testsupport::PressButton(box, IDOK);
    ASSERT_EQ(WaitForSingleObject(child.pi.hProcess, 30000), WAIT_OBJECT_0);
    DWORD status = 99;
    GetExitCodeProcess(child.pi.hProcess, &status);
    EXPECT_EQ(status, 0u);

    std::string panic = base::ReadFile(tmp.File("lumora_panic.txt")).value_or("");
    EXPECT_EQ(panic.rfind(std::string("Критическая ошибка: ") + c.what, 0), 0u) << panic;
    EXPECT_NE(panic.find("\n\n#0 0x"), std::string::npos) << panic;  // the stack trace
    std::string shown = base::ReadFile(tmp.File("lumora_error.txt")).value_or("");
    EXPECT_EQ(shown.rfind(panic + "\n\nПодробности в файле:\n" + log_path, 0), 0u) << shown;
    EXPECT_NE(shown.find("--- конец лога ---\n"), std::string::npos) << shown;
    EXPECT_NE(base::ReadFile(log_path).value_or("").find("Критическая ошибка: "),
              std::string::npos);
    bool box_has_report = false;
    for (const auto& t : texts) box_has_report |= t.find(panic.substr(0, 40)) != std::string::npos;
    EXPECT_TRUE(box_has_report) << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace app
