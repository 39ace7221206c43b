// The high-score client against a high-score service on the loopback: the
// category list, the score lists, submissions with their enciphered score
// record, the stored accounts, and the service's failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/base/cipher.h"
#include "support/hiscore_service.h"
#include "support/secret_session.h"
#include "engine/net/hiscoreclient.h"
#include "host/inet/backend.h"
#include "support/hostile_files.h"
#include "loopturns.h"

namespace {

using hiscoretest::Param;
using hiscoretest::HasParam;

class HiscoreServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    mOldDir = getcwd(buf, sizeof buf) ? buf : "/";
    // The settings files are read from the working folder.
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    hostile::Write(folder.Path("hiscoreserver.txt"), service.Url() + "\r\nsecond line\n");
    // Real transfers to the loopback service.
    host::inet::InstallBackend(host::inet::MakeCurlBackend());
  }
  void TearDown() override {
    host::inet::InstallBackend(nullptr);
    (void)!chdir(mOldDir.c_str());
  }

  std::unique_ptr<THiscoreClient> Client(const char* player = "Ada") {
    auto c = std::make_unique<THiscoreClient>("vornet", GetCipherKeyText(), "1.0.3", true,
                                              str(folder.Path().c_str()));
    c->SetString(THiscoreClient::kPlayer, player);
    c->SetString(THiscoreClient::kGameType, "vornet_single_total");
    return c;
  }
  // Polls as the windows do until the request has ended.
  static int Wait(THiscoreClient* c, str* message = nullptr, bool* entered = nullptr) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int r = THiscoreClient::kResultRunning;
    while ((r = c->GetResult(message, entered)) == THiscoreClient::kResultRunning &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return r;
  }
  static std::string Names(const THiscoreClient& c) {
    std::string out;
    for (int i = 0; i < c.GetLocalCount(false); ++i) {
      int rank = 0, score = 0;
      str name;
      bool anonymous = true;
      c.GetRow(false, i, &rank, &name, &anonymous, &score, nullptr);
      out += std::to_string(rank) + ":" + name.c_str() + ":" + std::to_string(score) + (anonymous ? "" : "*") + " ";
    }
    return out;
  }

  hiscoretest::TSecretSession secrets{hiscoretest::TSecretSession::Kind::kNone};
  hostile::TLogFolder folder{"skv_hiscore_service"};
  hiscoretest::THiscoreService service{GetCipherKeyText()};
  std::string mOldDir;
};

TEST_F(HiscoreServiceTest, TheServiceUrlIsTheFirstLineOfItsFileWithoutTheLineBreak) {
  auto c = Client();
  EXPECT_EQ(std::string(c->GetServiceURL().c_str()), service.Url());
  ::unlink(folder.Path("hiscoreserver.txt").c_str());
  EXPECT_EQ(std::string(Client()->GetServiceURL().c_str()), std::string(THiscoreClient::DefaultServiceURL().c_str()));
  EXPECT_EQ(std::string(THiscoreClient::DefaultServiceURL().c_str()).substr(0, 8), "https://");
}

TEST_F(HiscoreServiceTest, CategoriesThenScoresOfACategory) {
  auto c = Client();
  c->RequestCategories();
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  hiscoretest::TSeen seen = service.Last();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/go/hiscore?lang=en&ver=1.0&action=tables&game=vornet");
  ASSERT_EQ(c->GetCategoryCount(), 2);
  str name;
  EXPECT_TRUE(c->GetCategoryName(1, &name));
  EXPECT_STREQ(name.c_str(), "This <b>week");
  EXPECT_FALSE(c->GetCategoryName(2, &name));

  service.AddScore({"Bob", "b1", "vornet_single_total", "", "1.0.3", 300, false});
  service.AddScore({"Cy", "c1", "vornet_single_total", "", "1.0.3", 500, true});
  service.AddScore({"Dee", "d1", "vornet_multi_total", "", "1.0.3", 900, true});
  c->RequestScores(1);
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  seen = service.Last();
  EXPECT_EQ(seen.target,
            "/go/hiscore?lang=en&ver=1.0&action=get&game=vornet&type=vornet_single_total&table=week&numScores=500");
  EXPECT_EQ(Names(*c), "1:Cy:500 2:Bob:300* ");
  // Not one of the player's rows.
  EXPECT_FALSE(c->GetEligibleScore(1, nullptr, nullptr, nullptr));
  // An index outside the categories sends no table.
  c->RequestScores(7);
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  EXPECT_FALSE(HasParam(service.Last().params, "table"));
}

