// What decoding a JSON text from outside costs, for an ordinary message and for objects with
// thousands of members (which a plain JSON reader builds in time growing with the square of the
// members): signaling messages as the server and the client read them, and the bodies of the
// control channel's "FMD1", "INP1" and "PNG1" messages.
//
// Run by hand: taskset -c 0 ./build/bench/signaling_json_members_bench
#include <benchmark/benchmark.h>

#include <string>

#include "inputproto/event.h"
#include "p2p/file_transfer.h"
#include "p2p/ping.h"
#include "signaling/message.h"

namespace {

// `n` members "m0".."m(n-1)" with string values, without the braces.
std::string Members(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":\"v\"";
  return s;
}

// An offer as a copy sends it: a payload with an SDP of about 1.5 KB and an access code.
std::string PlainOffer() {
  std::string sdp = "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  while (sdp.size() < 1500) sdp += "a=candidate:1 1 udp 2122260223 192.168.1.2 50000 typ host\r\n";
  return signaling::EncodeMessage({"offer", "123456789", "987654321",
                                   {{"sdp", sdp}, {"accessCode", "Ж12345"}}, ""});
}

void BM_SignalMessage(benchmark::State& state) {
  int members = int(state.range(0));
  bool in_payload = state.range(1) != 0;
  std::string text =
      members == 0 ? PlainOffer()
      : in_payload ? R"({"type":"offer","peerId":"1","payload":{)" + Members(members) + "}}"
                   : "{" + Members(members) + "}";
  bool decoded = false;
  for (auto _ : state) {
    auto m = signaling::DecodeMessage(text);
    decoded = m.has_value();
    benchmark::DoNotOptimize(m);
  }
  state.SetLabel(std::string(members == 0 ? "plain offer" : in_payload ? "members in the payload"
                                                                        : "top-level members") +
                 (decoded ? ", decoded" : ", refused") + ", " + std::to_string(text.size()) +
                 " bytes");
}
BENCHMARK(BM_SignalMessage)
    ->Args({0, 0})
    ->Args({8, 0})
    ->Args({7000, 0})
    ->Args({7000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_ChannelBodies(benchmark::State& state) {
  int which = int(state.range(0));
  std::string body = "{" + Members(7000) + "}";
  bool decoded = false;
  for (auto _ : state) {
    switch (which) {
      case 0: decoded = p2p::decodeFileXferMeta(body).has_value(); break;
      case 1: decoded = inputproto::Decode(body).has_value(); break;
      default: decoded = p2p::ParsePingSeq("PNG1" + body).has_value(); break;
    }
    benchmark::DoNotOptimize(decoded);
  }
  const char* names[] = {"FMD1", "INP1", "PNG1"};
  state.SetLabel(std::string(names[which]) + " body of 7000 members" +
                 (decoded ? ", decoded" : ", refused"));
}
BENCHMARK(BM_ChannelBodies)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
