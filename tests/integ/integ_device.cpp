/*
 * Lets tests script a simulated display adapter and read back what reached it. InstallSim hands
 * the simulator to the host layer and keeps a raw pointer, through which the counters and the
 * failure switch work; with none installed they return zero or do nothing. Triangle batches live
 * in a separate list until DeleteBatch.
 */
#include "integ/integ_device.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/display/displayhandler.h"
#include "engine/display/drawcontext.h"
#include "host/dx/sim/sim.h"
#include "support/support.h"

namespace integ {
namespace {
host::dx::TSimBackend* gSim = nullptr;

struct TTriangle {
  float vertices[3 * 8];
  TVertexBatch batch;
  TTriangle() : batch(TVertexBatch::Kind2(), vertices, 3) {
    std::memset(vertices, 0, sizeof vertices);
    const float corners[3][2] = {{10, 10}, {100, 10}, {10, 100}};
    for (int v = 0; v < 3; ++v) {
      float* f = vertices + v * 8;
      f[0] = corners[v][0];
      f[1] = corners[v][1];
      f[2] = 0.1f;
      f[3] = 0.5f;
      uint32_t white = 0xffffffffu;
      // Copies the colour's bits; assigning the integer to a float would convert its value
      // instead.
      std::memcpy(&f[4], &white, 4);
    }
  }
};
std::vector<TTriangle*> gTriangles;
}  // namespace

void InstallSim() {
  RemoveSim();
  auto owned = std::make_unique<host::dx::TSimBackend>();
  // Taken before the move, which leaves owned empty.
  gSim = owned.get();
  host::dx::InstallBackend(std::move(owned));
}

void RemoveSim() {
  if (!gSim) return;
  host::dx::InstallBackend(nullptr);
  gSim = nullptr;
}

int Calls(const char* op) { return gSim ? gSim->CountCalls(op) : 0; }
int Draws() { return gSim ? (int)gSim->draws.size() : 0; }
int DrawVertexCount(int i) { return gSim ? (int)gSim->draws.at((size_t)i).vertices.size() / 8 : 0; }
int Presents() { return gSim ? gSim->presents : 0; }
void ClearJournal() {
  if (gSim) gSim->ClearJournal();
}
void FailDeviceCreation() {
  if (gSim) gSim->FailAlways(host::dx::TDxCall::kDirectDrawCreateEx, E_FAIL);
}
void LoseAllSurfaces() { host::dx::LoseAllSurfaces(); }
void ForgetEarlierDisplays() { CDisplay::ResetCreatedOnce(); }

bool WriteSolidPng(const std::string& path, unsigned char r, unsigned char g, unsigned char b) {
  return skvtest::WriteSolidPng(path, 4, 4, r, g, b);
}

TVertexBatch* NewTriangle() {
  // Held by pointer, so the batch address handed out stays valid when the vector grows.
  gTriangles.push_back(new TTriangle);
  return &gTriangles.back()->batch;
}

void DeleteBatch(TVertexBatch* batch) {
  // The batch is a member of its TTriangle, so the enclosing object is what gets freed; an unknown
  // or null pointer matches nothing and is ignored.
  for (size_t i = 0; i < gTriangles.size(); ++i)
    if (&gTriangles[i]->batch == batch) {
      delete gTriangles[i];
      gTriangles.erase(gTriangles.begin() + (long)i);
      return;
    }
}
}  // namespace integ
