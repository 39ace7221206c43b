// Profiles: create, rename, delete, switch, the settings they carry, and
// what survives a new start.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/base/stringtable.h"
#include "engine/net/hiscoreclient.h"
#include "support/profile_fixture.h"
#include "support/secret_session.h"

using namespace skvtest;

namespace {
void MakeProfiles(TProfileManager* m, std::initializer_list<const char*> names) {
  for (const char* n : names) m->CreateNewUser(n);
}
}  // namespace

TEST_F(ProfileTest, FirstProfileOnAnEmptyStoreTakesTheDefaultsAndBecomesCurrent) {
  TProfileManager* m = Start();
  EXPECT_EQ(m->GetCurrentUser(), -1);
  EXPECT_EQ(m->GetNumUsers(), 0);
  mWorld->sound.SetMasterVolume(0.3f);

  m->CreateNewUser("Ann");
  TPrefs* p = m->GetPrefs();
  EXPECT_EQ(m->GetNumUsers(), 1);
  EXPECT_EQ(m->GetCurrentUser(), 0);
  EXPECT_EQ(m->GetCurrentUserName(), str("Ann"));
  EXPECT_EQ(p->GetInt("soundlevel", -5, 0), 750);
  EXPECT_EQ(p->GetInt("musiclevel", -5, 0), 750);
  EXPECT_EQ(p->GetInt("soundoff", -5, 0), 0);
  // The profile's volumes reach the sound manager.
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(kSoundGroupEffects), 0.8125f);
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(0), 0.8125f);
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(kSoundGroupMusic), 0.75f);
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(-1), 1.0f);
  // The high-score client knows the player; the pop-up switch got the flag.
  ASSERT_FALSE(mWorld->scores.empty());
  EXPECT_EQ(mWorld->scores.back(), "1 Ann");
  EXPECT_EQ(mWorld->popups, std::vector<int>({0}));
}

TEST_F(ProfileTest, NewProfileCopiesTheCurrentPlayersSound) {
  TProfileManager* m = Start();
  m->CreateNewUser("Ann");
  TPrefs* p = m->GetPrefs();
  p->SetInt("soundlevel", 200, 0, false);
  p->SetInt("musiclevel", 0, 0, false);
  p->SetInt("soundoff", 1, 0, true);
  p->SetInt("popupdisabled", 1, 0, true);
  m->CreateNewUser("Bob");
  EXPECT_EQ(m->GetCurrentUser(), 1);
  EXPECT_EQ(p->GetInt("soundlevel", -5, 1), 200);
  EXPECT_EQ(p->GetInt("musiclevel", -5, 1), 0);
  EXPECT_EQ(p->GetInt("soundoff", -5, 1), 1);
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(kSoundGroupEffects), 0.0f);  // muted master
  m->SetCurrentUser(0);
  EXPECT_EQ(mWorld->popups.back(), 1);
  EXPECT_EQ(mWorld->scores.back(), "1 Ann");
}

TEST_F(ProfileTest, SwitchingAppliesTheChosenPlayersVolumes) {
  TProfileManager* m = Start();
  MakeProfiles(m, {"Ann", "Bob"});
  TPrefs* p = m->GetPrefs();
  p->SetInt("soundlevel", 1000, 0, false);
  p->SetInt("musiclevel", 400, 0, true);
  m->SetCurrentUser(0);
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(kSoundGroupEffects), 1.0f);
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(kSoundGroupMusic), 0.4f);
  m->SetCurrentUser(1);
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(kSoundGroupMusic), 0.75f);

  // An index past the profiles changes nothing; a negative one is stored
  // and applies no profile.
  m->SetCurrentUser(2);
  EXPECT_EQ(m->GetCurrentUser(), 1);
  size_t told = mWorld->scores.size();
  m->SetCurrentUser(-1);
  EXPECT_EQ(m->GetCurrentUser(), -1);
  EXPECT_EQ(mWorld->scores.size(), told);
}

