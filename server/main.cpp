// velmira-signal: the signaling server. See UsageText (velmira-signal --help).
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "options.h"
#include "server.h"

// Exit status is 2 for a bad option, 1 when the server fails to start, and 0 otherwise.
int main(int argc, char** argv) {
  // Skips argv[0], since ParseOptions expects only the arguments.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Environment lookups go through this callback, so tests can pass a map instead; an unset
  // variable yields nullopt.
  auto options =
      signal_server::ParseOptions(args, [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      });
  // Parse errors are reported before --help is looked at, so "--help --nope" still fails.
  if (!options) {
    std::fprintf(stderr, "velmira-signal: %s\n\n%s", options.error().message().c_str(),
                 signal_server::UsageText().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(signal_server::UsageText().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::puts("velmira-signal " VELMIRA_VERSION);
    return 0;
  }
  signal_server::Server server(std::move(*options));
  if (auto st = server.Start(); !st) {
    base::Log("velmira-signal:", st.error());
    return 1;
  }
  server.Run();
  return 0;
}
