/*
 * Sends each call to the platform when there is one, otherwise to the display handler, and does
 * nothing when neither exists. State changes and the viewport need only a handler; vertex drawing
 * without a platform also has to be inside the 2-D bracket, which Direct checks on each draw.
 * Nothing is kept between calls, so a platform that starts or ends takes effect at the next one.
 */
#include "engine/sprite/drawtarget.h"

#include "engine/display/displayhandler.h"
#include "engine/display/displayhost.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"

namespace drawtarget {
namespace {
// The handler, when no platform runs and drawing is inside the 2-D bracket.
TDisplayHandler* Direct() {
  TDisplayHandler* h = GetDisplayHandler();
  if (!h) return nullptr;
  TDisplayHost* host = GetDisplayHost();
  // A missing host counts as outside the bracket: the draw is dropped with a message, while a
  // missing handler is silent.
  if (!host || !host->IsIn2d()) {
    LogMessage("Vertices drawn outside Begin2d/End2d");
    return nullptr;
  }
  return h;
}
}  // namespace

void SetTexture(const TTextureRef& texture) {
  if (TPlatform* p = GetPlatform()) return p->SetTexture(texture);
  if (TDisplayHandler* h = GetDisplayHandler()) h->SetTexture(texture);
}

void SetBlendMode(int mode) {
  if (TPlatform* p = GetPlatform()) return p->SetBlendMode(mode);
  if (TDisplayHandler* h = GetDisplayHandler()) h->SetBlendMode(mode);
}

void SetTextureFilter(int mode) {
  if (TPlatform* p = GetPlatform()) return p->SetTextureFilter(mode);
  if (TDisplayHandler* h = GetDisplayHandler()) h->SetTextureFilter(mode);
}

void GetViewport(int* x1, int* y1, int* x2, int* y2) {
  *x1 = *y1 = *x2 = *y2 = 0;
  // With neither target the caller gets 0,0,0,0, never uninitialised values.
  if (TPlatform* p = GetPlatform()) return p->GetViewport(x1, y1, x2, y2);
  if (TDisplayHandler* h = GetDisplayHandler()) h->GetViewport(x1, y1, x2, y2);
}

void DrawVertices(int primitive, const TVertexBatch& batch) {
  if (TPlatform* p = GetPlatform()) return p->DrawVertices(primitive, batch);
  if (TDisplayHandler* h = Direct()) h->DrawVertices(primitive, batch);
}

void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count) {
  if (TPlatform* p = GetPlatform()) return p->DrawIndexedVertices(primitive, batch, indices, count);
  if (TDisplayHandler* h = Direct()) h->DrawIndexedVertices(primitive, batch, indices, count);
}
}  // namespace drawtarget
