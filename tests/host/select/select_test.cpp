// How host pieces pick and own their back ends: the table walk with
// SKYVOLT_HOST, and the install rule that every piece follows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "host/dx/backend.h"
#include "host/dx/sim/sim.h"
#include "host/inet/backend.h"
#include "host/inet/sim/sim.h"
#include "host/select.h"
#include "host/win32/backend.h"
#include "host/win32/sim/sim.h"

namespace {

struct TNamed {
  explicit TNamed(const char* n) : name(n) {}
  std::string name;
};
std::unique_ptr<TNamed> MakeA() { return std::make_unique<TNamed>("a"); }
std::unique_ptr<TNamed> MakeB() { return std::make_unique<TNamed>("b"); }
const host::TBackendChoice<TNamed> kTable[] = {{"a", MakeA}, {"b", MakeB}};

// SKYVOLT_HOST for one scope; the test's own value comes back after it.
class TChoiceEnv {
 public:
  explicit TChoiceEnv(const char* value) {
    const char* old = std::getenv("SKYVOLT_HOST");
    mHad = old != nullptr;
    if (old) mOld = old;
    if (value)
      setenv("SKYVOLT_HOST", value, 1);
    else
      unsetenv("SKYVOLT_HOST");
  }
  ~TChoiceEnv() {
    if (mHad)
      setenv("SKYVOLT_HOST", mOld.c_str(), 1);
    else
      unsetenv("SKYVOLT_HOST");
  }

 private:
  bool mHad = false;
  std::string mOld;
};

TEST(BackendChoice, TheNamedEntryElseTheFallbackElseNone) {
  struct Case {
    const char* env;  // null: unset
    const char* fallback;
    const char* made;  // null: nothing made
  } cases[] = {
      {"b", "a", "b"},       // the environment names one
      {nullptr, "b", "b"},   // unset: the fallback
      {"", "a", "a"},        // empty: the fallback
      {"zzz", "a", "a"},     // a name the table lacks: the fallback
      {"zzz", "zzz", nullptr},  // neither in the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + " / " + c.fallback);
    TChoiceEnv env(c.env);
    std::unique_ptr<TNamed> made = host::MakeChosen(kTable, c.fallback);
    if (!c.made) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, c.made);
  }
}

// Back ends that count their deletion.
struct TCountedDx : host::dx::TSimBackend {
  explicit TCountedDx(int* gone) : mGone(gone) {}
  ~TCountedDx() override { ++*mGone; }
  int* mGone;
};
struct TCountedInet : host::inet::TSimBackend {
  explicit TCountedInet(int* gone) : mGone(gone) {}
  ~TCountedInet() override { ++*mGone; }
  int* mGone;
};

TEST(BackendOwnership, DisplayInstallDeletesTheOneItReplacesAndNullGoesBackToTheChosen) {
  host::dx::TBackend* chosen = host::dx::GetBackend();
  ASSERT_NE(chosen, nullptr);
  int firstGone = 0, secondGone = 0;
  auto first = std::make_unique<TCountedDx>(&firstGone);
  host::dx::TBackend* firstSeen = first.get();
  host::dx::InstallBackend(std::move(first));
  EXPECT_EQ(host::dx::GetBackend(), firstSeen);

  auto second = std::make_unique<TCountedDx>(&secondGone);
  host::dx::TBackend* secondSeen = second.get();
  host::dx::InstallBackend(std::move(second));
  EXPECT_EQ(firstGone, 1);
  EXPECT_EQ(secondGone, 0);
  EXPECT_EQ(host::dx::GetBackend(), secondSeen);

  host::dx::InstallBackend(nullptr);
  EXPECT_EQ(secondGone, 1);
  EXPECT_EQ(host::dx::GetBackend(), chosen);  // made once, kept for the run
  EXPECT_EQ(firstGone, 1);
}

TEST(BackendOwnership, HttpInstallKeepsTheOldBackEndWhileATransferHoldsIt) {
  TChoiceEnv env("sim");  // the choice made again after the install
  int gone = 0;
  host::inet::InstallBackend(std::make_unique<TCountedInet>(&gone));
  std::shared_ptr<host::inet::TBackend> held = host::inet::GetBackend();  // as a running transfer does
  host::inet::InstallBackend(nullptr);
  EXPECT_EQ(gone, 0);
  EXPECT_NE(host::inet::GetBackend(), held);
  EXPECT_STREQ(host::inet::GetBackend()->Name(), "sim");  // chosen again from SKYVOLT_HOST
  held.reset();
  EXPECT_EQ(gone, 1);
}

TEST(BackendOwnership, WindowInstallForgetsTheWindowsOfTheOneItReplaces) {
  host::sim::Reset();
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
  wc.lpszClassName = "select_test";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, "select_test", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(IsWindow(w));
  host::InstallBackend(host::MakeSimBackend());
  EXPECT_FALSE(IsWindow(w));
  EXPECT_STREQ(host::Backend()->Name(), "sim");
}

}  // namespace
