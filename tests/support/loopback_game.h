// The loopback servers live in tools/skvlobbyd; this name stays for the
// tests that still include it from here.
#pragma once

#include "tools/skvlobbyd/game_server.h"
