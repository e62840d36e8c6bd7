// Signed-file contents from disk: the envelope parser, its verification and the record decoders
// behind it. The input is tried as file contents, and also as the payload of a correctly signed
// envelope so that the decoders behind the signature are reached.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/paths.h"
#include "storage/program_settings.h"
#include "storage/recent.h"
#include "storage/signed_json.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A record that decodes from a verified payload comes back unchanged through a write and a read.
template <class T>
void CheckRoundTrip(std::string_view payload) {
  T first;
  auto st = storage::DecodeSignedBytes(storage::encodeSignedEnvelope(payload), first);
  // The envelope is signed with our key, so only the payload itself can fail, except that an
  // empty payload is no usable envelope.
  bool envelope_error = !st && (st.error().SameAs(storage::ErrBadSignature) ||
                                st.error().SameAs(storage::ErrBadFormat));
  Check(envelope_error == payload.empty());
  if (!st) return;
  T second;
  std::string rewritten = storage::encodeSignedEnvelope(base::json::MarshalIndent(ToJSON(first)));
  Check(bool(storage::DecodeSignedBytes(rewritten, second)) && second == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool init = [] {
    base::testing::OverrideHostName("fuzz-host");
    base::testing::OverrideExecutablePath("/opt/velmira/velmira");
    return true;
  }();
  (void)init;
  std::string_view in(reinterpret_cast<const char*>(data), size);

  storage::ProgramSettings settings;
  (void)storage::DecodeSignedBytes(in, settings);
  storage::RecentIDsFile recent;
  (void)storage::DecodeSignedBytes(in, recent);

  CheckRoundTrip<storage::ProgramSettings>(in);
  CheckRoundTrip<storage::RecentIDsFile>(in);
  return 0;
}
