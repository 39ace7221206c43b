// A service's XML answer read with limits: each element keeps at most a
// given number of children of one name, a bounded text and a bounded set of
// attributes, and the whole document a bounded number of elements. What
// lies beyond the limits is read and dropped as it goes by, so an answer of
// any size costs bounded memory.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/xml.h"
#include "engine/net/httprequest.h"

struct TXmlCaps {
  int sameNameChildren = 512;  // per element and name
  int elements = 4096;         // in the whole document
  int textBytes = 16384;       // per element
  int attributes = 32;         // per element
  int attributeBytes = 16384;  // per value
};

class TCappedXmlElement : public TXmlElement {
 public:
  // The document: its own limits and its share of them.
  explicit TCappedXmlElement(const TXmlCaps& caps);
  TCappedXmlElement(const TCappedXmlElement&) = delete;
  TCappedXmlElement& operator=(const TCappedXmlElement&) = delete;

  TXmlElement* CreateChild(const str& name) override;
  void AddText(const char* token, int length) override;
  void AddAttribute(const str& name, const str& value, bool quoted) override;

  // Children of this name left out by the per-name limit.
  int Dropped(const str& name) const;
  // Everything the document left out: elements, text, attributes.
  int LeftOut() const { return mShared->leftOut; }

 private:
  struct TShared {
    TXmlCaps caps;
    int elements = 0;
    int leftOut = 0;
    std::unique_ptr<TXmlElement> sink;  // takes what is left out
  };
  TCappedXmlElement(const str& name, std::shared_ptr<TShared> shared);

  std::shared_ptr<TShared> mShared;
  // Per name: children kept, children dropped.
  std::vector<std::pair<str, std::pair<int, int>>> mCounts;
};

// A reader that keeps the answer as a capped document.
class TCappedXmlReader : public THttpAnswerReader {
 public:
  explicit TCappedXmlReader(const TXmlCaps& caps) : mDocument(caps) {}
  void Read(TXmlStream* answer) override;
  TCappedXmlElement& Document() { return mDocument; }

 private:
  TCappedXmlElement mDocument;
};
