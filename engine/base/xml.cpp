/*
 * Reads loosely written XML into a tree of elements and writes such a tree back as indented text.
 * Bytes come from a stream that allows pushing back, ReadToken cuts them into tokens, Parse keeps
 * the open elements on its own stack, and ParseTag handles a single tag. The reader fills elements
 * through virtual hooks, so it must cope with a CreateChild that returns null. The writer passes a
 * running position from one Put to the next. A parent owns the elements in its child list and
 * deletes them with itself.
 */
#include "engine/base/xml.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/base/os/filecheck.h"
#include "engine/base/log.h"

namespace {
// A zero byte cannot stand inside a str: the reader takes it for white space.
inline bool IsBlank(int c) { return c == 0 || std::isspace(c); }

// Tells markup from text that only looks like it: "&lt;" decodes to "<", but entityFirst is then
// set and the token opens no tag.
inline bool IsPlain(const str& token, bool quoted, bool entityFirst, const char* what) {
  return !quoted && !entityFirst && std::strcmp(token.c_str(), what) == 0;
}

inline bool StartsWith(const str& s, const char* prefix) {
  return std::strncmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

void AppendBytes(std::string* to, const char* bytes, int count) {
  for (int i = 0; i < count; ++i)
    if (bytes[i] != 0) to->push_back(bytes[i]);
}

// The name includes the semicolon, so a match also proves that the entity is closed: "&ampx"
// matches nothing.
struct TEntity {
  const char* mName;  // after the "&"
  char mChar;
};
const TEntity kEntities[] = {
    {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''},
};

// Tags that the reader closes at once: never a parent, never a closing tag.
bool IsMarker(const str& name) {
  // A comment's first word may be glued to its dashes, as in "<!--note", so this name is tested by
  // prefix and not as a whole.
  return name == str("?xml") || name == str("!DOCTYPE") || StartsWith(name, "!--");
}

int Put(str* out, int pos, const char* bytes, int n) { return out->Write(pos, bytes, n); }
int Put(str* out, int pos, const str& s) { return out->Write(pos, s.c_str(), s.length()); }
int PutBlanks(str* out, int pos, int n) {
  // A negative count must not reach the constructor, where it would turn into a huge size.
  std::string pad(n > 0 ? n : 0, ' ');
  return out->Write(pos, pad.data(), (int)pad.size());
}
}  // namespace

// ---- streams ----

void TXmlStream::UngetString(const char* bytes, int count) {
  // The byte pushed last is read first: for "/>" the ">" goes back before the "/", so reading
  // yields "/" and then ">".
  for (int i = count - 1; i >= 0; --i)
    if (UngetChar((uint8_t)bytes[i]) < 0) return;
}

int TXmlStream::GetUtf8Char(char* out, int* count) {
  *count = 0;
  int lead = GetChar();
  if (lead < 0) return -1;
  out[(*count)++] = (char)lead;
  // The lead byte alone sets the length: 0x41 stands by itself, 0xC3 takes one more byte and 0xE2
  // takes two.
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  for (int i = 0; i < more; ++i) {
    int c = GetChar();
    // Input that ends inside a sequence still delivers the bytes read so far; the end is reported
    // by the next call.
    if (c < 0) break;
    out[(*count)++] = (char)c;
  }
  return lead;
}

TXmlFileStream::TXmlFileStream(const str& path, int64_t maxBytes)
    : mFile(OpenCheckedFile(path.c_str(), maxBytes)) {}

TXmlFileStream::~TXmlFileStream() {
  if (mFile) std::fclose(mFile);
}

int TXmlFileStream::UngetChar(int c) {
  if (!mFile || c < 0) return -1;
  // Pushed bytes are kept apart from the FILE, so several can go back in a row, which ungetc does
  // not guarantee.
  mPushed.push_back((char)c);
  return c;
}

int TXmlFileStream::GetChar() {
  if (!mPushed.empty()) {
    // Without the cast a byte 0xFF could come out as -1 where char is signed, and would be taken
    // for the end of input.
    int c = (uint8_t)mPushed.back();
    mPushed.pop_back();
    return c;
  }
  if (!mFile) return -1;
  int c = std::fgetc(mFile);
  return c == EOF ? -1 : c;
}

// The buffer is borrowed, not copied, and must outlive the stream. A null buffer or a negative
// length gives an empty stream.
TXmlStringStream::TXmlStringStream(const char* buffer, int length)
    : mBuffer(buffer), mLength(buffer && length > 0 ? length : 0), mPos(0) {}

int TXmlStringStream::UngetChar(int c) {
  if (mPos <= 0) return -1;
  // This gives the right byte only if the caller returns what it has just read, as ReadToken does.
  --mPos;
  return c;
}

int TXmlStringStream::GetChar() {
  if (mPos >= mLength) return -1;
  return (uint8_t)mBuffer[mPos++];
}

// ---- the tree ----

TXmlElement::TXmlElement() : mTextLength(0), mName(""), mChildCursor(0), mAttributeCursor(0) {}

TXmlElement::TXmlElement(const str& name)
    : mTextLength(0), mName(name), mChildCursor(0), mAttributeCursor(0) {}

TXmlElement::~TXmlElement() {
  // Deep trees from hostile files must not exhaust the stack: take the
  // grandchildren over before each child goes.
  std::vector<TXmlElement*> pending;
  pending.swap(mChildren);
  while (!pending.empty()) {
    TXmlElement* e = pending.back();
    pending.pop_back();
    pending.insert(pending.end(), e->mChildren.begin(), e->mChildren.end());
    // Emptying the list before the delete keeps the child's own destructor from deleting the
    // grandchildren that pending now holds.
    e->mChildren.clear();
    delete e;
  }
  for (TXmlAttribute* a : mAttributes) delete a;
}

TXmlElement* TXmlElement::CreateChild(const str& name) { return AddChild(name); }

void TXmlElement::EndElement(const str&) {}

void TXmlElement::AddText(const char* token, int length) {
  // White space between words is not kept as it was: "a", a line break and "b" become "a b".
  if (mTextLength > 0) mTextLength = mText.Write(mTextLength, " ", 1);
  mTextLength = mText.Write(mTextLength, token, length);
}

void TXmlElement::AddAttribute(const str& name, const str& value, bool quoted) {
  mAttributes.push_back(new TXmlAttribute{name, value, quoted});
}

TXmlElement* TXmlElement::AddChild(const str& name) {
  TXmlElement* child = new TXmlElement(name);
  mChildren.push_back(child);
  return child;
}

void TXmlElement::RemoveChild(TXmlElement* child) {
  if (!child) return;
  // Counts the matches the cursor has already passed, so that a running NextChild walk goes on at
  // the same element: with the cursor at 3 and the child at index 1, the cursor becomes 2.
  size_t before = 0;
  for (size_t i = 0; i < mChildren.size() && i < mChildCursor; ++i)
    if (mChildren[i] == child) ++before;
  size_t count = mChildren.size();
  mChildren.erase(std::remove(mChildren.begin(), mChildren.end(), child), mChildren.end());
  mChildCursor -= before;
  // The list shrinks only if the pointer was in it, so an element that is not a child here is not
  // deleted.
  if (mChildren.size() != count) delete child;
}

// Searches direct children only; when names repeat, the first in document order is returned.
TXmlElement* TXmlElement::FindChild(const str& name) const {
  for (TXmlElement* c : mChildren)
    if (c->mName == name) return c;
  return nullptr;
}

// The cursor lives in the element, so a walk begins with ResetChildren, and two walks over the
// same element disturb each other.
bool TXmlElement::NextChild(str* name, TXmlElement** child) {
  if (mChildCursor >= mChildren.size()) return false;
  TXmlElement* c = mChildren[mChildCursor++];
  if (name) *name = c->mName;
  if (child) *child = c;
  return true;
}

// AddAttribute can leave several attributes of one name; the first one wins here, and SetAttribute
// changes that same one.
str TXmlElement::GetAttribute(const str& name, bool* quoted) const {
  for (const TXmlAttribute* a : mAttributes) {
    if (a->mName == name) {
      if (quoted) *quoted = a->mQuoted;
      return a->mValue;
    }
  }
  if (quoted) *quoted = false;
  return str("");
}

void TXmlElement::SetAttribute(const str& name, const str& value) {
  for (TXmlAttribute* a : mAttributes) {
    if (a->mName == name) {
      a->mValue = value;
      a->mQuoted = true;
      return;
    }
  }
  mAttributes.push_back(new TXmlAttribute{name, value, true});
}

void TXmlElement::SetIntAttribute(const str& name, int value) {
  SetAttribute(name, str(std::to_string(value).c_str()));
}

bool TXmlElement::NextAttribute(str* name, str* value) {
  if (mAttributeCursor >= mAttributes.size()) return false;
  const TXmlAttribute* a = mAttributes[mAttributeCursor++];
  if (name) *name = a->mName;
  if (value) *value = a->mValue;
  return true;
}

void TXmlElement::SetText(const str& text) {
  mText = text;
  // AddText writes at mTextLength, so the two must change together.
  mTextLength = text.length();
}

str TXmlElement::GetChildText(const str& name) const {
  const TXmlElement* c = FindChild(name);
  return c ? c->mText : str("");
}

// ---- entities ----

str TXmlElement::Escape(const str& text) {
  std::string out;
  const char* p = text.c_str();
  int n = text.length();
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    // As a signed char, byte 0xE9 is -23, falls below 32 and is written as "&#-23;". Unescape
    // keeps the low 8 bits of that number and gets 0xE9 back.
    signed char c = (signed char)p[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c >= 32) {
          out += (char)c;
        } else {
          // Control bytes and bytes from 128 up, as signed numbers.
          out += "&#";
          out += std::to_string((int)c);
          out += ';';
        }
    }
  }
  return str(out.c_str());
}

