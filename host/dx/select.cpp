// Which display back end runs: one set by a test, else the one SKYVOLT_HOST
// names ("sim", "memory"), else the GL one of the game.
#include <memory>

#include "host/dx/gl/gl.h"
#include "host/dx/memory/memory.h"
#include "host/dx/sim/sim.h"
#include "host/select.h"

namespace host::dx {
namespace {
TBackend* gInstalled = nullptr;

// The sim is the process-wide one the tests script; the piece owns the others.
TBackend* MakeSim() { return &DefaultSim(); }
TBackend* MakeMemory() { return new TMemoryBackend; }
TBackend* MakeGl() { return new TGlBackend; }

const TBackendChoice<TBackend> kBackends[] = {
    {"sim", MakeSim},
    {"memory", MakeMemory},
    {"gl", MakeGl},
};

TBackend* Chosen() {
  static TBackend* chosen = MakeChosen(kBackends, "gl");
  return chosen;
}
}  // namespace

TBackend* GetBackend() { return gInstalled ? gInstalled : Chosen(); }
void SetBackend(TBackend* backend) { gInstalled = backend; }

TSimBackend& DefaultSim() {
  static TSimBackend sim;
  return sim;
}

}  // namespace host::dx