TEST_F(HiscoreServiceTest, ASubmissionWithAnAccountIsAnEncipheredGetAndRemembered) {
  hiscoretest::TSecretSession keyring(hiscoretest::TSecretSession::Kind::kKeyring);
  ASSERT_TRUE(keyring.Running());
  // Long, with characters that mean something in a form or in XML.
  std::string password = "pa ss&word=<\"'>%" + std::string(300, 'x');
  service.AddAccount("ada_online", password);
  auto c = Client();
  c->AddScore(120, "lots=3", "<extra k=\"1\"/>");
  c->AddScore(700, "lots=9", nullptr);
  ASSERT_TRUE(c->SubmitScore("ada_online", str(password.c_str()), true));
  bool entered = false;
  str message;
  ASSERT_EQ(Wait(c.get(), &message, &entered), THiscoreClient::kResultGood) << message.c_str();
  EXPECT_TRUE(entered);

  hiscoretest::TSeen seen = service.Last();
  // A GET, its parameters in the query in the service's order; the record
  // in it is enciphered.
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.body, "");
  ASSERT_EQ(seen.params.size(), 5u);
  EXPECT_EQ(seen.params[0], (std::pair<std::string, std::string>("lang", "en")));
  EXPECT_EQ(seen.params[1], (std::pair<std::string, std::string>("ver", "1.0")));
  EXPECT_EQ(seen.params[2], (std::pair<std::string, std::string>("game", "vornet")));
  EXPECT_EQ(seen.params[3], (std::pair<std::string, std::string>("action", "submit")));
  EXPECT_EQ(seen.params[4].first, "score");
  EXPECT_EQ(seen.target.find("word"), std::string::npos);
  EXPECT_EQ(seen.params[4].second.find("word"), std::string::npos);
  // The record: the best unsubmitted row, its attributes in their order.
  TXmlElement doc;
  ASSERT_TRUE(doc.ParseString(seen.record.c_str())) << seen.record;
  EXPECT_EQ(seen.record.rfind("<?xml version=\"1.0\"?>\n", 0), 0u);
  TXmlElement* score = doc.FindChild(str("score"));
  ASSERT_NE(score, nullptr);
  std::vector<std::string> names;
  str n, v;
  score->ResetAttributes();
  while (score->NextAttribute(&n, &v)) names.push_back(n.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"guid", "name", "password", "type", "game", "score", "data", "ver"}));
  EXPECT_EQ(std::string(score->GetAttribute(str("password")).c_str()), password);
  EXPECT_STREQ(score->GetAttribute(str("score")).c_str(), "700");
  EXPECT_STREQ(score->GetAttribute(str("ver")).c_str(), "1.0.3");
  EXPECT_EQ(score->GetAttribute(str("guid")).length(), 32);

  // Every row of the player in that table counts as submitted now.
  EXPECT_FALSE(c->GetEligibleScore(0, nullptr, nullptr, nullptr));
  // The account is remembered, whole, across a restart; the password is in
  // neither the log nor the file in the clear.
  c.reset();
  auto again = Client();
  str account, stored;
  ASSERT_TRUE(again->GetStoredAccount(&account, &stored));
  EXPECT_STREQ(account.c_str(), "ada_online");
  EXPECT_EQ(std::string(stored.c_str()), password);
  EXPECT_EQ(folder.Log().find("pa ss&word"), std::string::npos);
  // Nor does the log show the URL that carried it.
  EXPECT_EQ(folder.Log().find(seen.params[4].second.substr(0, 24)), std::string::npos);
  EXPECT_EQ(folder.Log().find("action=submit"), std::string::npos);
  EXPECT_EQ(hostile::Read(folder.Path("hiscore.dat")).find("word"), std::string::npos);
}

