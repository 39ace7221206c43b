// The display handler with vertex batches drawn through the device, as the
// 3-D handler draws them (the 2-D handler leaves them out), so that
// particle and scrob batches reach the scripted device and its journal.
#pragma once

#include "engine/display/dxdisplayhandler.h"
#include "engine/display/dxerror.h"

class TBatchDrawingHandler : public TDxDisplayHandler {
 public:
  void DrawVertices(int primitive, const TVertexBatch& batch) override {
    IDirect3DDevice7* dev = GetData()->mDevice;
    if (!dev || batch.GetCount() <= 0) return;
    DWORD fvf = InitDrawVertices(batch.GetKind());
    DxCheck(dev->DrawPrimitive((D3DPRIMITIVETYPE)primitive, fvf, batch.GetVertices(), (DWORD)batch.GetCount(), 0),
            "batch_handler", __LINE__);
    EndDrawVertices(batch.GetKind());
  }
  void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count) override {
    IDirect3DDevice7* dev = GetData()->mDevice;
    if (!dev || batch.GetCount() <= 0 || count <= 0 || !indices) return;
    DWORD fvf = InitDrawVertices(batch.GetKind());
    DxCheck(dev->DrawIndexedPrimitive((D3DPRIMITIVETYPE)primitive, fvf, batch.GetVertices(), (DWORD)batch.GetCount(),
                                      const_cast<WORD*>(indices), (DWORD)count, 0),
            "batch_handler", __LINE__);
    EndDrawVertices(batch.GetKind());
  }
};
