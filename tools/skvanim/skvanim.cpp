// skvanim: the build's animation tool.
//   skvanim convert IN.xml OUT.anm   writes the chunked form of an XML animation
//   skvanim check FILE...            checks every reference of each animation
// Exits 1 on any failure, with the reason on stderr.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sprite/animfile.h"

namespace {
int Usage() {
  std::fprintf(stderr, "usage: skvanim convert IN.xml OUT.anm | skvanim check FILE...\n");
  return 2;
}

// Written beside the target and renamed, so a failed run leaves no half file.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

int Convert(const char* in, const char* out) {
  TAnimDescription anim;
  if (!ReadAnimXmlFile(in, in, &anim)) {
    std::fprintf(stderr, "skvanim: %s is not a readable animation (reason above)\n", in);
    return 1;
  }
  if (!WriteFileAtomically(out, WriteAnimChunks(anim))) {
    std::fprintf(stderr, "skvanim: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

int Check(int count, char** files) {
  int bad = 0;
  for (int i = 0; i < count; i++) {
    for (const str& p : CheckAnimationFile(files[i])) {
      std::fprintf(stderr, "%s\n", p.c_str());
      bad++;
    }
  }
  return bad ? 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "convert") == 0) return Convert(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "check") == 0) return Check(argc - 2, argv + 2);
  return Usage();
}