str TXmlElement::Unescape(const char* token, int length, bool* entityFirst) {
  std::string out;
  bool first = false;
  int i = 0;
  while (i < length) {
    char c = token[i];
    if (c == 0) {  // cannot be kept in a str
      ++i;
      continue;
    }
    if (c == '&' && i + 1 < length) {
      if (token[i + 1] == '#') {
        // The first ";" anywhere later in the token ends the number. When "&#" stands at the
        // token's end the count is 0, nothing is found, and the text stays as written.
        const void* semi = std::memchr(token + i + 2, ';', length - i - 2 > 0 ? length - i - 2 : 0);
        if (semi) {
          int end = (int)((const char*)semi - token);
          std::string number(token + i + 2, end - i - 2);
          // The low 8 bits of the decimal number, as the C library's atoi reads it.
          uint8_t byte = (uint8_t)(std::strtol(number.c_str(), nullptr, 10) & 0xFF);
          // A zero byte would end the text there: such an entity stays as written.
          if (byte != 0) {
            out += (char)byte;
            if (i == 0) first = true;
            i = end + 1;
            continue;
          }
        }
      } else {
        bool decoded = false;
        for (const TEntity& e : kEntities) {
          int n = (int)std::strlen(e.mName);
          if (i + 1 + n <= length && std::memcmp(token + i + 1, e.mName, n) == 0) {
            out += e.mChar;
            if (i == 0) first = true;
            // Moving past the whole entity means its result is not decoded again: "&amp;lt;" gives
            // "&lt;", not "<".
            i += 1 + n;
            decoded = true;
            break;
          }
        }
        if (decoded) continue;
      }
    }
    out += c;
    ++i;
  }
  if (entityFirst) *entityFirst = first;
  return str(out.c_str());
}

