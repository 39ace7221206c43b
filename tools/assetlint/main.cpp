// assetlint: checks an asset pack against the names the program and the
// pack's scripts refer to; prints one line per problem and exits 1 if any.
//   assetlint --pack DIR --luac SKVLUAC [--code DIR]... [--pending PREFIX]...
// A --pending prefix names files a tool this build lacks would make: their
// absence is printed but does not fail.
#include <cstdio>
#include <cstring>

#include "lint.h"

int main(int argc, char** argv) {
  TLintOptions options;
  for (int i = 1; i < argc; i++) {
    bool more = i + 1 < argc;
    if (!strcmp(argv[i], "--pack") && more) options.pack = argv[++i];
    else if (!strcmp(argv[i], "--luac") && more) options.luac = argv[++i];
    else if (!strcmp(argv[i], "--code") && more) options.codeDirs.push_back(argv[++i]);
    else if (!strcmp(argv[i], "--pending") && more) options.pending.push_back(argv[++i]);
    else {
      fprintf(stderr, "usage: assetlint --pack DIR --luac SKVLUAC [--code DIR]... [--pending PREFIX]...\n");
      return 2;
    }
  }
  if (options.pack.empty() || options.luac.empty()) {
    fprintf(stderr, "usage: assetlint --pack DIR --luac SKVLUAC [--code DIR]... [--pending PREFIX]...\n");
    return 2;
  }
  int failures = 0;
  for (const TLintProblem& p : LintPack(options)) {
    printf("%s%s\n", p.pending ? "pending: " : "", FormatProblem(p).c_str());
    if (!p.pending) failures++;
  }
  if (failures) {
    printf("assetlint: %s has problems\n", options.pack.c_str());
    return 1;
  }
  printf("assetlint: %s is sound\n", options.pack.c_str());
  return 0;
}
