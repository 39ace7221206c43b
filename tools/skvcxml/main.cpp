// The campaign packer: checks the city campaign's source and writes it as
// the enciphered container with the build's key.
//   skvcxml [--strings strings.xml] [--defs checkerdef.lua] in.xml out
// Exit 1 (with one line per fault) when the source breaks a rule.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "engine/base/cxml.h"
#include "game/registry/metrospec.h"
#include "engine/base/stringtable.h"

namespace {
// Binary mode keeps the bytes exactly as they are on disk, which the round-trip comparison in main
// relies on.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: skvcxml [--strings strings.xml] [--defs checkerdef.lua] in.xml out\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  // The first two arguments that are not options become in and out; a third ends in the usage
  // text.
  std::string strings, defs, in, out;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--strings") && i + 1 < argc) strings = argv[++i];
    else if (!std::strcmp(argv[i], "--defs") && i + 1 < argc) defs = argv[++i];
    else if (in.empty()) in = argv[i];
    else if (out.empty()) out = argv[i];
    else return Usage();
  }
  if (in.empty() || out.empty()) return Usage();

  std::string text;
  if (!ReadFile(in, &text)) {
    std::fprintf(stderr, "skvcxml: cannot read %s\n", in.c_str());
    return 1;
  }
  // Tested before parsing, so a file that is already packed is never enciphered a second time.
  if (IsCxml((const uint8_t*)text.data(), text.size())) {
    std::fprintf(stderr, "skvcxml: %s is already a container\n", in.c_str());
    return 1;
  }
  TMetroSpec spec;
  spec.ParseSource(text);

  TMetroSpec::TCheckHooks hooks;
  TStringTable table;
  if (!strings.empty()) {
    if (!table.Load(str(strings.c_str()))) {
      std::fprintf(stderr, "skvcxml: cannot read %s\n", strings.c_str());
      return 1;
    }
    table.SetQuiet(true);
    // The hook holds a reference to table, so table has to outlive spec.Check. Without --strings
    // the hook stays unset.
    hooks.mHasLabel = [&table](const std::string& label) { return table.Has(str(label.c_str())); };
  }
  std::string defText;
  // The definitions script is optional: without it only the names' form is checked.
  if (!defs.empty() && ReadFile(defs, &defText)) {
    hooks.mHasDefinition = [&defText](const std::string& name) {
      // The name must open a line: for "depot", the text "  depot = {" matches, while "local depot
      // = {" and "depot2 = {" do not.
      std::regex global("(^|\\n)[ \\t]*" + name + "[ \\t]*=");
      return std::regex_search(defText, global);
    };
  }
  std::vector<std::string> faults = spec.Check(hooks);
  // Every fault is printed before the exit, so one run shows them all, and nothing has been
  // written by then.
  for (const std::string& f : faults) std::fprintf(stderr, "%s: %s\n", in.c_str(), f.c_str());
  if (!faults.empty()) return 1;

  TCrypt crypt;
  crypt.SetKey(GetCipherKeyText());
  std::vector<uint8_t> packed = PackCxml(text, crypt);
  std::string check;
  // The container is unpacked again with the same key and compared with the source, so a bad
  // result stops here, before the disk is touched.
  if (packed.empty() || !UnpackCxml(packed.data(), packed.size(), crypt, &check, nullptr) || check != text) {
    std::fprintf(stderr, "skvcxml: enciphering %s failed\n", in.c_str());
    return 1;
  }
  std::string tmp = out + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "skvcxml: cannot write %s\n", tmp.c_str());
    return 1;
  }
  bool ok = std::fwrite(packed.data(), 1, packed.size(), f) == packed.size();
  // fclose comes first in the expression so that it runs even after a short write. It also flushes
  // the buffer, so a full disk may show up only here.
  ok = std::fclose(f) == 0 && ok;
  // The old output stays in place until the rename, so a failed write costs only the temporary
  // file.
  if (!ok || std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "skvcxml: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