// ---- the reader ----

str TXmlElement::ReadToken(TXmlStream* stream, bool* quoted, int* length, bool* entityFirst) {
  *quoted = false;
  *length = 0;
  *entityFirst = false;
  char seq[4];
  int count = 0;
  int lead;
  do {
    lead = stream->GetUtf8Char(seq, &count);
  } while (lead >= 0 && IsBlank(lead));
  // An empty token with quoted false is the callers' sign for the end of input. An empty value in
  // quotes also has length 0, so they must test both.
  if (lead < 0) return str("");

  std::string token;
  if (lead == '<' || lead == '>' || lead == '=') {
    token.assign(1, (char)lead);
  } else if (lead == '"') {
    *quoted = true;
    for (;;) {
      lead = stream->GetUtf8Char(seq, &count);
      // Blanks and markup characters are ordinary text in here; if the closing quote is missing,
      // the rest of the input becomes the value.
      if (lead < 0 || lead == '"') break;
      AppendBytes(&token, seq, count);
    }
  } else {
    AppendBytes(&token, seq, count);
    for (;;) {
      lead = stream->GetUtf8Char(seq, &count);
      if (lead < 0 || IsBlank(lead)) break;
      if (lead == '<' || lead == '>' || lead == '=') {
        // The size test keeps a lone "/" as a token. Without it the word would become empty, and
        // the callers would take that for the end of input.
        if (lead == '>' && token.size() > 1 && token.back() == '/') {
          // "word/>" reads as the word, then "/", then ">".
          token.pop_back();
          stream->UngetString("/>", 2);
        } else {
          // The markup character ends the word and must come back as a token of its own on the
          // next call.
          stream->UngetString(seq, count);
        }
        break;
      }
      AppendBytes(&token, seq, count);
    }
  }
  // Decoding comes after the cut, so a character such as ">" made from an entity cannot end the
  // word.
  str result = Unescape(token.data(), (int)token.size(), entityFirst);
  *length = result.length();
  return result;
}

