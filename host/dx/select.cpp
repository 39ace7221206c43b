// Which display back end runs: one a caller installed, else the one
// SKYVOLT_HOST names ("sim", "memory"), else the GL one of the game. The
// piece owns both (host/select.h).
#include <memory>

#include "host/dx/gl/gl.h"
#include "host/dx/memory/memory.h"
#include "host/dx/sim/sim.h"
#include "host/select.h"

namespace host::dx {
namespace {
std::unique_ptr<TBackend> gInstalled;

std::unique_ptr<TBackend> MakeSim() { return std::make_unique<TSimBackend>(); }
std::unique_ptr<TBackend> MakeMemory() { return std::make_unique<TMemoryBackend>(); }
std::unique_ptr<TBackend> MakeGl() { return std::make_unique<TGlBackend>(); }

const TBackendChoice<TBackend> kBackends[] = {
    {"sim", MakeSim},
    {"memory", MakeMemory},
    {"gl", MakeGl},
};

TBackend* Chosen() {
  // Never deleted: surfaces that other objects release as the process ends
  // still reach it.
  static TBackend* const chosen = MakeChosen(kBackends, "gl").release();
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

TBackend* GetBackend() { return gInstalled ? gInstalled.get() : Chosen(); }
void InstallBackend(std::unique_ptr<TBackend> backend) { gInstalled = std::move(backend); }

TSimBackend& DefaultSim() {
  if (auto* sim = dynamic_cast<TSimBackend*>(Chosen())) return *sim;
  // Another back end was chosen: a sim of the piece's own that nothing draws to.
  static TSimBackend idle;
  return idle;
}

}  // namespace host::dx
