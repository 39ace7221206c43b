// The city campaign reader on arbitrary bytes. The first byte picks the
// form: as found, or the rest wrapped as a valid container (so the XML
// inside is reached too). Then the accessors run over what was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/base/cxml.h"
#include "game/registry/metrospec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* rest = data + 1;
  size_t n = size - 1;
  std::vector<uint8_t> bytes(rest, rest + n);
  if (data[0] & 1) {
    static TCrypt* crypt = [] {
      auto* c = new TCrypt;
      c->SetKey(GetCipherKeyText());
      return c;
    }();
    bytes = PackCxml(std::string((const char*)rest, n), *crypt);
  }
  TMetroSpec spec;
  spec.LoadBytes(bytes.data(), bytes.size(), GetCipherKeyText());
  bool multi = (data[0] & 2) != 0;
  for (int city = -1; city <= kOnlineCity + 1; city++) {
    int lots = spec.LotCount(city);
    spec.HasLot(city, lots);
    if (city < 0 || city > kOnlineCity) continue;
    for (int lot = 0; lot < lots && lot < 8; lot++) {
      TXmlElement* l = spec.GetLotSpec(spec.GetCitySpec(city), lot);
      TMetroSpec::ReadLotSettings(l, multi);
      spec.GetBoardSpec(l);
      for (int which = 0; which < 3; which++) spec.GetHandSpec(l, which, multi);
    }
  }
  spec.PlayableCities();
  std::vector<std::string> faults = spec.Check({});
  (void)faults;
  return 0;
}
