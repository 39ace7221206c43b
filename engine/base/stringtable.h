// The game's user-visible texts by label, from "assets/strings.xml" (a
// spreadsheet saved as XML). Texts expand "%%", numbered arguments "%1%"
// and references to other labels "%label%".
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "engine/base/str.h"

class TStringTable {
 public:
  TStringTable();

  // Empties the table, then fills it from the file; false when the file
  // cannot be opened.
  bool Load(const str& path);
  // The same over bytes already in memory.
  void LoadText(const char* bytes, size_t n);

  // The expanded text (also stored in out), or "#####" when the label, an
  // argument or a referenced label is missing.
  str GetString(str* out, const str& label, int count, const str* args) const;
  str GetString5(str* out, const str& label, const str& a1, const str& a2, const str& a3,
                 const str& a4, const str& a5) const;

  // While quiet, failed lookups are not logged (for optional labels).
  void SetQuiet(bool quiet) { mQuiet = quiet; }
  bool IsQuiet() const { return mQuiet; }

  size_t Count() const { return mTable.size(); }
  bool Has(const str& label) const { return mTable.count(label) != 0; }

 private:
  bool Expand(const str& text, int count, const str* args, std::string* out) const;
  const str* Find(const str& label) const;

  std::map<str, str> mTable;
  bool mQuiet;
};
