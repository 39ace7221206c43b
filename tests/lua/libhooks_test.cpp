// The hooks a host plugs into the libraries: the random generator behind
// math.random and math.randomseed, and the file opening behind loadfile,
// dofile and require, with the checks of the library's own opener.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "engine/base/log.h"
#include "engine/script/script.h"
#include "libhooks.h"
#include "lua_fixture.h"

namespace {

// A host generator that plays back fixed numbers and records its seeds.
std::vector<int> gScript;
size_t gNext = 0;
std::vector<unsigned> gSeeds;

int ScriptedDraw() { return gScript[gNext++ % gScript.size()]; }
void RecordSeed(unsigned seed) { gSeeds.push_back(seed); }

class LuaHookTest : public LuaTest {
 protected:
  // Each case starts from the libraries' own hooks, whatever an engine
  // script state made earlier in this process installed.
  void SetUp() override {
    luaL_setrandom(nullptr, nullptr);
    luaL_setfileopener(nullptr);
    LuaTest::SetUp();
  }
  void TearDown() override {
    luaL_setrandom(nullptr, nullptr);
    luaL_setfileopener(nullptr);
    LuaTest::TearDown();
  }
  // Runs code that returns numbers; the numbers, or an empty list on error.
  std::vector<double> Numbers(const char* code) {
    int top = lua_gettop(L);
    std::vector<double> out;
    if (luaL_loadbuffer(L, code, strlen(code), "=hooks") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_settop(L, top);
      return out;
    }
    for (int i = top + 1; i <= lua_gettop(L); i++) out.push_back(lua_tonumber(L, i));
    lua_settop(L, top);
    return out;
  }
};

TEST_F(LuaHookTest, MathRandomDrawsFromTheInstalledGenerator) {
  gScript = {0, 16383, 32766, 32767, 9, 32767};
  gNext = 0;
  gSeeds.clear();
  luaL_setrandom(ScriptedDraw, RecordSeed);
  std::vector<double> got = Numbers(
      "math.randomseed(77) math.randomseed(-1)\n"
      "return math.random(), math.random(), math.random(), math.random(), math.random(10), math.random(3, 5)");
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], 0.0);
  EXPECT_DOUBLE_EQ(got[1], 16383.0 / 32767.0);
  EXPECT_DOUBLE_EQ(got[2], 32766.0 / 32767.0);
  EXPECT_EQ(got[3], 0.0) << "the top number wraps to 0, so the result stays below 1";
  EXPECT_EQ(got[4], 1.0);
  EXPECT_EQ(got[5], 3.0);
  EXPECT_EQ(gSeeds, (std::vector<unsigned>{77u, 4294967295u}));
}

TEST_F(LuaHookTest, OwnGeneratorRepeatsPerSeedAndCoversItsRange) {
  gSeeds.clear();
  luaL_setrandom(ScriptedDraw, nullptr);  // one hook missing: the library's own serves
  const char* code =
      "math.randomseed(%d)\n"
      "local hits, seq = {0, 0, 0, 0}, {}\n"
      "for i = 1, 4000 do local r = math.random(4) hits[r] = hits[r] + 1 if i <= 8 then seq[i] = r end end\n"
      "local lo, hi = 1, 0\n"
      "for i = 1, 4000 do local f = math.random() if f < lo then lo = f end if f > hi then hi = f end end\n"
      "return hits[1], hits[2], hits[3], hits[4], lo, hi, unpack(seq)";
  char buf[512];
  snprintf(buf, sizeof buf, code, 5);
  std::vector<double> a = Numbers(buf);
  std::vector<double> again = Numbers(buf);
  snprintf(buf, sizeof buf, code, 6);
  std::vector<double> other = Numbers(buf);
  ASSERT_EQ(a.size(), 14u);
  EXPECT_EQ(a, again) << "the same seed gives the same sequence";
  EXPECT_NE(std::vector<double>(a.begin() + 6, a.end()), std::vector<double>(other.begin() + 6, other.end()))
      << "neighbouring seeds give different sequences";
  for (int i = 0; i < 4; i++) EXPECT_GT(a[i], 800) << "value " << i + 1 << " drawn too seldom";
  EXPECT_GE(a[4], 0.0);
  EXPECT_LT(a[4], 0.01);
  EXPECT_LT(a[5], 1.0);
  EXPECT_GT(a[5], 0.99);
  EXPECT_TRUE(gSeeds.empty());
}

