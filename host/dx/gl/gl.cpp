// The GL back end itself, and what tests and the benchmark ask of it.
// Its work is split by concern: context.cpp (the context and the window),
// surfaces.cpp (textures and render targets), state.cpp (device states as
// GL state), draw.cpp (batches and draws), text.cpp (text as pictures) and
// present.cpp (the frame on the window).
#include "host/dx/gl/gl.h"

#include "impl.h"

namespace host::dx {

TGlBackend* GetGlBackend() { return dynamic_cast<TGlBackend*>(GetBackend()); }

TGlBackend::TGlBackend() : mImpl(new TImpl) {}

TGlBackend::~TGlBackend() {
  if (mImpl->context && OnMainThread(mImpl->main)) SDL_GL_DeleteContext(mImpl->context);
}

void TGlBackend::FailNext(TGlFault point) { mImpl->fail[(int)point] = true; }

void TGlBackend::LoseDevice() {
  TImpl& m = *mImpl;
  m.Flush();
  m.batchStateValid = false;
  m.windowSurface = nullptr;
  for (TTextPicture& picture : m.pictures)
    if (m.Ready()) m.Release(picture.layer);
  m.pictures.clear();
  for (auto& [s, g] : m.surfaces) {
    if (m.Ready()) m.Release(g);
    g.onWindow = false;
    g.memoryValid = true;
  }
  LoseAllSurfaces();
}

long long TGlBackend::DeviceDrawCalls() const { return mImpl->drawCalls; }

void TGlBackend::Finish() {
  if (!mImpl->Ready()) return;
  mImpl->Flush();
  glFinish();
}

}  // namespace host::dx
