// The file-open dialog on Windows: the shell's IFileOpenDialog, shown on a worker thread of its
// own (with its own COM apartment) and owned by the window that was active when it was asked for.
#include <shobjidl.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "ui/file_dialog.h"

namespace ui {
namespace {

std::string ToUtf8(const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

base::Error HResultError(const char* what, HRESULT hr) {
  return base::Error(std::string("окно выбора файла: ") + what + " (HRESULT 0x" +
                     fmt::format("{:08X}", static_cast<unsigned long>(hr)) + ")");
}

// Releases a COM interface pointer when it goes out of scope.
template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p != nullptr) p->Release();
  }
};

PickResult ShowDialog(HWND owner) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(hr)) return base::Fail(HResultError("COM не запустился", hr));
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } com;

  ComRef<IFileOpenDialog> dialog;
  hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                        IID_PPV_ARGS(&dialog.p));
  if (FAILED(hr)) return base::Fail(HResultError("диалог не создан", hr));
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog.p->GetOptions(&options))) {
    dialog.p->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
  }
  dialog.p->SetTitle(L"Выберите файл для отправки");
  hr = dialog.p->Show(owner);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>();
  if (FAILED(hr)) return base::Fail(HResultError("диалог не показан", hr));

  ComRef<IShellItem> item;
  hr = dialog.p->GetResult(&item.p);
  if (FAILED(hr)) return base::Fail(HResultError("файл не получен", hr));
  PWSTR path = nullptr;
  hr = item.p->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(hr)) return base::Fail(HResultError("путь к файлу не получен", hr));
  std::string utf8 = ToUtf8(path);
  CoTaskMemFree(path);
  return std::optional<std::string>(std::move(utf8));
}

// The worker is a plain Win32 thread (the MinGW toolchains of the win32 thread model have no
// std::thread).
class ShellPicker : public FilePicker {
 public:
  ~ShellPicker() override {
    // The dialog is modal to the window, so the window cannot close while it is open.
    JoinWorker();
  }

  void PickFile(std::function<void(PickResult)> done) override {
    if (busy_.exchange(true)) {
      done(base::Fail("окно выбора файла уже открыто"));
      return;
    }
    JoinWorker();
    auto* job = new Job{this, GetActiveWindow(), std::move(done)};  // the UI thread's window
    worker_ = CreateThread(nullptr, 0, &ShellPicker::Run, job, 0, nullptr);
    if (worker_ == nullptr) {
      auto failed = std::move(job->done);
      delete job;
      busy_ = false;
      failed(base::Fail("окно выбора файла не открылось: поток не создан"));
    }
  }

 private:
  struct Job {
    ShellPicker* picker;
    HWND owner;
    std::function<void(PickResult)> done;
  };

  static DWORD WINAPI Run(LPVOID param) {
    std::unique_ptr<Job> job(static_cast<Job*>(param));
    PickResult result = ShowDialog(job->owner);
    job->picker->busy_ = false;
    job->done(std::move(result));
    return 0;
  }

  void JoinWorker() {
    if (worker_ == nullptr) return;
    WaitForSingleObject(worker_, INFINITE);
    CloseHandle(worker_);
    worker_ = nullptr;
  }

  std::atomic<bool> busy_{false};
  HANDLE worker_ = nullptr;
};

}  // namespace

std::unique_ptr<FilePicker> NewFilePicker(GLFWwindow* /*owner*/) {
  return std::make_unique<ShellPicker>();
}

}  // namespace ui