// A scratch folder holding a FIFO, a link to /dev/zero, a file one byte
// over the limit (sparse, so it costs no disk), a folder and a small module.
class LuaFileTest : public LuaHookTest {
 protected:
  void SetUp() override {
    LuaHookTest::SetUp();
    char tmpl[] = "/tmp/skv_luafile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(mkfifo(Path("fifo.lua").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", Path("zero.lua").c_str()), 0);
    int fd = open(Path("big.lua").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, LUA_FILE_LIMIT + 1), 0);
    close(fd);
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    Write("folder.lua", "return 'the module beside the folder'");
    Write("small.lua", "return 'small'");
    // A hang on the FIFO or the device ends the test program instead of
    // stalling the run.
    alarm(30);
  }
  void TearDown() override {
    alarm(0);
    for (const char* f : {"fifo.lua", "zero.lua", "big.lua", "folder.lua", "small.lua"}) unlink(Path(f).c_str());
    rmdir(Path("folder").c_str());
    rmdir(dir.c_str());
    LuaHookTest::TearDown();
  }
  std::string Path(const char* name) const { return dir + "/" + name; }
  void Write(const char* name, const char* text) {
    FILE* f = fopen(Path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
  }
  // Loads through luaL_loadfile; "" on success, else the error message.
  std::string LoadError(const std::string& path) {
    int status = luaL_loadfile(L, path.c_str());
    std::string msg = status == 0 ? "" : lua_tostring(L, -1);
    EXPECT_TRUE(status == 0 || status == LUA_ERRFILE) << path << ": status " << status;
    lua_pop(L, 1);
    return msg;
  }
  // Runs require(name) with LUA_PATH set to the scratch folder.
  std::string Require(const char* name) {
    std::string code = "LUA_PATH = '" + dir + "/?;" + dir + "/?.lua' return require('" + name + "')";
    if (luaL_loadbuffer(L, code.data(), code.size(), "=req") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      std::string msg = std::string("error: ") + lua_tostring(L, -1);  // "error: req:1: ..."
      lua_pop(L, 1);
      return msg;
    }
    std::string got = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
    lua_pop(L, 1);
    return got;
  }
  std::string dir;
};

TEST_F(LuaFileTest, OwnOpenerRefusesWhatCannotBeASourceAndNamesTheFile) {
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {
      {"fifo.lua", "not a regular file"},
      {"zero.lua", "not a regular file"},
      {"big.lua", "16777217 bytes, over the limit of 16777216"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadError(Path(c.file)), "cannot read " + Path(c.file) + ": " + c.reason);
    // require stops at a refused file instead of passing over it.
    std::string module(c.file, strlen(c.file) - 4);
    EXPECT_EQ(Require(module.c_str()),
              "error: req:1: error loading package `" + module + "' (cannot read " + Path(c.file) + ": " + c.reason + ")");
  }
  EXPECT_EQ(LoadError(Path("small.lua")), "");
  EXPECT_EQ(Require("folder"), "the module beside the folder") << "a folder on the path is passed over";
  EXPECT_EQ(lua_gettop(L), 0);
}

// An endless stream of blanks: the lexer would read it for ever.
ssize_t ReadBlanks(void*, char* buf, size_t size) {
  memset(buf, ' ', size);
  return static_cast<ssize_t>(size);
}

// The installed opener decides; whatever it opened is read at most up to
// the limit, so an endless stream ends in a refusal too.
lua_FileOpen TestOpener(const char* filename, FILE** file, const char** why) {
  std::string name = filename;
  if (name.find("endless") != std::string::npos) {
    cookie_io_functions_t io{ReadBlanks, nullptr, nullptr, nullptr};
    *file = fopencookie(nullptr, "rb", io);
    return LUA_FILE_OPENED;
  }
  if (name.find("banned") != std::string::npos) {
    *why = "banned by the host";
    return LUA_FILE_REFUSED;
  }
  if (name.find("quiet") != std::string::npos) return LUA_FILE_REFUSED;
  if (name.find("small") != std::string::npos) {
    *file = fopen(filename, "rb");
    return LUA_FILE_OPENED;
  }
  return LUA_FILE_MISSING;
}