// A service that sends the submission on to another server: the record
// with the password goes only where the service's own answer puts it, never
// along by itself; the score stays unsubmitted. Moved on its own server with
// the query, it is taken.
TEST_F(HiscoreServiceTest, ARedirectedSubmissionTakesItsRecordOnlyWhereTheServiceSends) {
  service.AddAccount("ada_online", "secret");
  hiscoretest::THiscoreService other{GetCipherKeyText()};
  other.AddAccount("ada_online", "secret");
  auto c = Client();
  c->AddScore(700, "lots=9", nullptr);
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    service.SetRedirect(status, other.Url());
    ASSERT_TRUE(c->SubmitScore("ada_online", "secret", false));
    str message;
    EXPECT_EQ(Wait(c.get(), &message), THiscoreClient::kResultFailed);
    EXPECT_STREQ(message.c_str(), "Unable to connect to server. Please try again later.");
    ASSERT_FALSE(other.Seen().empty());
    for (const hiscoretest::TSeen& seen : other.Seen()) EXPECT_FALSE(HasParam(seen.params, "score"));
    EXPECT_TRUE(c->GetEligibleScore(0, nullptr, nullptr, nullptr));
  }
  size_t elsewhere = other.Seen().size();
  service.SetRedirect(307, service.Url() + "?moved=1", true);
  ASSERT_TRUE(c->SubmitScore("ada_online", "secret", false));
  EXPECT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  EXPECT_EQ(service.Last().target.rfind("/go/hiscore?moved=1&lang=en&", 0), 0u) << service.Last().target;
  EXPECT_EQ(service.Last().method, "GET");
  EXPECT_FALSE(c->GetEligibleScore(0, nullptr, nullptr, nullptr));
  EXPECT_EQ(other.Seen().size(), elsewhere);
}

TEST_F(HiscoreServiceTest, TheServerDataGoesInsideTheRecord) {
  auto c = Client();
  c->AddScore(50, nullptr, "<moves n=\"4\"/>");
  ASSERT_TRUE(c->SubmitScore("Ada", str(""), false));
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  std::string record = service.Last().record;
  EXPECT_NE(record.find("<moves n=\"4\"/></score>"), std::string::npos) << record;
}

TEST_F(HiscoreServiceTest, OwnRowsAreFoundByTheServiceMarkerOrByGuid) {
  service.AddAccount("ada_online", "pw");
  auto c = Client();
  c->AddScore(400, nullptr, nullptr);
  ASSERT_TRUE(c->SubmitScore("ada_online", str("pw"), false));
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  service.AddScore({"Cy", "c1", "vornet_single_total", "", "", 900, true});
  c->RequestCategories();
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  // After a submission with a password, the lists are asked for that account.
  c->RequestScores(0);
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  EXPECT_EQ(Param(service.Last().params, "username"), "ada_online");
  int score = 0, rank = 0;
  ASSERT_TRUE(c->GetEligibleScore(1, &score, &rank, nullptr));
  EXPECT_EQ(score, 400);
  EXPECT_EQ(rank, 2);
  // A new player name forgets the account name; the row is still found by
  // its guid under the remembered or entered name... here none: not found.
  c->SetString(THiscoreClient::kPlayer, "Ada");
  c->RequestScores(0);
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  EXPECT_FALSE(HasParam(service.Last().params, "username"));
  EXPECT_FALSE(c->GetEligibleScore(1, &score, &rank, nullptr));
}

TEST_F(HiscoreServiceTest, ASubmissionWithoutPasswordSendsNoneAndNoUsernameLater) {
  auto c = Client();
  c->AddScore(10, nullptr, nullptr);
  ASSERT_TRUE(c->SubmitScore("Ada", str(""), false));
  bool entered = true;
  ASSERT_EQ(Wait(c.get(), nullptr, &entered), THiscoreClient::kResultGood);
  EXPECT_EQ(service.Last().record.find("password"), std::string::npos);
  EXPECT_FALSE(c->GetStoredAccount(nullptr, nullptr));
  c->RequestScores(0);
  Wait(c.get());
  EXPECT_FALSE(HasParam(service.Last().params, "username"));
  // The row entered the service's list; it is found by its guid.
  int score = 0;
  EXPECT_TRUE(c->GetEligibleScore(1, &score, nullptr, nullptr));
  EXPECT_EQ(score, 10);
  // Nothing left to submit.
  EXPECT_FALSE(c->SubmitScore("Ada", str(""), false));
}

