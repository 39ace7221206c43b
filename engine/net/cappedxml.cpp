/*
 * Builds an XML tree that stops growing at its limits. The elements of one document share a
 * TShared with the limits, the running counts and the sink. For each child CreateChild gives the
 * parser a new counted element or, past a limit, the sink, which takes the whole subtree and keeps
 * nothing of it.
 */
#include "engine/net/cappedxml.h"

namespace {
// Swallows a left-out element with everything inside it.
class TXmlSink : public TXmlElement {
 public:
  TXmlElement* CreateChild(const str&) override { return this; }
  void AddText(const char*, int) override {}
  void AddAttribute(const str&, const str&, bool) override {}
};
}  // namespace

TCappedXmlElement::TCappedXmlElement(const TXmlCaps& caps) : mShared(std::make_shared<TShared>()) {
  mShared->caps = caps;
  mShared->sink.reset(new TXmlSink);
}

TCappedXmlElement::TCappedXmlElement(const str& name, std::shared_ptr<TShared> shared)
    : TXmlElement(name), mShared(std::move(shared)) {}

TXmlElement* TCappedXmlElement::CreateChild(const str& name) {
  TShared& s = *mShared;
  std::pair<int, int>* count = nullptr;
  for (auto& c : mCounts)
    if (c.first == name) count = &c.second;
  bool room = s.elements < s.caps.elements;
  // A new name gets its counter only while the document has room, so an answer full of different
  // names cannot grow mCounts without end.
  if (!count && room) {
    mCounts.emplace_back(name, std::make_pair(0, 0));
    count = &mCounts.back().second;
  }
  // With sameNameChildren at 2, a third child of one name raises that name's dropped count and
  // leaves s.elements as it was.
  if (!room || count->first >= s.caps.sameNameChildren) {
    if (count) count->second++;
    s.leftOut++;
    return s.sink.get();
  }
  count->first++;
  s.elements++;
  TCappedXmlElement* child = new TCappedXmlElement(name, mShared);
  mChildren.push_back(child);
  return child;
}

void TCappedXmlElement::AddText(const char* token, int length) {
  // A token is kept whole or dropped whole; a shorter one that follows may still fit.
  if (mTextLength + 1 + length > mShared->caps.textBytes) {
    mShared->leftOut++;
    return;
  }
  TXmlElement::AddText(token, length);
}

void TCappedXmlElement::AddAttribute(const str& name, const str& value, bool quoted) {
  if (CountAttributes() >= mShared->caps.attributes || value.length() > mShared->caps.attributeBytes) {
    mShared->leftOut++;
    return;
  }
  TXmlElement::AddAttribute(name, value, quoted);
}

int TCappedXmlElement::Dropped(const str& name) const {
  for (const auto& c : mCounts)
    if (c.first == name) return c.second.second;
  return 0;
}

void TCappedXmlReader::Read(TXmlStream* answer) { mDocument.Parse(answer); }
