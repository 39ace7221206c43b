// The tests' campaign, made from XML text.
#include "game/registry/metrospec.h"

namespace citytest {

TMetroSpec* NewTestCampaign(const char* xml) {
  TMetroSpec* campaign = new TMetroSpec();
  campaign->ParseSource(xml);
  return campaign;
}

int TestCampaignLots(TMetroSpec* campaign, int city) { return campaign->LotCount(city); }

void DeleteTestCampaign(TMetroSpec* campaign) { delete campaign; }

}  // namespace citytest