TEST_F(ProfileTest, DeletingMovesTheCurrentProfile) {
  struct Case {
    int profiles;
    int current;
    int remove;
    int wantCount;
    int wantCurrent;
    const char* wantName;  // the current player's name afterwards
  } cases[] = {
      {3, 2, 0, 2, 1, "P2"},  // the first one: the last remaining becomes current
      {3, 0, 2, 2, 1, "P1"},  // a later one: the one before it
      {3, 2, 1, 2, 0, "P0"},
      {1, 0, 0, 0, -1, ""},   // the only one: no current profile
      // Indexes without a profile are refused: nothing moves.
      {3, 1, 3, 3, 1, "P1"},
      {3, 1, -1, 3, 1, "P1"},
      {0, -1, 0, 0, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("profiles " + std::to_string(c.profiles) + " delete " + std::to_string(c.remove));
    std::filesystem::remove_all(mWorld->data);
    TProfileManager* m = Start();
    for (int i = 0; i < c.profiles; ++i) m->CreateNewUser(str::Format("P%d", i));
    m->SetCurrentUser(c.current);
    m->DeleteUser(c.remove);
    EXPECT_EQ(m->GetNumUsers(), c.wantCount);
    EXPECT_EQ(m->GetCurrentUser(), c.wantCurrent);
    EXPECT_EQ(m->GetCurrentUserName(), str(c.wantName));
    // What the next start finds is the same.
    m = Start();
    EXPECT_EQ(m->GetNumUsers(), c.wantCount);
    EXPECT_EQ(m->GetCurrentUser(), c.wantCurrent);
  }
}

TEST_F(ProfileTest, RenamingNeedsACurrentProfile) {
  TProfileManager* m = Start();
  // With no profile, renaming must not make one.
  m->ChangeCurrentUserName("Ghost");
  EXPECT_EQ(m->GetNumUsers(), 0);
  EXPECT_FALSE(m->IsNameInUse("Ghost"));

  MakeProfiles(m, {"Ann", "Bob"});
  m->ChangeCurrentUserName("Robert");
  EXPECT_EQ(m->GetUserName(0), str("Ann"));
  EXPECT_EQ(m->GetUserName(1), str("Robert"));

  // No "curuser" at all: the first profile is renamed.
  m->GetPrefs()->SetString("curuser", "", -1, true);
  m->ChangeCurrentUserName("Anna");
  EXPECT_EQ(m->GetUserName(0), str("Anna"));
  EXPECT_EQ(m->GetNumUsers(), 2);

  // A stale "curuser" past the profiles is refused as well.
  m->GetPrefs()->SetInt("curuser", 7, -1, true);
  m->ChangeCurrentUserName("Nobody");
  EXPECT_EQ(m->GetNumUsers(), 2);
  EXPECT_FALSE(m->IsNameInUse("Nobody"));
}

TEST_F(ProfileTest, NamesInUseMatchExactly) {
  TProfileManager* m = Start();
  MakeProfiles(m, {"Ann", "Bob"});
  struct Case {
    const char* name;
    bool inUse;
  } cases[] = {{"Ann", true}, {"Bob", true}, {"ann", false}, {"BOB", false}, {"An", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(m->IsNameInUse(c.name), c.inUse) << c.name;
}

TEST_F(ProfileTest, GameModeSelectsTheHighScoreTable) {
  TProfileManager* m = Start();
  EXPECT_EQ(mWorld->scores, std::vector<std::string>({"2 vornet_single_total"}));
  struct Case {
    int index;
    int wantMode;
    const char* wantTable;
  } cases[] = {
      {8, 8, "vornet_multi_seattle"},  {14, 8, "vornet_multi_seattle"}, {-1, 8, "vornet_multi_seattle"},
      {6, 6, "vornet_single_newyork"}, {13, 13, "vornet_multi_newyork"}, {0, 0, "vornet_single_total"},
      {7, 7, "vornet_multi_total"},
  };
  for (const Case& c : cases) {
    m->SetCurrentGameMode(c.index);
    EXPECT_EQ(m->GetGameMode(), c.wantMode) << c.index;
    EXPECT_EQ(mWorld->scores.back(), std::string("2 ") + c.wantTable) << c.index;
  }
}

TEST_F(ProfileTest, HighScoreModeComesFromTheStringTable) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 2}, {"-1", 2}};
  for (const Case& c : cases) {
    mWorld->highscoreMode = c.text;
    EXPECT_EQ(Start()->GetHiscoreMode(), c.want) << c.text;
  }
}

