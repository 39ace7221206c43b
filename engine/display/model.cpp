/*
 * Turns ".mesh" files into drawable models. Get looks in the asset cache and otherwise has Load
 * resolve the name, read and check the file with ReadMeshFile and ParseMesh, and copy the vertices
 * into a Direct3D vertex buffer while the indices stay in a plain array. Release drops just the
 * vertex buffer; Restore runs Load again from the remembered file name, and until then Draw does
 * nothing.
 */
#include "engine/display/model.h"

#include <cstdio>
#include <cstring>

#include "engine/display/displayhost.h"
#include "engine/display/dxdisplayhandler.h"
#include "engine/display/dxerror.h"
#include "engine/base/log.h"
#include "engine/base/os/filecheck.h"

namespace {
// The source name that goes with the line number in DirectX error lines from here.
const char kModelSource[] = "platform/model";
constexpr size_t kHeader = 8;   // "TRIS", two counts
constexpr size_t kVertex = 16;  // 8 x s16
constexpr size_t kTriangle = 6;  // 3 x u16

// Read byte by byte, as file fields need not be aligned for the host.
uint16_t U16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
int16_t S16(const uint8_t* p) { return (int16_t)U16(p); }

// The largest file the format can describe: both counts at their u16 limit.
constexpr int64_t kMeshFileLimit = kHeader + 65535 * kVertex + 65535 * kTriangle;

}  // namespace

// Checks run from the cheapest on, and out is filled only once the size is known to suffice. After
// kBadIndex out holds a partial mesh, so it must be used only on kOk.
TMeshResult ParseMesh(const uint8_t* data, size_t size, TMeshData* out, str* error) {
  if (size < 4 || std::memcmp(data, "TRIS", 4) != 0) return TMeshResult::kNotMesh;
  if (size < kHeader) {
    *error = "the file ends inside its header";
    return TMeshResult::kTruncated;
  }
  size_t vertices = U16(data + 4), triangles = U16(data + 6);
  // 3 vertices and 1 triangle need 8 + 48 + 6 = 62 bytes. Both counts are at most 65535, so the
  // sum stays under 1.5 MB and cannot overflow. Extra bytes at the end are ignored.
  size_t need = kHeader + vertices * kVertex + triangles * kTriangle;
  if (need > size) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%zu vertices and %zu triangles need %zu bytes, the file has %zu", vertices,
                  triangles, need, size);
    *error = buf;
    return TMeshResult::kTooShort;
  }
  out->vertices.resize(vertices * 8);
  const uint8_t* p = data + kHeader;
  // Thousandths to units: a stored 1500 becomes 1.5.
  for (size_t i = 0; i < vertices * 8; ++i, p += 2) out->vertices[i] = S16(p) * 0.001f;
  out->indices.resize(triangles * 3);
  for (size_t i = 0; i < triangles * 3; ++i, p += 2) {
    uint16_t index = U16(p);
    // With 3 vertices, indices 0 to 2 pass and 3 is refused. Draw relies on this, as it hands the
    // indices on without checking them.
    if (index >= vertices) {
      char buf[120];
      std::snprintf(buf, sizeof buf, "triangle %zu names vertex %u of %zu", i / 3, index, vertices);
      *error = buf;
      return TMeshResult::kBadIndex;
    }
    out->indices[i] = index;
  }
  return TMeshResult::kOk;
}

TMeshResult ReadMeshFile(const str& path, TMeshData* out, str* error) {
  std::string bytes;
  TFileCheck why = TFileCheck::kMissing;
  if (!ReadCheckedFile(path.c_str(), kMeshFileLimit, &bytes, &why)) {
    *error = why == TFileCheck::kMissing ? "the file cannot be opened" : "the file was refused";
    return TMeshResult::kUnreadable;
  }
  return ParseMesh((const uint8_t*)bytes.data(), bytes.size(), out, error);
}

bool TModel::IsKindOf(TClassId id) const { return id == &TModel::ClassId || TAsset::IsKindOf(id); }

TModel::~TModel() { FreeData(); }

