// The join-link registration: at every start the game registers its URL
// scheme, so that a link scheme:... starts it with the link as a join
// request. Every failure is ignored; the game starts the same.
#pragma once

#include <string>

#include "host/reg/reg.h"

// Scheme "qrg" + the product code, label "Quellor Game", the running
// program.
void RegisterUrlProtocol(const std::string& productCode);
void RegisterUrlScheme(const std::string& scheme, const std::string& label, const std::string& programPath);
// Writes one value below parent, creating the keys of the "\"-separated
// path on the way. valueName null: the key's default value.
void SetRegistryValue(HKEY parent, const std::string& keyPath, const char* valueName, const std::string& text);
// The full path of the running program.
std::string GetProgramPath();
