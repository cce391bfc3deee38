// The proxy-mode API injection and address detection: a valid configuration stays valid.
#include <cstddef>
#include <cstdint>

#include "engine/proxy/api_config_injection.h"
#include "fuzz/fuzz_support.h"

using namespace tavrel;
using namespace tavrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = Input(data, size);
  // Ports the seeds use are busy, so the port moves are exercised too.
  const PortProbe probe{[](int32_t p) { return p != 10808 && p != 1080 && p != 10085; },
                        [] { return uint16_t{40000}; }};
  const ApiConfigInjection r = InjectApiConfigText(in, probe);
  const auto address = DetectApiAddressText(in);
  if (r.api_address) Check(r.write_file, "an added API member is written back");
  if (!IsConfigObject(in)) return 0;
  Check(IsValidJson(r.text), "InjectApiConfigText keeps a configuration valid", r.text);
  (void)address;
  return 0;
}
