// A high-score service on 127.0.0.1 for the tests: the category list, the
// score lists and submissions with their enciphered score records. Like the
// service it stands for, it reads GET requests with their parameters in the
// query and refuses anything else. Every request is kept for the tests to
// look at.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/cipher.h"
#include "tools/skvlobbyd/http_server.h"
#include "engine/base/xml.h"

namespace hiscoretest {

using TParams = std::vector<std::pair<std::string, std::string>>;

// Undoes query encoding: "a+b%26c" becomes "a b&c". A '%' without two characters after it is
// copied as it stands.
inline std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Pairs are split before they are decoded, so an escaped '&' or '=' stays inside its value. Only
// the first '=' divides a pair: "k=a=b" gives k the value "a=b", and a bare "k" gets an empty
// value.
inline TParams ParseForm(const std::string& text) {
  TParams out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('&', pos);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(pos, end - pos);
    size_t eq = pair.find('=');
    out.emplace_back(Decode(pair.substr(0, eq)), eq == std::string::npos ? "" : Decode(pair.substr(eq + 1)));
    pos = end + 1;
  }
  return out;
}

// The first of several equal names wins. A missing parameter and an empty one both give "", so
// HasParam is needed to tell them apart.
inline std::string Param(const TParams& p, const std::string& name) {
  for (const auto& [n, v] : p)
    if (n == name) return v;
  return "";
}

inline bool HasParam(const TParams& p, const std::string& name) {
  for (const auto& pair : p)
    if (pair.first == name) return true;
  return false;
}

// Works one character at a time, so the '&' of an entity it has just written is not escaped again.
// Quotes are covered because results go into double-quoted attributes.
inline std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// One request as Handle received it. record is filled only by a submission and stays empty for
// other actions.
struct TSeen {
  std::string method, target, body;
  TParams params;      // of the query or the form body
  std::string record;  // a submission's deciphered score record
};

// Answer builds this by position when it stores a submission, so a change to the order of the
// fields must be matched there.
struct TStoredScore {
  std::string name, guid, type, data, ver;
  int score = 0;
  bool anonymous = true;
};

// The server passes requests to Handle, which records them and answers from the stored accounts
// and scores, while the test sets up state and reads results through the public methods. mLock
// guards what both sides touch, except mEntry, which is atomic. When several overrides are set, a
// redirect comes before a raw answer, and a raw answer before a message.
class THiscoreService {
 public:
  explicit THiscoreService(const char* keyText)
      : mServer([this](const loopback::TRequest& r, int fd, const std::atomic<bool>&) { Handle(r, fd); }) {
    mCrypt.SetKey(keyText);
  }

  // Handle looks only at the method and the query, so the path given here does not affect the
  // answer.
  std::string Url() const { return mServer.Url("/go/hiscore"); }
  void AddAccount(const std::string& name, const std::string& password) {
    std::lock_guard<std::mutex> g(mLock);
    mAccounts[name] = password;
  }
  // The score goes straight into the list; the entry score is checked only for submissions.
  void AddScore(const TStoredScore& s) {
    std::lock_guard<std::mutex> g(mLock);
    mScores.push_back(s);
  }
  // Scores below this do not enter the list.
  void SetEntryScore(int score) { mEntry = score; }
  // Every answer becomes this message (empty: answer normally).
  void SetMessage(const std::string& m) {
    std::lock_guard<std::mutex> g(mLock);
    mMessage = m;
  }
  // Every answer becomes this status and body (0: answer normally).
  void SetRaw(int status, const std::string& body) {
    std::lock_guard<std::mutex> g(mLock);
    mRawStatus = status;
    mRawBody = body;
  }
  // Every request whose query does not hold "moved=1" becomes a redirect of
  // this status to the URL (0: none); withQuery: the request's query goes
  // along, after the URL's own.
  void SetRedirect(int status, const std::string& location, bool withQuery = false) {
    std::lock_guard<std::mutex> g(mLock);
    mRedirectStatus = status;
    mRedirect = location;
    mRedirectQuery = withQuery;
  }
  // Returns a copy made under the lock, so the caller can walk it while further requests arrive.
  std::vector<TSeen> Seen() const {
    std::lock_guard<std::mutex> g(mLock);
    return mSeen;
  }
  TSeen Last() const {
    std::lock_guard<std::mutex> g(mLock);
    return mSeen.empty() ? TSeen() : mSeen.back();
  }

