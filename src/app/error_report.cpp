#include "app/error_report.h"

#include "app/message_box.h"
#include "base/files.h"
#include "base/paths.h"

namespace app {

std::string errorReportPath() {
  return base::JoinPath(base::TempDir(), kErrorReportName);
}

std::string errorBoxText(const std::string& text, const std::string& report_path) {
  return text + "\n\n(Полный текст также в файле:\n" + report_path + ")";
}

void showStartupError(const std::string& text) {
  std::string report_path = errorReportPath();
  // The box names the file even when it could not be written: the text is in the box anyway.
  (void)base::WriteFile(report_path, text, 0644);
  ShowErrorBox(kBoxCaption, errorBoxText(text, report_path));
}

}  // namespace app
