// The compiled-script cache: a request for code that is still held costs a
// path lookup and a cache lookup, against compiling the file again; and
// running the cached chunk against compiling the source each time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lua/lua.h"
#include "engine/script/script.h"
#include "engine/script/scriptcode.h"

namespace {

std::string MakeScript() {
  std::string path = "/tmp/skv_bench_effect.lua";
  std::string text;
  for (int i = 0; i < 50; i++)
    text += "function effect" + std::to_string(i) + "(t) local s = 0 for k = 1, t do s = s + k * " +
            std::to_string(i) + " end return string.format('%d', s) end\n";
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return path;
}

void BM_CachedGet(benchmark::State& state) {
  std::string path = MakeScript();
  boost::shared_ptr<TScriptCode> held = TScriptCode::Get(path.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(TScriptCode::Get(path.c_str()));
}
BENCHMARK(BM_CachedGet);

void BM_CompileEachTime(benchmark::State& state) {
  std::string path = MakeScript();
  for (auto _ : state) benchmark::DoNotOptimize(TScriptCode::Get(path.c_str()));
}
BENCHMARK(BM_CompileEachTime);

void BM_RunCachedChunk(benchmark::State& state) {
  std::string path = MakeScript();
  boost::shared_ptr<TScriptCode> code = TScriptCode::Get(path.c_str());
  TScript script;
  for (auto _ : state) {
    script.DoLuaBuffer(code->GetBytes(), code->GetSize(), "effect");
    lua_settop(script.GetState(), 0);
  }
}
BENCHMARK(BM_RunCachedChunk);

}  // namespace
