// THttpRequest over the real back end against a loopback server the test
// starts itself, and over the sim back end for what needs no network.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/inet/backend.h"
#include "host/inet/inet.h"
#include "host/inet/sim/sim.h"
#include "engine/net/httprequest.h"
#include "engine/base/log.h"
#include "support/hostile_files.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tools/skvlobbyd/http_server.h"

namespace {
using loopback::THttpServer;

// Waits (bounded) until the transfer has ended.
int Finish(const THttpRequest& r) {
  for (int i = 0; i < 2000 && r.GetStatus() == THttpRequest::kRunning; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return r.GetStatus();
}

// Waits for the client to go, at most three seconds.
void Linger(int fd, const std::atomic<bool>& stop) {
  for (int i = 0; i < 150 && !stop; ++i) {
    pollfd p{fd, POLLIN, 0};
    char c;
    if (::poll(&p, 1, 20) > 0 && ::recv(fd, &c, 1, 0) <= 0) return;
  }
}

void Route(const loopback::TRequest& r, int fd, const std::atomic<bool>& stop) {
  std::string path = r.target.substr(0, r.target.find('?'));
  if (path == "/hello") return THttpServer::Reply(fd, 200, "Hello");
  if (path == "/echo") {
    auto type = r.headers.find("content-type");
    std::string t = type == r.headers.end() ? "" : type->second;
    return THttpServer::Reply(fd, 200, r.method + " " + r.target + "\n" + t + "\n" + r.body);
  }
  if (path == "/empty") return THttpServer::Reply(fd, 200, "");
  if (path == "/redirect") return THttpServer::Reply(fd, 302, "", "Location: /hello\r\n");
  if (path == "/redirect-ftp") return THttpServer::Reply(fd, 302, "", "Location: ftp://127.0.0.1/x\r\n");
  if (path == "/missing") return THttpServer::Reply(fd, 404, "not here");
  if (path == "/error") return THttpServer::Reply(fd, 500, "boom");
  if (path == "/big") return THttpServer::Reply(fd, 200, std::string(200 * 1024, 'b'));
  if (path == "/slow") {
    THttpServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
    return Linger(fd, stop);
  }
  if (path == "/short") return THttpServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
  if (path == "/silent") return;  // closes without a word
  THttpServer::Reply(fd, 404, "");
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::inet::InstallBackend(host::inet::MakeCurlBackend());
    host::inet::TLimits limits;
    limits.connectMs = 2000;
    limits.totalMs = 3000;
    limits.maxBytes = 64 * 1024;
    host::inet::SetLimits(limits);
  }
  void TearDown() override {
    host::inet::InstallBackend(nullptr);
    host::inet::SetLimits(host::inet::TLimits());
  }
  std::string Log() const { return folder.Log(); }

  hostile::TLogFolder folder{"skv_http"};
  const std::string& dir = folder.Path();
  THttpServer server{&Route};
};
}  // namespace