TEST_F(HiscoreServiceTest, AScoreBelowTheListIsSubmittedButNotEntered) {
  service.SetEntryScore(1000);
  auto c = Client();
  c->AddScore(10, nullptr, nullptr);
  ASSERT_TRUE(c->SubmitScore("Ada", str(""), false));
  bool entered = true;
  ASSERT_EQ(Wait(c.get(), nullptr, &entered), THiscoreClient::kResultGood);
  EXPECT_FALSE(entered);
  EXPECT_FALSE(c->GetEligibleScore(0, nullptr, nullptr, nullptr));
}

TEST_F(HiscoreServiceTest, ARefusedPasswordForgetsTheStoredAccount) {
  service.AddAccount("ada_online", "right");
  auto c = Client();
  c->AddScore(10, nullptr, nullptr);
  ASSERT_TRUE(c->SubmitScore("ada_online", str("wrong"), true));
  str message;
  ASSERT_EQ(Wait(c.get(), &message), THiscoreClient::kResultFailed);
  EXPECT_STREQ(message.c_str(), "hiscore.error.invalidUsernameOrPassword");
  EXPECT_FALSE(c->GetStoredAccount(nullptr, nullptr));
  EXPECT_TRUE(c->GetEligibleScore(0, nullptr, nullptr, nullptr));  // still to submit
  EXPECT_EQ(folder.CountLines("HiScore User Message: hiscore.error.invalidUsernameOrPassword"), 1);
  EXPECT_EQ(folder.Log().find("wrong"), std::string::npos);
}

