// The 3-D mesh asset: a triangle list read from a ".mesh" file into a
// vertex buffer and an index array, shared through the asset cache. It
// survives device loss by reading its file again.
//
// ".mesh", little-endian: "TRIS", vertex count (u16), triangle count (u16),
// per vertex 8 s16 (x y z, normal x y z, u v; thousandths), per triangle
// 3 u16 vertex indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/base/asset.h"
#include "engine/display/displayhandler.h"
#include "engine/base/str.h"

class IDirect3DVertexBuffer7;

// A ".mesh" file's contents, checked against its own counts.
struct TMeshData {
  std::vector<float> vertices;  // 8 floats a vertex
  std::vector<uint16_t> indices;
  int VertexCount() const { return (int)(vertices.size() / 8); }
};

enum class TMeshResult {
  kOk,
  kNotMesh,    // no "TRIS" at the start (not a mesh at all)
  kTruncated,  // shorter than its header
  kTooShort,   // its counts need more data than it has
  kBadIndex,   // a triangle names a vertex past the vertex count
  kUnreadable, // missing, not a regular file, or larger than any mesh can be
};

// Parses a whole file in memory; never reads past size. On failure error
// says why, for the log.
TMeshResult ParseMesh(const uint8_t* data, size_t size, TMeshData* out, str* error);
// Reads and parses a ".mesh" file through the checked open, which refuses
// (and logs with the path) anything but a regular file of a mesh's size.
TMeshResult ReadMeshFile(const str& path, TMeshData* out, str* error);

class TModel : public TAsset {
 public:
  SKV_PLAIN_CLASSID(TModel)
  bool IsKindOf(TClassId id) const override;
  ~TModel() override;
  void Release() override;
  void Restore() override;

  // The live model the asset cache holds under the file name, or a newly
  // loaded one (cached only when the load succeeds); null on failure.
  static boost::shared_ptr<TModel> Get(const str& fileName);
  bool Load(const str& fileName);

  // Draws the triangles with the display handler (inside a 3-D frame).
  void Draw();
  bool HasVertexBuffer() const { return mVertexBuffer != nullptr; }
  int GetVertexCount() const { return mVertexCount; }
  int GetIndexCount() const { return mIndexCount; }
  const uint16_t* GetIndices() const { return mIndices.data(); }
  // The vertex buffer's vertices (model kind, 32 bytes each), or null.
  const float* GetVertices() const;
  const str& GetFileName() const { return mFileName; }

 private:
  void FreeData();
  IDirect3DVertexBuffer7* mVertexBuffer = nullptr;
  int mVertexCount = 0;
  std::vector<uint16_t> mIndices;
  int mIndexCount = 0;
  str mFileName;
};

typedef boost::shared_ptr<TModel> TModelRef;
