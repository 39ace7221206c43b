// The asset lint: checks an asset pack against what the program and the
// pack's own scripts refer to.
#pragma once

#include <string>
#include <vector>

struct TLintOptions {
  std::string pack;                   // the assets folder (build/assets)
  std::vector<std::string> codeDirs;  // source folders scanned for asset names
  std::string luac;                   // the script compiler (build/tools/skvluac)
  // Name prefixes another tool of this build does not make yet (the font
  // converter's fonts/ before it exists): their absence is only noted.
  std::vector<std::string> pending;
};

struct TLintProblem {
  std::string asset;     // pack-relative name
  std::string referrer;  // who refers to it (a program part, or file:line)
  std::string message;
  bool pending = false;  // missing, but made by a tool this build lacks
};

std::vector<TLintProblem> LintPack(const TLintOptions& options);

// "asset: message (referred to by referrer)"
std::string FormatProblem(const TLintProblem& problem);