TEST_F(LuaFileTest, InstalledOpenerServesEveryLoaderAndItsVerdictHolds) {
  luaL_setfileopener(TestOpener);
  EXPECT_EQ(LoadError(Path("banned.lua")), "cannot read " + Path("banned.lua") + ": banned by the host");
  EXPECT_EQ(LoadError(Path("quiet.lua")), "cannot read " + Path("quiet.lua") + ": refused");
  EXPECT_EQ(LoadError(Path("fifo.lua")), "cannot read " + Path("fifo.lua") + ": no such file")
      << "the host's opener, not the library's, answers";
  EXPECT_EQ(LoadError(Path("endless.lua")), "cannot read " + Path("endless.lua") + ": longer than 16777216 bytes");
  EXPECT_EQ(Require("small"), "small");
  EXPECT_EQ(Require("banned"), "error: req:1: error loading package `banned' (cannot read " + dir +
                                   "/banned: banned by the host)");
  EXPECT_EQ(Require("nothing"), "error: req:1: could not load package `nothing' from path `" + dir + "/?;" + dir +
                                    "/?.lua'");
  EXPECT_EQ(Run(("assert(dofile('" + Path("small.lua") + "') == 'small')").c_str()), "");
  EXPECT_NE(Run(("dofile('" + Path("banned.lua") + "')").c_str()).find("banned by the host"), std::string::npos);
  luaL_setfileopener(nullptr);
  EXPECT_EQ(LoadError(Path("fifo.lua")), "cannot read " + Path("fifo.lua") + ": not a regular file")
      << "null puts the library's own opener back";
}

// An engine script state opens script files through the engine's checked
// open: require, loadfile and dofile refuse a FIFO, a link to /dev/zero and
// a file over the cap at once, the log names the file, and a good file
// beside them still loads.
TEST_F(LuaFileTest, EngineScriptsOpenThroughTheCheckedOpenAndLogTheRefusal) {
  std::string logDir = Path("log");
  InitLog(str(logDir.c_str()));
  auto logged = [&](const std::string& text) {
    FILE* f = fopen(GetLogPath().c_str(), "rb");
    std::string all;
    if (f) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
      fclose(f);
    }
    return all.find(text) != std::string::npos;
  };
  {
    TScript script;
    struct Case {
      const char* file;
      const char* logged;  // after "File <path> refused: "
      const char* why;     // after "cannot read <path>: "
    } cases[] = {
        {"fifo.lua", "not a regular file", "not a regular file"},
        {"zero.lua", "not a regular file", "not a regular file"},
        {"big.lua", "16777217 bytes, over the limit of 16777216", "too large"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      std::string path = Path(c.file), module(c.file, strlen(c.file) - 4);
      std::string code = "LUA_PATH = '" + dir + "/?.lua'\n"
                         "local ok1, e1 = pcall(require, '" + module + "')\n"
                         "local f, e2 = loadfile('" + path + "')\n"
                         "local ok3, e3 = pcall(dofile, '" + path + "')\n"
                         "gGot = {tostring(ok1), e1, tostring(f), e2, tostring(ok3), e3}";
      ASSERT_TRUE(script.DoLuaString(str(code.c_str())));
      std::unique_ptr<TLuaTable> got{script.GetGlobalTable("gGot")};
      ASSERT_TRUE(got);
      std::string cannot = "cannot read " + path + ": " + c.why;
      EXPECT_EQ(got->GetStringAt(1, str()).c_str(), std::string("false"));
      EXPECT_EQ(got->GetStringAt(2, str()).c_str(), "error loading package `" + module + "' (" + cannot + ")");
      EXPECT_EQ(got->GetStringAt(3, str()).c_str(), std::string("nil"));
      EXPECT_EQ(got->GetStringAt(4, str()).c_str(), cannot);
      EXPECT_EQ(got->GetStringAt(5, str()).c_str(), std::string("false"));
      EXPECT_EQ(got->GetStringAt(6, str()).c_str(), cannot);
      EXPECT_TRUE(logged("File " + path + " refused: " + c.logged));
    }
    std::string code = "LUA_PATH = '" + dir + "/?.lua' gSmall = require('small') .. dofile('" + Path("small.lua") + "')";
    ASSERT_TRUE(script.DoLuaString(str(code.c_str())));
    EXPECT_EQ(script.GetGlobalString("gSmall").c_str(), std::string("smallsmall"));
  }
  unlink(GetLogPath().c_str());
  rmdir(logDir.c_str());
}

}  // namespace
