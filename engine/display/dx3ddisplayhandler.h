// The display handler the engine installs: the DirectDraw handler with its
// 3-D operations filled in (transforms, projections, culling, ambient
// light, lights, materials, the 3-D states, vertex drawing and a
// ray/triangle test for picking).
#pragma once

#include "engine/display/dxdisplayhandler.h"

class TDx3DDisplayHandler : public TDxDisplayHandler {
 public:
  static TDx3DDisplayHandler* Create();

  bool IntersectTriangle(const TVec3& origin, const TVec3& dir, const TVec3& a, const TVec3& b, const TVec3& c,
                         float* distance, TVec3* hit) override;
  void SetMaterial(const TMaterial& material) override;
  void SetLight(int index, const TLight* light) override;
  bool Begin3d() override;
  void End3d() override {}
  void SetDisplay(int width, int height, bool fullscreen, bool force, bool quiet, bool hosted) override;
  void DrawVertices(int primitive, const TVertexBatch& batch) override;
  void DrawIndexedVertices(int primitive, const TVertexBatch& batch, const uint16_t* indices, int count) override;
  void SetWorldTransform(const TMatrix& m) override;
  void SetViewTransform(const TMatrix& m) override;
  void SetProjectionTransform(const TMatrix& m) override;
  void LookAt(const TVec3& eye, const TVec3& target, const TVec3& up) override;
  void SetPerspective(float nearPlane, float farPlane, float fov, float aspect) override;
  void SetOrtho(float nearPlane, float farPlane) override;
  void GetWorldTransform(TMatrix* m) override;
  void GetViewTransform(TMatrix* m) override;
  void GetProjectionTransform(TMatrix* m) override;
  void SetCullMode(int mode) override;
  void SetAmbientLight(const TColor& color) override;

  // The material every display set-up starts with.
  static TMaterial DefaultMaterial();

 protected:
  TDx3DDisplayHandler() {}
};