TXmlElement* TXmlElement::ParseTag(TXmlStream* stream, bool* closing) {
  *closing = false;
  // State 0 expects the tag's name, 1 an attribute name or "=", 2 a value. For <a x="1"> the
  // tokens are a (to state 1), x (kept in pending), = (to 2), then the value, which adds the
  // attribute and returns to 1.
  int state = 0;
  TXmlElement* child = nullptr;
  bool closedAtOnce = false;
  str pending("");
  for (;;) {
    bool quoted, entityFirst;
    int length;
    str token = ReadToken(stream, &quoted, &length, &entityFirst);
    if (length == 0 && !quoted) return child;  // the input ended inside the tag
    bool plain = !quoted && !entityFirst;
    if (plain && token == str(">")) {
      if (StartsWith(pending, "/") || StartsWith(pending, "?") || closedAtOnce) {
        // The child is already in the tree at this point; returning null only keeps Parse from
        // descending into it.
        if (child) child->EndElement(token);
        return nullptr;
      }
      return child;
    }
    switch (state) {
      case 0:
        // The name after the "/" is not compared with the open element: a closing tag closes the
        // innermost one, whatever it says.
        if (plain && token.at(0) == '/') {
          *closing = true;
          EndElement(token);
        } else {
          child = CreateChild(token);
          closedAtOnce = IsMarker(token);
        }
        state = 1;
        break;
      case 1:
        if (plain && token == str("="))
          state = 2;
        else
          pending = token;
        // A word with no "=" after it is replaced by the next one, so an attribute without a value
        // is dropped.
        break;
      default:
        if (child) child->AddAttribute(pending, token, quoted);
        pending = "";
        state = 1;
        break;
    }
  }
}

bool TXmlElement::Parse(TXmlStream* stream) {
  // The open elements, innermost last: nesting depth costs no stack.
  std::vector<TXmlElement*> open{this};
  while (!open.empty()) {
    bool quoted, entityFirst;
    int length;
    str token = ReadToken(stream, &quoted, &length, &entityFirst);
    // Elements still open when the input ends are accepted as they are.
    if (length == 0 && !quoted) return true;
    TXmlElement* top = open.back();
    if (IsPlain(token, quoted, entityFirst, "<")) {
      bool closing = false;
      TXmlElement* child = top->ParseTag(stream, &closing);
      if (closing) {
        // A closing tag can take this element itself off the stack; the loop then ends and the
        // rest of the stream stays unread.
        open.pop_back();
      } else if (child) {
        // The container is open.front(): open.size() is the child's depth.
        if ((int)open.size() > kMaxDepth) {
          // A child at depth 64 is kept; one at depth 65 is taken out again.
          top->RemoveChild(child);  // the tree keeps at most kMaxDepth levels
          return false;
        }
        open.push_back(child);
      }
    } else if (length > 0) {
      top->AddText(token.c_str(), length);
    }
  }
  return true;
}

