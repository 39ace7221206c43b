// A program killed in the middle of writing its preferences, and the
// manager on the real platform.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/platform_fixture.h"
#include "engine/platform/platformsound.h"
#include "support/profile_fixture.h"

using namespace skvtest;

TEST_F(ProfileTest, AKillDuringSavesLosesNoEarlierProfile) {
  // Each round the child keeps adding profiles (each one several saves) until
  // it is killed; the next start must read a whole file with the profiles
  // in order, whatever write was under way.
  const int delaysMs[] = {5, 23, 61, 140};
  int lastCount = 0;
  for (int delay : delaysMs) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TProfileManager* m = Start();
      for (int i = m->GetNumUsers();; ++i) m->CreateNewUser(str::Format("P%d", i));
    }
    // Kill only once writing has begun: the file holds a profile by then.
    for (int i = 0; i < 2000 && !std::filesystem::exists(PrefsPath()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    TProfileManager* m = Start();
    EXPECT_FALSE(m->GetPrefs()->WasDamaged());
    int count = m->GetNumUsers();
    EXPECT_GE(count, std::max(lastCount, 1));
    for (int i = 0; i < count; ++i) EXPECT_EQ(m->GetUserName(i), str::Format("P%d", i)) << i;
    lastCount = count;
    TProfileManager::Destroy();
  }
  EXPECT_FALSE(std::filesystem::exists(PrefsPath() + ".bad"));
}

TEST_F(PlatformTest, TheManagerKeepsItsStoreInThePlayersDataFolder) {
  TPlatformFactories f = AllFakes();
  f.sound = &CreatePlatformSoundManager;
  SetPlatformFactories(f);
  std::ofstream(mProgramDir / "assets" / "strings.xml")
      << "<?xml version=\"1.0\"?><Workbook><Worksheet><Table>"
         "<Row><Cell><Data>highscoremode</Data></Cell><Cell><Data>1</Data></Cell></Row>"
         "</Table></Worksheet></Workbook>";
  Run("", [&](TPlatform* p, const char*) {
    TProfileManager::Create();
    TProfileManager* m = TProfileManager::Get();
    EXPECT_EQ(m->GetPrefs()->GetPath(), str((UserFolder() + "/prefs.dat").c_str()));
    EXPECT_EQ(m->GetHiscoreMode(), 1);
    m->GetPrefs()->SetInt("fullscreen", 0, -1, true);
    m->ApplyDisplaySettings();
    EXPECT_FALSE(p->IsFullscreen());
    m->CreateNewUser("Ann");
    m->ToggleSoundMute();
    TSoundManager* sound = GetPlatformSoundManager();
    ASSERT_NE(sound, nullptr);
    EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.0f);
    m->ToggleSoundMute();
    EXPECT_FLOAT_EQ(sound->GetVolume(kSoundGroupMusic), 0.75f);
    EXPECT_TRUE(m->ToggleFullScreen());
    EXPECT_TRUE(p->IsFullscreen());
    TProfileManager::Destroy();
  });
  EXPECT_TRUE(std::filesystem::exists(UserFolder() + "/prefs.dat"));
  EXPECT_NE(IndexOf("display set 800x600 window"), -1);
  // The next run finds the player and the display choice.
  Run("", [&](TPlatform*, const char*) {
    TProfileManager* m = TProfileManager::Get();
    EXPECT_EQ(m->GetCurrentUserName(), str("Ann"));
    EXPECT_EQ(m->GetPrefs()->GetInt("fullscreen", -5, -1), 1);
    TProfileManager::Destroy();
  });
}
