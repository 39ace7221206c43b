// The device side of the integration bench, in words the platform side can
// include: the window layer's and the device's Windows records cannot meet
// in one source file.
#pragma once

#include <string>

class TVertexBatch;

namespace integ {
// A fresh scripted adapter as the device's back end, and its removal.
void InstallSim();
void RemoveSim();
// The journal: calls of one operation, draws, presents, and the vertex
// count of draw i.
int Calls(const char* op);
int Draws();
int DrawVertexCount(int i);
int Presents();
void ClearJournal();
// Every device creation fails from now on.
void FailDeviceCreation();
// All surfaces of every device lose their memory (as on a mode switch).
void LoseAllSurfaces();
// The display of a fresh run (no earlier display in this process).
void ForgetEarlierDisplays();
// A solid 4 x 4 RGB PNG.
bool WriteSolidPng(const std::string& path, unsigned char r, unsigned char g, unsigned char b);
// Three window-pixel vertices (a triangle) in a batch; the caller deletes
// it with DeleteBatch.
TVertexBatch* NewTriangle();
void DeleteBatch(TVertexBatch* batch);
}  // namespace integ