bool TXmlElement::ParseString(const char* text) {
  if (!text) return true;
  TXmlStringStream stream(text, (int)std::strlen(text));
  return Parse(&stream);
}

bool TXmlElement::LoadFile(const str& path, bool* damaged, int64_t maxBytes) {
  if (damaged) *damaged = false;
  TXmlFileStream stream(path, maxBytes);
  if (!stream.IsOpen()) return false;
  // The return value tells only whether the file was opened, so a caller that cannot use a cut-off
  // tree must look at damaged.
  if (!Parse(&stream)) {
    LogMessage("XML file %s is damaged: nested deeper than %d levels", path.c_str(), kMaxDepth);
    if (damaged) *damaged = true;
  }
  return true;
}

// ---- the writer ----

str TXmlElement::ToString() const {
  str out;
  out.Reserve(256);
  Write(&out, 0, 0);
  return out;
}

int TXmlElement::Write(str* out, int pos, int indent) const {
  struct Frame {
    const TXmlElement* element;
    size_t next;  // the next child to write
    int indent;
    int depth;
  };
  bool open = false;
  pos = WriteStart(out, pos, indent, &open);
  if (!open) return pos;
  std::vector<Frame> frames{{this, 0, indent, 0}};
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next < f.element->mChildren.size()) {
      // The index advances before the child is written, so this frame goes on with the next
      // sibling once the child's frame is popped.
      const TXmlElement* c = f.element->mChildren[f.next++];
      // Starting from indent 0, level 64 stands at 256 blanks, and deeper levels stay there.
      int childIndent = f.depth < kMaxDepth ? f.indent + 4 : f.indent;
      int childDepth = f.depth + 1;  // f is not used after the push below
      pos = c->WriteStart(out, pos, childIndent, &open);
      if (open) frames.push_back({c, 0, childIndent, childDepth});
    } else {
      pos = f.element->WriteEnd(out, pos, f.indent);
      frames.pop_back();
    }
  }
  return pos;
}

int TXmlElement::WriteStart(str* out, int pos, int indent, bool* open) const {
  *open = false;
  pos = PutBlanks(out, pos, indent);
  pos = Put(out, pos, "<", 1);
  pos = Put(out, pos, mName);
  for (const TXmlAttribute* a : mAttributes) {
    pos = Put(out, pos, "\n", 1);
    pos = PutBlanks(out, pos, indent + 4);
    pos = Put(out, pos, Escape(a->mName));
    pos = Put(out, pos, "=", 1);
    if (a->mQuoted) pos = Put(out, pos, "\"", 1);
    pos = Put(out, pos, Escape(a->mValue));
    if (a->mQuoted) pos = Put(out, pos, "\"", 1);
  }
  if (IsMarker(mName)) {
    // The reader closes a declaration, document type or comment at its ">":
    // a closing tag would close the element around it and drop the rest.
    const char* end = mName == str("?xml") ? "?>\n" : mName == str("!DOCTYPE") ? ">\n" : " -->\n";
    return Put(out, pos, end, (int)std::strlen(end));
  }
  pos = Put(out, pos, ">\n", 2);
  // Text is held in one piece, so words that stood between child tags are all written ahead of the
  // children. The added line breaks and blanks are skipped again on reading.
  if (!mText.empty()) {
    pos = PutBlanks(out, pos, indent);
    pos = Put(out, pos, Escape(mText));
    pos = Put(out, pos, "\n", 1);
  }
  *open = true;
  return pos;
}

int TXmlElement::WriteEnd(str* out, int pos, int indent) const {
  pos = PutBlanks(out, pos, indent);
  pos = Put(out, pos, "</", 2);
  pos = Put(out, pos, Escape(mName));
  pos = Put(out, pos, ">\n", 2);
  return pos;
}
