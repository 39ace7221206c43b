// A small XML element tree with its own tolerant reader and indenting writer.
// The reader calls overridable hooks on the element being filled, so a
// subclass can build something other than a tree.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/os/filecheck.h"
#include "engine/base/str.h"

constexpr int64_t kXmlFileLimit = kDataFileLimit;

// The reader's byte source.
class TXmlStream {
 public:
  virtual ~TXmlStream() = default;
  // Pushes the byte back; returns it, or -1 when nothing can be pushed back.
  virtual int UngetChar(int c) = 0;
  // The next byte as 0 to 255, or -1 at the end.
  virtual int GetChar() = 0;

  // Pushes the bytes back last first, stopping at the first refusal.
  void UngetString(const char* bytes, int count);
  // Reads one UTF-8 sequence (by its lead byte) into out (4 bytes);
  // returns the lead byte, or -1 at the end.
  int GetUtf8Char(char* out, int* count);
};

class TXmlFileStream : public TXmlStream {
 public:
  // A file that cannot be opened, or is refused (not a regular file, or
  // larger than maxBytes; logged), is an empty stream.
  explicit TXmlFileStream(const str& path, int64_t maxBytes = kXmlFileLimit);
  ~TXmlFileStream() override;
  TXmlFileStream(const TXmlFileStream&) = delete;
  TXmlFileStream& operator=(const TXmlFileStream&) = delete;

  bool IsOpen() const { return mFile != nullptr; }
  int UngetChar(int c) override;
  int GetChar() override;

 private:
  FILE* mFile;
  std::string mPushed;  // pushed-back bytes, last pushed at the back
};

class TXmlStringStream : public TXmlStream {
 public:
  TXmlStringStream(const char* buffer, int length);
  // Steps back over the buffer: the byte itself is not stored.
  int UngetChar(int c) override;
  int GetChar() override;

 private:
  const char* mBuffer;
  int mLength;
  int mPos;
};

struct TXmlAttribute {
  str mName;
  str mValue;
  bool mQuoted;  // the value is written in double quotes
};

class TXmlElement {
 public:
  // The deepest nesting the reader accepts below the document's container.
  // No data file comes near it; a deeper document is damaged.
  static constexpr int kMaxDepth = 64;

  TXmlElement();
  explicit TXmlElement(const str& name);
  virtual ~TXmlElement();
  TXmlElement(const TXmlElement&) = delete;
  TXmlElement& operator=(const TXmlElement&) = delete;

  // The reader's hooks.
  // The element for a start tag, or null to leave the tag without an element.
  virtual TXmlElement* CreateChild(const str& name);
  // A tag closed this element.
  virtual void EndElement(const str& token);
  // One word of text; words are joined by one blank.
  virtual void AddText(const char* token, int length);
  // Appends, even when an attribute of that name exists.
  virtual void AddAttribute(const str& name, const str& value, bool quoted);

  TXmlElement* AddChild(const str& name);
  void RemoveChild(TXmlElement* child);
  TXmlElement* FindChild(const str& name) const;
  int CountChildren() const { return (int)mChildren.size(); }
  void ResetChildren() { mChildCursor = 0; }
  bool NextChild(str* name, TXmlElement** child);

  str GetAttribute(const str& name, bool* quoted = nullptr) const;
  void SetAttribute(const str& name, const str& value);
  void SetIntAttribute(const str& name, int value);
  int CountAttributes() const { return (int)mAttributes.size(); }
  void ResetAttributes() { mAttributeCursor = 0; }
  bool NextAttribute(str* name, str* value);

  const str& GetName() const { return mName; }
  const str& GetText() const { return mText; }
  void SetText(const str& text);
  str GetChildText(const str& name) const;

  // The element parsed is the document's container: the file's top element
  // becomes its child. False when the document nests deeper than kMaxDepth:
  // reading stops there and the elements built so far stay.
  bool ParseString(const char* text);
  bool Parse(TXmlStream* stream);
  // A file that cannot be opened or is refused leaves the element unchanged;
  // false then. A document nested too deep is logged with the file's name
  // and reported in damaged.
  bool LoadFile(const str& path, bool* damaged = nullptr, int64_t maxBytes = kXmlFileLimit);

  str ToString() const;
  // Appends this element at position; returns the position after it.
  // Works without recursion; below kMaxDepth levels the indent stops
  // growing, so a deep tree costs output linear in its size.
  int Write(str* out, int position, int indent) const;

  static str Escape(const str& text);
  // Decodes "&#n;" and the five named entities. entityFirst tells whether
  // the token began with a decoded entity (an escaped "<" is text, not a tag).
  static str Unescape(const char* token, int length, bool* entityFirst);
  // One token of the reader; an empty token at the end of the input.
  static str ReadToken(TXmlStream* stream, bool* quoted, int* length, bool* entityFirst);

 protected:
  // Reads one tag after its "<"; returns the element to descend into, or null.
  TXmlElement* ParseTag(TXmlStream* stream, bool* closing);
  // The writer's two halves: the start tag with attributes and text (false
  // in open when nothing follows: a declaration or comment), and the end tag.
  int WriteStart(str* out, int pos, int indent, bool* open) const;
  int WriteEnd(str* out, int pos, int indent) const;

  str mText;
  int32_t mTextLength;
  str mName;
  std::vector<TXmlElement*> mChildren;
  size_t mChildCursor;
  std::vector<TXmlAttribute*> mAttributes;
  size_t mAttributeCursor;
};
