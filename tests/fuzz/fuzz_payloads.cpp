// Fuzzes the strict JSON reader and the payload readers with arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/payloads.h"
#include "json/json.h"

using namespace velmora;

// Each input that parses as JSON is read into all four payload types and written back out both
// ways; results are discarded, so only a crash or a sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v) return 0;
  // Fresh objects for each input, so no field read from an earlier input carries over into this
  // one.
  commands::CreateClient a;
  commands::UpdateClient b;
  commands::CreateColor c;
  commands::AddAssetFile d;
  (void)commands::read_value(*v, a);
  (void)commands::read_value(*v, b);
  (void)commands::read_value(*v, c);
  (void)commands::read_value(*v, d);
  (void)json::compact(*v);
  (void)json::pretty_sorted(*v);
  return 0;
}
