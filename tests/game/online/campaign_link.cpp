// The city tests' campaign helpers, linked into the net tests as they are.
#include "city/campaign.cpp"
