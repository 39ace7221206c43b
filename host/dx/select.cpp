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

const char* CallName(TDxCall call) {
  static const char* const kNames[] = {
      "AddAttachedSurface",
      "BeginScene",
      "Blt",
      "BltFast",
      "Clear",
      "CreateClipper",
      "CreateDevice",
      "CreatePalette",
      "CreateSurface",
      "CreateVertexBuffer",
      "D3DXCreateTexture",
      "D3DXLoadTextureFromMemory",
      "DirectDrawCreateEx",
      "DirectDrawEnumerateEx",
      "DrawIndexedPrimitive",
      "DrawPrimitive",
      "EndScene",
      "EnumDevices",
      "EnumDisplayModes",
      "EnumTextureFormats",
      "EnumZBufferFormats",
      "Flip",
      "GetAttachedSurface",
      "GetAvailableVidMem",
      "GetCaps",
      "GetFlipStatus",
      "LightEnable",
      "Lock",
      "LockVertexBuffer",
      "QueryInterface",
      "Restore",
      "RestoreAllSurfaces",
      "SetClipper",
      "SetColorKey",
      "SetCooperativeLevel",
      "SetDisplayMode",
      "SetHWnd",
      "SetLight",
      "SetMaterial",
      "SetPalette",
      "SetRenderState",
      "SetRenderTarget",
      "SetTexture",
      "SetTextureStageState",
      "SetTransform",
      "SetViewport",
      "TestCooperativeLevel",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == (size_t)TDxCall::kCount, "one name per call");
  size_t i = (size_t)call;
  return i < (size_t)TDxCall::kCount ? kNames[i] : "?";
}

TBackend* GetBackend() { return gInstalled ? gInstalled : Chosen(); }
void SetBackend(TBackend* backend) { gInstalled = backend; }

TSimBackend& DefaultSim() {
  static TSimBackend sim;
  return sim;
}

}  // namespace host::dx