 private:
  void Handle(const loopback::TRequest& r, int fd) {
    TSeen seen{r.method, r.target, r.body, {}, ""};
    size_t q = r.target.find('?');
    std::string query = q == std::string::npos ? "" : r.target.substr(q + 1);
    seen.params = ParseForm(query);
    // Held until the reply is sent, so a request sees one consistent set of overrides. Answer
    // relies on this lock and must not call the public methods that take it again.
    std::lock_guard<std::mutex> g(mLock);
    // A form body is no part of the protocol: it is not read.
    std::string answer = r.method == "GET" ? Answer(&seen)
                                           : "<hiscore><protocolError>requests are GETs</protocolError></hiscore>";
    // Recorded before any reply goes out, so a client that has its answer will find the request in
    // Seen. Answer has already run by now, so a submission can be stored even when an override
    // replaces its reply.
    mSeen.push_back(seen);
    // The mark ends the redirect: a target ending in "?moved=1" is answered normally when the
    // client follows it. With the query passed along, "action=tables" is joined to that target by
    // '&'.
    if (mRedirectStatus && Param(seen.params, "moved") != "1") {
      std::string to = mRedirect;
      if (mRedirectQuery) to += (to.find('?') == std::string::npos ? "?" : "&") + query;
      loopback::THttpServer::Reply(fd, mRedirectStatus, "", "Location: " + to + "\r\n");
      return;
    }
    if (mRawStatus) {
      loopback::THttpServer::Reply(fd, mRawStatus, mRawBody);
      return;
    }
    if (!mMessage.empty()) answer = "<hiscore><message>" + Escape(mMessage) + "</message></hiscore>";
    loopback::THttpServer::Reply(fd, 200, "<?xml version=\"1.0\"?>\n" + answer);
  }

  // Gives the XML body for one request and writes the deciphered record back through seen.
  std::string Answer(TSeen* seen) {
    const TParams& p = seen->params;
    std::string action = Param(p, "action");
    if (action == "tables")
      return "<hiscore><tables><table table=\"alltime\" name=\"All time\"/>"
             "<table table=\"week\" name=\"This &lt;b&gt;week\"/></tables></hiscore>";
    if (action == "get") {
      // Only a missing type is refused; an empty one is accepted and matches scores whose type is
      // empty.
      if (!HasParam(p, "type")) return "<hiscore><protocolError>Missing required parameter: type</protocolError></hiscore>";
      std::vector<TStoredScore> list;
      for (const TStoredScore& s : mScores)
        if (s.type == Param(p, "type")) list.push_back(s);
      // Equal scores keep the order they were stored in, yet each gets its own rank: 50, 70, 70
      // are listed as 70, 70, 50 with ranks 1, 2, 3.
      std::stable_sort(list.begin(), list.end(), [](const TStoredScore& a, const TStoredScore& b) { return a.score > b.score; });
      std::string out = "<hiscore><scores>";
      bool marked = false;
      for (size_t i = 0; i < list.size(); ++i) {
        const TStoredScore& s = list[i];
        // Only the first row with the asking user's name, which is that user's best score, is
        // marked as the account's.
        bool own = !marked && HasParam(p, "username") && s.name == Param(p, "username");
        marked = marked || own;
        out += "<score name=\"" + Escape(s.name) + "\" data=\"" + Escape(s.data) + "\" ver=\"" + Escape(s.ver) +
               "\" guid=\"" + s.guid + "\" anonymous=\"" + (s.anonymous ? "true" : "false") + "\" score=\"" +
               std::to_string(s.score) + "\" rank=\"" + std::to_string(i + 1) + "\"" +
               (own ? " account=\"true\"" : "") + "/>";
      }
      return out + "</scores></hiscore>";
    }
    if (action == "submit") {
      // Kept before it is parsed, so a test can look at a record that turned out to be unreadable.
      seen->record = mCrypt.DecipherFromText(str(Param(p, "score").c_str())).c_str();
      TXmlElement doc;
      TXmlElement* score = doc.ParseString(seen->record.c_str()) ? doc.FindChild(str("score")) : nullptr;
      if (!score) return "<hiscore><protocolError>unreadable score</protocolError></hiscore>";
      std::string name = score->GetAttribute(str("name")).c_str();
      // An empty or absent password makes the submission anonymous, and its name is not checked
      // against the accounts. With a password, an unknown name and a wrong password get the same
      // message.
      bool withPassword = !score->GetAttribute(str("password")).empty();
      if (withPassword) {
        auto it = mAccounts.find(name);
        if (it == mAccounts.end() || it->second != score->GetAttribute(str("password")).c_str())
          return "<hiscore><message>hiscore.error.invalidUsernameOrPassword</message></hiscore>";
      }
      TStoredScore s{name, score->GetAttribute(str("guid")).c_str(), score->GetAttribute(str("type")).c_str(),
                     score->GetAttribute(str("data")).c_str(), score->GetAttribute(str("ver")).c_str(),
                     score->GetAttribute(str("score")).atoi(), !withPassword};
      // A score equal to the limit enters: with 100 set, 99 gets the bare element and is not
      // stored, while 100 is.
      if (s.score < mEntry) return "<hiscore/>";
      mScores.push_back(s);
      return "<hiscore><score/></hiscore>";
    }
    return "<hiscore><protocolError>unknown action</protocolError></hiscore>";
  }

  // mutable because the const readers Seen and Last lock it too.
  mutable std::mutex mLock;
  TCrypt mCrypt;
  std::map<std::string, std::string> mAccounts;
  std::vector<TStoredScore> mScores;
  // Atomic because SetEntryScore writes it without taking mLock.
  std::atomic<int> mEntry{0};
  std::string mMessage;
  int mRawStatus = 0;
  std::string mRawBody;
  int mRedirectStatus = 0;
  std::string mRedirect;
  bool mRedirectQuery = false;
  std::vector<TSeen> mSeen;
  loopback::THttpServer mServer;  // last: it stops before the state goes
};

}  // namespace hiscoretest
