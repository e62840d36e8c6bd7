// A drag-and-drop source on an X display: drops files onto a window through the XDND protocol,
// as a file manager does when a person drags files onto it. For tests of a window's drop
// handling.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// Drops `paths` (absolute) onto the top-level window `target` at (`x`, `y`) of the root window:
// enter, position, drop, then serves the "text/uri-list" the target asks for and waits for its
// "finished". False, with `why` set, when the target does not take part in time.
bool DropFiles(const std::string& display, unsigned long target, const std::vector<std::string>& paths,
               int x, int y, std::chrono::milliseconds timeout, std::string* why);

}  // namespace testsupport
