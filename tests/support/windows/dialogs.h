// Finding, reading and closing the windows of message boxes, so that tests of code that shows one
// run unattended. Any thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// A visible top-level window of process `pid` titled `title` (UTF-8); waits up to `timeout` for
// it to appear. Null on time-out.
HWND WaitForProcessWindow(DWORD pid, const std::string& title, std::chrono::milliseconds timeout);

// The texts of a window's child controls (static texts and buttons), UTF-8, in their order.
std::vector<std::string> ChildTexts(HWND hwnd);

// Presses the dialog button `id` (IDOK, …) as a click on it would.
void PressButton(HWND dialog, int id);

}  // namespace testsupport