// Leaves mFileName alone: Restore passes that very string to Load by reference, and Load calls
// this before using it.
void TModel::FreeData() {
  if (mVertexBuffer) mVertexBuffer->Release();
  mVertexBuffer = nullptr;
  mVertexCount = 0;
  mIndices.clear();
  mIndexCount = 0;
}

// Keeps the indices, counts and file name; the null pointer is what makes Draw skip the model.
void TModel::Release() {
  if (mVertexBuffer) mVertexBuffer->Release();
  mVertexBuffer = nullptr;
}

void TModel::Restore() { Load(mFileName); }

// The kind check must come before the static cast, since the cache holds other assets too.
TModelRef TModel::Get(const str& fileName) {
  TAssetCache* cache = GetAssetCache();
  if (TAssetRef a = cache ? cache->Find(fileName) : TAssetRef())
    if (a->IsKindOf(&TModel::ClassId)) return boost::static_pointer_cast<TModel>(a);
  TModelRef model(new TModel);
  if (!model->Load(fileName)) return TModelRef();
  if (cache) cache->Add(fileName, model);
  return model;
}

bool TModel::Load(const str& fileName) {
  TDxDisplayHandler* handler = GetDxDisplayHandler();
  IDirect3D7* d3d = handler ? handler->GetData()->mDirect3D : nullptr;
  if (!d3d) return false;
  // From here on the old mesh is gone, even if the new file is refused. Without Direct3D the
  // function has already returned and the old one is kept.
  FreeData();
  if (fileName.find(".mesh") == str::npos) return false;
  str path;
  TDisplayHost* host = GetDisplayHost();
  if (!host || !host->ResolveFile(fileName, &path)) return false;
  TMeshData mesh;
  str error;
  TMeshResult parsed = ReadMeshFile(path, &mesh, &error);
  if (parsed == TMeshResult::kNotMesh) return false;  // not ours: quietly
  if (parsed != TMeshResult::kOk) {
    LogMessage("Mesh %s rejected: %s (%s)", fileName.c_str(), error.c_str(), path.c_str());
    return false;
  }
  mIndices = mesh.indices;
  mIndexCount = (int)mesh.indices.size();
  // Position, normal and one texture coordinate pair are 3 + 3 + 2 floats, 32 bytes, the same
  // order ParseMesh writes, so one memcpy fills the buffer.
  D3DVERTEXBUFFERDESC desc = {sizeof desc, D3DVBCAPS_SYSTEMMEMORY, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                              (DWORD)mesh.VertexCount()};
  // A mesh without vertices still loads; it has no vertex buffer and draws nothing.
  if (mesh.VertexCount() > 0) {
    HRESULT hr = d3d->CreateVertexBuffer(&desc, &mVertexBuffer, 0);
    if (FAILED(hr)) {
      DxLogError(hr, kModelSource, __LINE__);
      mVertexBuffer = nullptr;
      return false;
    }
    void* at = nullptr;
    hr = mVertexBuffer->Lock(DDLOCK_DISCARDCONTENTS | DDLOCK_WAIT, &at, nullptr);
    if (FAILED(hr)) {
      DxLogError(hr, kModelSource, __LINE__);
      return false;
    }
    std::memcpy(at, mesh.vertices.data(), mesh.vertices.size() * sizeof(float));
    DX_CHECK(mVertexBuffer->Unlock(), kModelSource);
  }
  mVertexCount = mesh.VertexCount();
  mFileName = fileName;
  return true;
}

const float* TModel::GetVertices() const {
  return mVertexBuffer ? static_cast<const float*>(mVertexBuffer->Vertices()) : nullptr;
}

// Draws nothing without a handler, between Release and a successful Restore, or for a mesh without
// triangles.
void TModel::Draw() {
  TDisplayHandler* h = GetDisplayHandler();
  if (!h || !mVertexBuffer || mIndexCount == 0) return;
  TVertexBatch batch(kVertexModel, const_cast<float*>(GetVertices()), mVertexCount);
  h->DrawIndexedVertices(D3DPT_TRIANGLELIST, batch, mIndices.data(), mIndexCount);
}