// The game's own high-score link: the shipped local mode turns online only
// where "hiscoreserver.txt" (read from the working folder) names a service
// that can be reached; the build's stand-in host resolves nowhere.
TEST_F(ProfileTest, ANamedServiceBringsTheOnlineTablesIn) {
  class RealLinkHost : public TestHost {
   public:
    RealLinkHost(ProfileWorld* w) : TestHost(w), mFolder(w->data.string()) {}
    std::unique_ptr<TProfileScoreLink> MakeScoreLink(const str& key) override {
      return MakeHiscoreScoreLink(key, str(mFolder.c_str()));
    }
    std::string mFolder;
  };
  std::filesystem::create_directories(mWorld->data);
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(mWorld->program);
  struct Case {
    const char* table;   // the string table's "highscoremode"
    const char* server;  // the first line of "hiscoreserver.txt", null: no file
    int want;
  } cases[] = {
      {"2", nullptr, 2},
      {"2", "http://scores.example.org/go/hiscore", 0},
      {"2", "https://scores.example.org:8443/go/hiscore\r\n", 0},
      {"2", "http://hiscore.quellor.invalid/go/hiscore", 2},
      {"2", "http://a.invalid:81/go/hiscore", 2},
      {"2", "", 2},
      {"1", "http://scores.example.org/go/hiscore", 1},
      {"0", nullptr, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("hiscoreserver.txt");
    if (c.server) std::ofstream("hiscoreserver.txt") << c.server << "\n";
    mWorld->highscoreMode = c.table;
    TProfileManager::Create(std::make_unique<RealLinkHost>(mWorld.get()));
    EXPECT_EQ(TProfileManager::Get()->GetHiscoreMode(), c.want) << c.table << " " << (c.server ? c.server : "(none)");
  }
  std::filesystem::remove("hiscoreserver.txt");
  std::filesystem::current_path(before);
}

TEST_F(ProfileTest, MuteTogglesBackToFullVolume) {
  TProfileManager* m = Start();
  m->CreateNewUser("Ann");
  mWorld->sound.SetMasterVolume(0.6f);
  m->ToggleSoundMute();
  EXPECT_EQ(m->GetPrefs()->GetInt("soundoff", -5, 0), 1);
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(-1), 0.0f);
  m->ToggleSoundMute();
  EXPECT_EQ(m->GetPrefs()->GetInt("soundoff", -5, 0), 0);
  EXPECT_FLOAT_EQ(mWorld->sound.GetVolume(-1), 1.0f);
  // Stored at once: a new start sees it.
  m->ToggleSoundMute();
  m = Start();
  EXPECT_EQ(m->GetPrefs()->GetInt("soundoff", -5, 0), 1);
}

TEST_F(ProfileTest, DisplaySettingsFollowTheStoredChoice) {
  struct Case {
    const char* stored;  // null: not stored
    const char* want;
  } cases[] = {{nullptr, "800x600 full"}, {"1", "800x600 full"}, {"0", "800x600 window"}, {"2", "800x600 window"}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(mWorld->data);
    TProfileManager* m = Start();
    if (c.stored) m->GetPrefs()->SetString("fullscreen", c.stored, -1, true);
    mWorld->displays.clear();
    m->ApplyDisplaySettings();
    EXPECT_EQ(mWorld->displays, std::vector<std::string>({c.want})) << (c.stored ? c.stored : "none");
  }
}

TEST_F(ProfileTest, FullScreenToggleStoresTheStateAndLeavesTheBoxForItsFlip) {
  TProfileManager* m = Start();
  struct Case {
    bool startFull;
    bool switchWorks;
    bool wantResult;
    int wantStored;  // "fullscreen" afterwards
    bool wantChecked;
  } cases[] = {
      // The box is left opposite to the mode: the button's own flip after
      // its command then shows the mode.
      {false, true, true, 1, false},   // to full screen
      {true, true, true, 0, true},     // to a window
      {true, false, false, 7, false},  // refused: the stored value stays
      {false, false, false, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.startFull) + " " + std::to_string(c.switchWorks));
    m->GetPrefs()->SetInt("fullscreen", 7, -1, true);
    mWorld->fullscreen = c.startFull;
    mWorld->switchWorks = c.switchWorks;
    mWorld->box->SetChecked(!c.wantChecked);
    EXPECT_EQ(m->ToggleFullScreen(), c.wantResult);
    EXPECT_EQ(m->GetPrefs()->GetInt("fullscreen", -5, -1), c.wantStored);
    EXPECT_EQ(mWorld->box->IsChecked(), c.wantChecked);
  }
  // Without the options window nothing else is touched.
  mWorld->hasBox = false;
  mWorld->switchWorks = true;
  mWorld->fullscreen = false;
  EXPECT_TRUE(m->ToggleFullScreen());
  // The Alt+Enter path stores what the display now is.
  mWorld->fullscreen = false;
  m->SetFullscreen();
  EXPECT_EQ(Start()->GetPrefs()->GetInt("fullscreen", -5, -1), 0);
}

TEST_F(ProfileTest, GuidIsMadeOnceAndKept) {
  TProfileManager* m = Start();
  str first = m->GetGuidText();
  EXPECT_EQ(first, str("deadbeef:1:abc:7fffffff"));
  mWorld->guid[0] = 5;
  EXPECT_EQ(m->GetGuidText(), first);
  EXPECT_EQ(Start()->GetGuidText(), first);
}

