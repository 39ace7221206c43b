// The engine's asynchronous HTTP client: a GET or a form POST runs on a
// transfer thread of its own while the main thread polls for its status
// and, once done, takes the received text (or finds the answer in a file).
// A dropped request's transfer ends by itself on its thread; the program waits
// for the transfers still running when it exits, at most 5 s.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "engine/base/str.h"

class THttpTransfer;
class TXmlStream;

// Reads an answer while it arrives, on the transfer thread: a large or slow
// answer then costs the main loop nothing, and what is kept of it is
// bounded by the reader, not by the answer.
class THttpAnswerReader {
 public:
  virtual ~THttpAnswerReader() = default;
  // The answer's bytes as they arrive; what is left unread is received and
  // dropped. Runs on the transfer thread; the owner looks at the reader
  // only once the status is done.
  virtual void Read(TXmlStream* answer) = 0;
};
using THttpReaderMaker = std::function<std::shared_ptr<THttpAnswerReader>()>;

// Escapes the characters that have a meaning in a URL or a form body.
str EscapeURLValue(const str& text);

class THttpRequest {
 public:
  enum { kRunning = 0, kDone = 1, kFailed = 2, kFileNotOpened = 3 };
  enum { kNoCacheWrite = 1 };  // start flags; 2 is accepted and changes nothing

  THttpRequest();
  virtual ~THttpRequest();
  THttpRequest(const THttpRequest&) = delete;
  THttpRequest& operator=(const THttpRequest&) = delete;

  // outFile null: the answer goes to memory. Abandons a running transfer.
  void SetURL(const str& url, bool post, const char* outFile);
  void AddParam(const str& name, const str& value);
  void AddIntParam(const str& name, int value);
  void Start(int flags);
  int GetStatus() const;
  // The received text once the status is kDone and the answer went to
  // memory; null otherwise. Valid until the request is set up again,
  // restarted or destroyed.
  const char* GetData() const;

  // Each later start reads its answer with a new reader of make (an empty
  // make: none). With a reader, GetData holds only the first keepBytes of
  // the answer.
  static constexpr size_t kKeptText = 65536;
  void SetAnswerReader(THttpReaderMaker make, size_t keepBytes = kKeptText);
  // The reader of the finished transfer once the status is kDone; null
  // otherwise, and when the request has none.
  THttpAnswerReader* GetReader() const;

 private:
  void Abandon();

  str mURL;
  str mOutFile;
  str mBody;
  bool mFirstParam;
  bool mPost;
  THttpReaderMaker mMakeReader;
  size_t mKeepBytes = kKeptText;
  // Shared with the transfer thread, which lets go of it when it ends.
  std::shared_ptr<THttpTransfer> mTransfer;
};
