// The string table's loader and expander on arbitrary bytes: once as the
// file itself, once as texts under known labels.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/stringtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = (const char*)data;
  TStringTable table;
  table.SetQuiet(true);
  table.LoadText(bytes, size);
  str out;
  const str fixed[5] = {"1", "%%", "%a%", "%", "%1%"};
  for (const char* label : {"a", "Label", "1", "", "%"}) table.GetString(&out, label, 5, fixed);

  // Lines of the input become the texts of labels L0, L1, ... and the arguments.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size && lines.size() < 64; ++i) {
    if (bytes[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += bytes[i];
  }
  std::string sheet;
  for (size_t i = 0; i < lines.size(); ++i)
    sheet += "<Row><Data>L" + std::to_string(i) + "</Data><Data>" + lines[i] + "</Data></Row>";
  table.LoadText(sheet.data(), sheet.size());
  std::vector<str> args;
  for (size_t i = 0; i < 5; ++i) args.push_back(str(i < lines.size() ? lines[i].c_str() : ""));
  for (size_t i = 0; i < lines.size(); ++i) {
    str label(("L" + std::to_string(i)).c_str());
    table.GetString(&out, label, (int)args.size(), args.data());
    table.GetString(&out, label, 0, nullptr);
  }
  return 0;
}