// A service that sends more than was asked for: 500 rows are kept of a
// list (what "numScores" asks), 100 categories of the tables; the rest is
// dropped and the log says how much.
TEST_F(HiscoreServiceTest, AnswersLargerThanAskedAreCut) {
  std::string tables = "<hiscore><tables>";
  for (int i = 0; i < 5000; ++i)
    tables += "<table table=\"t" + std::to_string(i) + "\" name=\"Table " + std::to_string(i) + "\"/>";
  service.SetRaw(200, tables + "</tables></hiscore>");
  auto c = Client();
  c->RequestCategories();
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  EXPECT_EQ(c->GetCategoryCount(), 100);
  str name;
  ASSERT_TRUE(c->GetCategoryName(99, &name));
  EXPECT_STREQ(name.c_str(), "Table 99");
  EXPECT_EQ(folder.CountLines("HiScore Tables: the service sent 5000 categories; the first 100 are kept, 4900 dropped"),
            1);

  struct Case {
    int rows;
    int ownRow;  // the row marked as the player's (-1: none)
    int kept;
    bool ownKept;
    const char* logged;  // empty: nothing dropped
  } cases[] = {
      {500, 499, 500, true, ""},
      {501, 10, 500, true, "HiScores: the service sent 501 rows for 500 asked for; 1 dropped"},
      {3000, 2500, 500, false, "HiScores: the service sent 3000 rows for 500 asked for; 2500 dropped"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rows);
    std::string list = "<hiscore><scores>";
    for (int i = 0; i < k.rows; ++i)
      list += "<score name=\"p" + std::to_string(i) + "\" score=\"" + std::to_string(100000 - i) + "\" rank=\"" +
              std::to_string(i + 1) + "\"" + (i == k.ownRow ? " account=\"true\"" : "") + "/>";
    service.SetRaw(200, list + "</scores></hiscore>");
    c->RequestScores(0);
    ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
    EXPECT_EQ(c->GetLocalCount(false), k.kept);
    int rank = 0;
    ASSERT_TRUE(c->GetRow(false, k.kept - 1, &rank, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(rank, k.kept);
    EXPECT_EQ(c->GetEligibleScore(1, nullptr, &rank, nullptr), k.ownKept);
    if (k.ownKept) {
      EXPECT_EQ(rank, k.ownRow + 1);
    }
    if (*k.logged) {
      EXPECT_EQ(folder.CountLines(k.logged), 1);
    }
  }
  EXPECT_EQ(folder.CountLines("rows for 500 asked for"), 2);
}

// A 15 MB score list: it is read with its limits while it arrives, off the
// main loop, which keeps turning (a frame every 10 ms) until it is there.
TEST_F(HiscoreServiceTest, AHugeAnswerNeverHoldsUpTheMainLoop) {
  auto c = Client();
  std::string list = "<hiscore><scores>";
  for (int i = 0; list.size() < 15u * 1024 * 1024; ++i)
    list += "<score name=\"player number " + std::to_string(i) + "\" data=\"lots=" + std::to_string(i) +
            "\" guid=\"0123456789abcdef0123456789abcdef\" score=\"" + std::to_string(1000000 - i) + "\" rank=\"" +
            std::to_string(i + 1) + "\"/>\n";
  service.SetRaw(200, list + "</scores></hiscore>");
  c->RequestScores(0);
  TLoopTurns loop;
  int result = THiscoreClient::kResultRunning;
  loop.Run([&] { return (result = c->GetResult(nullptr, nullptr)) != THiscoreClient::kResultRunning; });
  ASSERT_TRUE(loop.done);
  EXPECT_EQ(result, THiscoreClient::kResultGood);
  EXPECT_EQ(c->GetLocalCount(false), 500);
  EXPECT_LT(loop.longestMs, 100.0) << loop.turns << " turns, the longest " << loop.longestClockMs << " ms on the clock";
  EXPECT_GE(loop.turns, 3) << "frames kept coming while the answer arrived";
  // What is kept of the text is bounded too.
  EXPECT_LE(c->GetLastAnswer().length(), 65536);
}

TEST_F(HiscoreServiceTest, FailuresReachTheCallerWithTheirTexts) {
  struct Case {
    int status;
    const char* body;
    bool categoriesFirst;
    const char* message;
    const char* logLine;
  } cases[] = {
      {500, "<hiscore><scores/></hiscore>", true, "Unable to connect to server. Please try again later.", ""},
      {404, "", true, "Unable to connect to server. Please try again later.", ""},
      {200, "not xml at all", true, "Unable to connect to server. Please try again later.", "HiScore XML parsing error!"},
      {200, "<hiscore><protocolError>bad</protocolError></hiscore>", true,
       "Unable to connect to server. Please try again later.", "HiScore Protocol Error: bad"},
      {200, "<hiscore><protocolError>Missing required parameter: type</protocolError></hiscore>", true,
       "Score request failed because game mode is not valid", ""},
      {200, "<hiscore><protocolError>x</protocolError></hiscore>", false,
       "Score request failed because no category information has been received yet", ""},
      {200, "<hiscore><other/></hiscore>", true, "Unable to connect to server. Please try again later.",
       "HiScores parsed incorrectly"},
  };
  for (const Case& k : cases) {
    auto c = Client();
    if (k.categoriesFirst) {
      c->RequestCategories();
      ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
    }
    service.SetRaw(k.status, k.body);
    c->RequestScores(0);
    str message;
    EXPECT_EQ(Wait(c.get(), &message), THiscoreClient::kResultFailed) << k.body;
    EXPECT_STREQ(message.c_str(), k.message) << k.body;
    if (*k.logLine) {
      EXPECT_GE(folder.CountLines(k.logLine), 1) << k.body;
    }
    EXPECT_EQ(c->GetLocalCount(false), 0);
    service.SetRaw(0, "");
  }
}

TEST_F(HiscoreServiceTest, TheSettingsFileFixesTheLanguageAndTheDefaultError) {
  hostile::Write(folder.Path("hiscore.xml"),
                 "<hiscore><language>de</language><defaulterror>Keine Verbindung</defaulterror></hiscore>");
  auto c = Client();
  c->SetString(THiscoreClient::kLanguage, "fr");
  c->RequestCategories();
  ASSERT_EQ(Wait(c.get()), THiscoreClient::kResultGood);
  EXPECT_EQ(Param(service.Last().params, "lang"), "de");
  service.SetRaw(503, "");
  c->RequestCategories();
  str message;
  ASSERT_EQ(Wait(c.get(), &message), THiscoreClient::kResultFailed);
  EXPECT_STREQ(message.c_str(), "Keine Verbindung");
  // A transfer that failed leaves what the last good answer gave.
  EXPECT_EQ(c->GetCategoryCount(), 2);
}

TEST_F(HiscoreServiceTest, NoRequestYetIsAFailure) {
  auto c = Client();
  str message;
  EXPECT_EQ(c->GetResult(&message, nullptr), THiscoreClient::kResultFailed);
  EXPECT_STREQ(message.c_str(), "Unable to connect to server. Please try again later.");
}

}  // namespace