TEST(HttpEscape, ReservedCharactersOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"x y", "x%20y"},
      {"1&2", "1%262"},
      {" \"#$%&+,/:;<=>?@[\\]^`{|}", "%20%22%23%24%25%26%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {"az09~-_.!*'()", "az09~-_.!*'()"},
      {"\xE9\x80", "\xE9\x80"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(EscapeURLValue(c.in).c_str(), c.out) << c.in;
}

TEST_F(HttpTest, GetAndFormPostCarryTheirParameters) {
  struct Case {
    bool post;
    const char* answer;
  } cases[] = {
      {false, "GET /echo?a=x%20y&b=1%262&n=-7\n\n"},
      {true, "POST /echo\napplication/x-www-form-urlencoded\na=x%20y&b=1%262&n=-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.post ? "POST" : "GET");
    THttpRequest r;
    EXPECT_EQ(r.GetStatus(), THttpRequest::kFailed);  // nothing started
    r.SetURL(server.Url("/echo").c_str(), c.post, nullptr);
    r.AddParam("a", "x y");
    r.AddParam("b", "1&2");
    r.AddIntParam("n", -7);
    r.Start(THttpRequest::kNoCacheWrite);
    ASSERT_EQ(Finish(r), THttpRequest::kDone);
    ASSERT_NE(r.GetData(), nullptr);
    EXPECT_STREQ(r.GetData(), c.answer);
    EXPECT_EQ(server.Last().headers["user-agent"], "tnlib");
  }
}

TEST_F(HttpTest, AnswersAndFailures) {
  struct Case {
    const char* path;
    int status;
    const char* data;    // the text when done
    const char* logged;  // a failure's log line
  } cases[] = {
      {"/hello", THttpRequest::kDone, "Hello", ""},
      {"/empty", THttpRequest::kDone, "", ""},
      {"/redirect", THttpRequest::kDone, "Hello", ""},
      {"/redirect-ftp", THttpRequest::kFailed, nullptr, "Error creating connection (InternetOpenUrl) 12006"},
      {"/missing", THttpRequest::kFailed, nullptr, "HTTP request answered with status 404"},
      {"/error", THttpRequest::kFailed, nullptr, "HTTP request answered with status 500"},
      {"/big", THttpRequest::kFailed, nullptr, "HTTP answer not received: 12004"},
      {"/short", THttpRequest::kFailed, nullptr, "Error creating connection (InternetOpenUrl) 12031"},
      {"/silent", THttpRequest::kFailed, nullptr, "Error creating connection (InternetOpenUrl) 12031"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    THttpRequest r;
    r.SetURL(server.Url(c.path).c_str(), false, nullptr);
    r.Start(0);
    EXPECT_EQ(Finish(r), c.status);
    if (c.data) {
      ASSERT_NE(r.GetData(), nullptr);
      EXPECT_STREQ(r.GetData(), c.data);
    } else {
      EXPECT_EQ(r.GetData(), nullptr);
    }
    if (*c.logged) {
      EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
  }
}

TEST_F(HttpTest, ASlowServerRunsIntoTheTimeOut) {
  host::inet::TLimits limits = host::inet::Limits();
  limits.totalMs = 300;
  host::inet::SetLimits(limits);
  THttpRequest r;
  r.SetURL(server.Url("/slow").c_str(), false, nullptr);
  r.Start(0);
  EXPECT_EQ(r.GetStatus(), THttpRequest::kRunning);
  EXPECT_EQ(Finish(r), THttpRequest::kFailed);
  EXPECT_NE(Log().find("Error creating connection (InternetOpenUrl) 12002"), std::string::npos);
}

TEST_F(HttpTest, AnswersToFiles) {
  std::string file = dir + "/answer.txt";
  THttpRequest r;
  r.SetURL(server.Url("/hello").c_str(), false, file.c_str());
  r.Start(0);
  EXPECT_EQ(Finish(r), THttpRequest::kDone);
  EXPECT_EQ(r.GetData(), nullptr);  // the answer is in the file
  EXPECT_EQ(hostile::Read(file), "Hello");

  // A failure leaves no file that could pass for the answer.
  std::string cut = dir + "/cut.txt";
  r.SetURL(server.Url("/big").c_str(), false, cut.c_str());
  r.Start(0);
  EXPECT_EQ(Finish(r), THttpRequest::kFailed);
  EXPECT_NE(access(cut.c_str(), F_OK), 0);

  r.SetURL(server.Url("/hello").c_str(), false, (dir + "/no/such/folder/x").c_str());
  r.Start(0);
  EXPECT_EQ(Finish(r), THttpRequest::kFileNotOpened);
}

// A link planted at the answer file's name is replaced by the answer; the
// file it points at is never written.
TEST_F(HttpTest, AnAnswerFileIsNeverWrittenThroughALink) {
  std::string victim = dir + "/victim.txt", file = dir + "/tmpicon-1.png";
  hostile::Write(victim, "the player's own file");
  ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
  THttpRequest r;
  r.SetURL(server.Url("/hello").c_str(), false, file.c_str());
  r.Start(0);
  EXPECT_EQ(Finish(r), THttpRequest::kDone);
  EXPECT_EQ(hostile::Read(victim), "the player's own file");
  struct stat st;
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(hostile::Read(file), "Hello");
}

TEST_F(HttpTest, AbandonedTransfersEndOnTheirOwn) {
  {
    THttpRequest r;
    r.SetURL(server.Url("/slow").c_str(), false, nullptr);
    r.Start(0);
    r.SetURL(server.Url("/hello").c_str(), false, nullptr);  // abandons the slow one
    EXPECT_EQ(r.GetStatus(), THttpRequest::kFailed);
    r.Start(0);
    r.Start(0);  // abandons the first of the two
    EXPECT_EQ(Finish(r), THttpRequest::kDone);
    EXPECT_STREQ(r.GetData(), "Hello");
    r.SetURL(server.Url("/slow").c_str(), false, nullptr);
    r.Start(0);
  }  // destroyed while running
}

TEST(HttpSim, SecureRequestsAndRefusedUrls) {
  auto owned = std::make_unique<host::inet::TSimBackend>();
  host::inet::TSimBackend* sim = owned.get();
  host::inet::InstallBackend(std::move(owned));
  sim->Answer("https://scores.example/list?c=1", 200, "list");
  sim->Answer("https://scores.example:8443/post", 200, "taken");

  struct Case {
    const char* url;
    bool post;
    int status;
    const char* journal;  // the URL the back end was asked for; empty: none
  } cases[] = {
      {"https://scores.example/list?c=1", false, THttpRequest::kDone, "https://scores.example/list?c=1"},
      {"https://scores.example:8443/post", true, THttpRequest::kDone, "https://scores.example:8443/post"},
      {"ftp://scores.example/list", false, THttpRequest::kFailed, ""},
      {"http://name:secret@scores.example/list", false, THttpRequest::kFailed, ""},
      {"https://scores.example/other", false, THttpRequest::kFailed, "https://scores.example/other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    size_t before = sim->Journal().size();
    THttpRequest r;
    r.SetURL(c.url, c.post, nullptr);
    r.Start(3);
    EXPECT_EQ(Finish(r), c.status);
    auto journal = sim->Journal();
    ASSERT_EQ(journal.size(), before + (*c.journal ? 1 : 0));
    if (*c.journal) {
      EXPECT_EQ(journal.back().url, c.journal);
      EXPECT_EQ(journal.back().method, c.post ? "POST" : "GET");
    }
  }
  // A certificate that does not check out fails, whatever the flags.
  sim->Fail(host::inet::TSimFault::kBadCertificate);
  THttpRequest r;
  r.SetURL("https://scores.example/list?c=1", false, nullptr);
  r.Start(3);
  EXPECT_EQ(Finish(r), THttpRequest::kFailed);
  host::inet::InstallBackend(nullptr);
}

// A back end that answers after a while, as a slow server does.
class TLateBackend : public host::inet::TBackend {
 public:
  const char* Name() const override { return "late"; }
  host::inet::TAnswer Perform(const host::inet::TRequest&, const host::inet::TLimits&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    host::inet::TAnswer answer;
    answer.status = 200;
    answer.body = "late";
    return answer;
  }
};

// The program leaves main while a transfer runs: it waits for the transfer,
// which would otherwise go on using the back end and the log while exit
// destroys them (a crash after the last test, seen under load).
TEST(HttpExit, TheProgramWaitsForATransferStillRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process runs the test anew: the name must not depend on it.
  std::string file = ::testing::TempDir() + "skv_http_exit_answer.txt";
  std::remove(file.c_str());
  EXPECT_EXIT(
      {
        host::inet::InstallBackend(std::make_unique<TLateBackend>());
        // Kept to the end, so that the transfer is not dropped.
        static THttpRequest request;
        request.SetURL("http://late.example/answer", false, file.c_str());
        request.Start(0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(hostile::Read(file), "late") << "the transfer did not end before the program did";
  std::remove(file.c_str());
}

TEST(HttpRedirect, OnlyWhereNothingSecretGoesAstray) {
  auto request = [](const char* method, const char* url, const char* body = "", const char* header = nullptr) {
    host::inet::TRequest r;
    r.method = method;
    r.url = url;
    r.body = body;
    if (header) r.headers.push_back(header);
    return r;
  };
  struct Case {
    const char* name;
    host::inet::TRequest request;
    const char* to;
    bool allowed;
  } cases[] = {
      {"get to another host", request("GET", "http://a.example/x"), "http://b.example/y", true},
      {"get to another port", request("GET", "http://a.example/x"), "http://a.example:8080/y", true},
      {"get up to https", request("GET", "http://a.example/x"), "https://a.example/x", true},
      {"get down to http", request("GET", "https://a.example/x"), "http://a.example/x", false},
      {"post down to http", request("POST", "https://a.example/x", "p=1"), "http://a.example/x", false},
      {"get out of the web", request("GET", "http://a.example/x"), "ftp://a.example/x", false},
      {"post on its own server", request("POST", "http://a.example/x", "p=1"), "http://A.example:80/moved", true},
      {"post on its own https server", request("POST", "https://a.example/x", "p=1"), "https://a.example:443/y",
       true},
      {"post to another port", request("POST", "http://a.example/x", "p=1"), "http://a.example:81/x", false},
      {"post to another host", request("POST", "http://a.example/x", "p=1"), "http://b.example/x", false},
      {"post up to https", request("POST", "http://a.example/x", "p=1"), "https://a.example/x", false},
      {"empty post to another host", request("POST", "http://a.example/x"), "http://b.example/x", false},
      {"cookie to another host", request("GET", "http://a.example/x", "", "Cookie: s=1"), "http://b.example/", false},
      {"authorization to another host", request("GET", "http://a.example/x", "", "authorization: Basic eA=="),
       "http://b.example/", false},
      {"name and password in the target", request("GET", "http://a.example/x"), "http://u:p@b.example/", false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(host::inet::RedirectAllowed(c.request, c.to, &why), c.allowed) << c.name;
    EXPECT_EQ(why.empty(), c.allowed) << c.name;
  }

  // 303, and 301 or 302 after a POST, ask again with GET and no body; 307
  // and 308 repeat the request as it was.
  host::inet::TRequest post = request("POST", "http://a.example/x", "p=1", "Content-Type: text/plain");
  for (long status : {301L, 302L, 303L, 307L, 308L}) {
    host::inet::TRequest next = host::inet::RedirectedRequest(post, status, "http://a.example/y");
    bool again = status == 307 || status == 308;
    EXPECT_EQ(next.url, "http://a.example/y");
    EXPECT_EQ(next.method, again ? "POST" : "GET") << status;
    EXPECT_EQ(next.body, again ? "p=1" : "") << status;
    EXPECT_EQ(next.headers.size(), again ? 1u : 0u) << status;
  }
}

// A form sent to a server that redirects it elsewhere never reaches the
// other server; on its own server it is followed.
TEST_F(HttpTest, AFormIsNeverRedirectedToAnotherServer) {
  THttpServer away([](const loopback::TRequest&, int fd, const std::atomic<bool>&) {
    THttpServer::Reply(fd, 200, "taken");
  });
  std::string awayUrl = away.Url("/steal");
  THttpServer home([&](const loopback::TRequest& r, int fd, const std::atomic<bool>&) {
    std::string path = r.target.substr(0, r.target.find('?'));
    if (path == "/away-307") return THttpServer::Reply(fd, 307, "", "Location: " + awayUrl + "\r\n");
    if (path == "/away-308") return THttpServer::Reply(fd, 308, "", "Location: " + awayUrl + "\r\n");
    if (path == "/away-302") return THttpServer::Reply(fd, 302, "", "Location: " + awayUrl + "\r\n");
    if (path == "/away-303") return THttpServer::Reply(fd, 303, "", "Location: " + awayUrl + "\r\n");
    if (path == "/home-307") return THttpServer::Reply(fd, 307, "", "Location: /echo\r\n");
    if (path == "/loop") return THttpServer::Reply(fd, 302, "", "Location: /loop\r\n");
    if (path == "/echo") return THttpServer::Reply(fd, 200, r.method + " " + r.body);
    THttpServer::Reply(fd, 404, "");
  });

  struct Case {
    const char* path;
    bool post;
    int status;
    const char* data;  // when done
    int awayCount;     // requests the other server saw
  } cases[] = {
      {"/away-307", true, THttpRequest::kFailed, nullptr, 0},
      {"/away-308", true, THttpRequest::kFailed, nullptr, 0},
      {"/away-302", true, THttpRequest::kFailed, nullptr, 0},
      {"/away-303", true, THttpRequest::kFailed, nullptr, 0},
      {"/home-307", true, THttpRequest::kDone, "POST name=Ada&password=secret", 0},
      {"/away-302", false, THttpRequest::kDone, "taken", 1},
      {"/loop", false, THttpRequest::kFailed, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.post ? " POST" : " GET"));
    unsigned before = GetLogWritePosition();
    THttpRequest r;
    r.SetURL(home.Url(c.path).c_str(), c.post, nullptr);
    r.AddParam("name", "Ada");
    r.AddParam("password", "secret");
    r.Start(0);
    EXPECT_EQ(Finish(r), c.status);
    if (c.data) {
      ASSERT_NE(r.GetData(), nullptr);
      EXPECT_STREQ(r.GetData(), c.data);
    }
    EXPECT_EQ(away.Count(), c.awayCount);
    std::string log = hostile::LogSince(before);
    EXPECT_EQ(log.find("HTTP redirect not followed") != std::string::npos, c.status == THttpRequest::kFailed)
        << log;
  }
}
