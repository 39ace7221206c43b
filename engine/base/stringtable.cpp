/*
 * Loads label and text pairs from spreadsheet XML and expands them on lookup. LoadText scans for
 * row and cell markers without building a document tree, taking the first cell of a row as label
 * and the second as text. GetString finds the label, lets Expand build the result in a scratch
 * string, and falls back to a fixed marker if either step fails. Stored texts stay unexpanded, so
 * each lookup can use other arguments.
 */
#include "engine/base/stringtable.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/base/os/filecheck.h"
#include "engine/base/log.h"
#include "engine/base/xml.h"

namespace {
const char kMissing[] = "#####";

// One cell inside [from, end): the text between the first ">" after "<Data"
// and the next "<". Returns false when the row has no further cell; next is
// where the search for the following cell goes on.
bool ReadCell(std::string_view all, size_t from, size_t end, str* cell, size_t* next) {
  size_t data = all.find("<Data", from);
  if (data == std::string_view::npos || data >= end) return false;
  // The searches run over the whole input, so each hit is checked against end to keep a short row
  // from taking cells of the next one.
  size_t open = all.find('>', data);
  if (open == std::string_view::npos || open >= end) return false;
  size_t start = open + 1;
  size_t close = all.find('<', start);
  if (close == std::string_view::npos || close > end) close = end;
  *cell = TXmlElement::Unescape(all.data() + start, (int)(close - start), nullptr);
  *next = close;
  return true;
}
}  // namespace

TStringTable::TStringTable() : mQuiet(false) {}

bool TStringTable::Load(const str& path) {
  // Cleared before reading, so a failed load leaves an empty table and not the former texts.
  mTable.clear();
  std::string bytes;
  if (!ReadCheckedFile(path.c_str(), kDataFileLimit, &bytes)) return false;
  LoadText(bytes.data(), bytes.size());
  if (mTable.empty() && !bytes.empty()) LogMessage("String table %s holds no rows", path.c_str());
  return true;
}

void TStringTable::LoadText(const char* bytes, size_t n) {
  mTable.clear();
  std::string_view all(bytes ? bytes : "", bytes ? n : 0);
  size_t row = all.find("<Row");
  while (row != std::string_view::npos) {
    size_t end = all.find("<Row", row + 4);
    size_t rowEnd = end == std::string_view::npos ? all.size() : end;
    str label, text("");
    size_t next;
    if (ReadCell(all, row + 4, rowEnd, &label, &next)) {
      // The result is ignored on purpose: a row with a label but no second cell is stored with the
      // text "".
      ReadCell(all, next, rowEnd, &text, &next);
      mTable[label] = text;  // a later row replaces an earlier one
    }
    row = end;
  }
}

const str* TStringTable::Find(const str& label) const {
  // The pointer returned leads into the map and is good only until the table is loaded again.
  auto it = mTable.find(label);
  return it == mTable.end() ? nullptr : &it->second;
}

bool TStringTable::Expand(const str& text, int count, const str* args, std::string* out) const {
  const char* t = text.c_str();
  int len = text.length();
  int i = 0;
  while (i < len) {
    if (t[i] != '%') {
      out->push_back(t[i++]);
      continue;
    }
    int start = i + 1;
    int close = start;
    while (close < len && t[close] != '%') ++close;
    // The token is what stands between two percent signs. In "Hi %1%, 100%%" the first token is
    // "1" and yields the first argument; the second is empty and yields a single "%".
    std::string token(t + start, close - start);
    bool digits = !token.empty();
    for (char c : token)
      if (c < '0' || c > '9') digits = false;
    if (token.empty()) {
      out->push_back('%');
    } else if (digits) {
      // Long digit runs saturate rather than overflow: they fail the range check.
      long long n = 0;
      // With count 5, "123" goes 1, 12 and then stays at 12, which the next line refuses.
      for (char c : token) n = n > count ? n : n * 10 + (c - '0');
      if (n < 1 || n > count || !args) return false;
      const str& arg = args[n - 1];
      int alen = arg.length();
      // An argument starting with "%" is itself a small reference: "%%" gives a percent sign,
      // "%name%" the text stored under name, and other forms fail the whole expansion.
      if (alen == 0 || arg.at(0) != '%') {
        out->append(arg.c_str(), alen);
      } else if (arg == str("%%")) {
        out->push_back('%');
      } else if (alen > 2 && arg.at(alen - 1) == '%') {
        const str* ref = Find(arg.substr(1, alen - 2));
        if (!ref) return false;
        // The referenced text goes in as stored, with no further expansion, so labels that refer
        // to each other cannot loop.
        out->append(ref->c_str(), ref->length());
      } else {
        return false;
      }
    } else {
      const str* ref = Find(str(token.c_str()));
      if (!ref) return false;
      out->append(ref->c_str(), ref->length());
    }
    if (close < len) {
      i = close + 1;
    } else {
      // A lone "%": what follows it is copied as well.
      out->append(t + start, len - start);
      i = len;
    }
  }
  return true;
}

str TStringTable::GetString(str* out, const str& label, int count, const str* args) const {
  std::string built;
  const str* text = Find(label);
  str result;
  if (text && Expand(*text, count, args, &built)) {
    result = str(built.c_str());
  } else {
    if (!mQuiet) LogMessage(" ##### : Missing string for label '%s'", label.c_str());
    result = str(kMissing);
  }
  // Written last, so out may be the same object as label or one of the arguments.
  if (out) *out = result;
  return result;
}

str TStringTable::GetString5(str* out, const str& label, const str& a1, const str& a2, const str& a3,
                             const str& a4, const str& a5) const {
  // All five always count as present: an empty one expands to nothing, while "%6%" makes the
  // lookup fail.
  const str args[5] = {a1, a2, a3, a4, a5};
  return GetString(out, label, 5, args);
}