TEST_F(ProfileTest, EverythingSurvivesARestartInTheEncipheredFile) {
  TProfileManager* m = Start();
  MakeProfiles(m, {"Ann", "Bob", "Cy"});
  m->ChangeCurrentUserName("Cyrus");
  m->DeleteUser(0);
  m->SetCurrentUser(0);
  m->ToggleSoundMute();
  mWorld->fullscreen = true;
  m->ToggleFullScreen();
  str guid = m->GetGuidText();

  std::ifstream file(PrefsPath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("Cyrus"), std::string::npos) << "names are stored enciphered";
  EXPECT_NE(bytes.find("data1"), std::string::npos);

  m = Start();
  EXPECT_EQ(m->GetNumUsers(), 2);
  EXPECT_EQ(m->GetUserName(0), str("Bob"));
  EXPECT_EQ(m->GetUserName(1), str("Cyrus"));
  EXPECT_EQ(m->GetCurrentUser(), 0);
  EXPECT_EQ(m->GetPrefs()->GetInt("soundoff", -5, 0), 1);
  EXPECT_EQ(m->GetPrefs()->GetInt("soundoff", -5, 1), 0);
  EXPECT_EQ(m->GetPrefs()->GetInt("fullscreen", -5, -1), 0);
  EXPECT_EQ(m->GetGuidText(), guid);
}

namespace {
// The profile manager as the game makes it: the real high-score client in
// the data folder, and the shipped string table's texts.
class NoticeHost : public TestHost {
 public:
  NoticeHost(ProfileWorld* w, const TStringTable* strings) : TestHost(w), mWorld(w), mStrings(strings) {}
  std::unique_ptr<TProfileScoreLink> MakeScoreLink(const str& keyText) override {
    return MakeHiscoreScoreLink(keyText, str(mWorld->data.c_str()));
  }
  str FormatStringText(const str& label, const std::vector<str>& args) override {
    str out;
    return mStrings->Has(label) ? mStrings->GetString(&out, label, (int)args.size(), args.data()) : str();
  }

 private:
  ProfileWorld* mWorld;
  const TStringTable* mStrings;
};

class DataNoticeTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    ASSERT_TRUE(strings.Load(str((std::string(SKV_BINARY_DIR) + "/assets/strings.xml").c_str())));
  }
  TProfileManager* StartGame() {
    TProfileManager::Create(std::make_unique<NoticeHost>(mWorld.get(), &strings));
    return TProfileManager::Get();
  }
  static bool Has(const str& text, const std::string& part) {
    return std::string(text.c_str()).find(part) != std::string::npos;
  }
  TStringTable strings;
  hiscoretest::TSecretSession secrets{hiscoretest::TSecretSession::Kind::kNone};
};
}  // namespace

// A damaged prefs.dat and a hiscore.dat that cannot be read: the player is
// told of both once, with the files' names and where the damaged one is
// kept, even when the game replaces its manager at start-up (as it does
// once the registry exists). Every byte of both is still there.
TEST_F(DataNoticeTest, WhatCouldNotBeReadIsToldOnceWithTheFilesAndTheKeptCopy) {
  std::filesystem::create_directories(mWorld->data);
  std::string prefs = PrefsPath(), scores = (mWorld->data / "hiscore.dat").string();
  const std::string damaged = "not the preferences of anyone";
  {
    std::ofstream(prefs, std::ios::binary) << damaged;
  }
  std::filesystem::create_directories(scores);  // in the way: cannot be read
  StartGame();
  TProfileManager* m = StartGame();
  str notice = m->TakeDataNotice();
  EXPECT_TRUE(Has(notice, "Your players and their progress in " + prefs + " were damaged")) << notice.c_str();
  EXPECT_TRUE(Has(notice, "The damaged file is kept as " + prefs + ".bad.")) << notice.c_str();
  EXPECT_TRUE(Has(notice, "The game could not read your high scores in " + scores + ".")) << notice.c_str();
  EXPECT_FALSE(Has(notice, "#####")) << notice.c_str();
  std::ifstream kept(prefs + ".bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);
  EXPECT_TRUE(m->TakeDataNotice().empty());
  m->CreateNewUser("Ada");
  m->GetScoreLink()->GetClient()->AddScore(70, nullptr, nullptr);
  EXPECT_TRUE(m->TakeDataNotice().empty());  // nothing new: the scores are left, as told
  EXPECT_TRUE(std::filesystem::is_directory(scores));
}

// A data folder that cannot be made: the first failed save is told, once.
TEST_F(DataNoticeTest, AFailedSaveIsToldOnce) {
  std::ofstream(mRoot / "blocked") << "a file where the data folder's parent should be";
  mWorld->data = mRoot / "blocked" / "data";
  TProfileManager* m = StartGame();
  EXPECT_TRUE(m->TakeDataNotice().empty());  // nothing to read is no trouble
  m->CreateNewUser("Ada");
  str notice = m->TakeDataNotice();
  EXPECT_TRUE(Has(notice, "The game could not save your players and progress to " + PrefsPath() + "."))
      << notice.c_str();
  m->CreateNewUser("Bob");
  EXPECT_TRUE(m->TakeDataNotice().empty()) << "told twice";
}
