// Mesh models: the ".mesh" reader, the asset cache, device loss, and files
// that lie about their size.
#include <cstring>

#include "support/display_fixture.h"
#include "engine/display/model.h"

namespace {

// Writes small mesh files, loads them by name through TModel::Get and checks the vertices,
// indices, sharing and error handling. Loaded models are held by reference and found again through
// the asset cache, which can also release and restore their vertex buffers. A refused or failed
// load must give no model and leave nothing behind that affects a later one. The scripted device
// and file host count opens, record draws and fail calls on demand.
struct TMeshVertex {
  int16_t v[8];
};

// A ".mesh" file: header, vertices, then triangles.
std::vector<uint8_t> MakeMesh(const std::vector<TMeshVertex>& vertices, const std::vector<uint16_t>& indices,
                              int vertexCount = -1, int triangleCount = -1) {
  // The tag and two 16-bit counts make an 8-byte header. Each vertex then takes 16 bytes and each
  // index 2, so one triangle with three vertices is 62 bytes.
  std::vector<uint8_t> out = {'T', 'R', 'I', 'S'};
  // Writes the low byte first. -1500 arrives as 64036, hex FA24, and goes out as 24 FA.
  auto u16 = [&out](int v) {
    out.push_back((uint8_t)(v & 0xff));
    out.push_back((uint8_t)((v >> 8) & 0xff));
  };
  // A negative count means the true one. Any other value is written as it is, which lets a header
  // promise more than the file holds.
  u16(vertexCount < 0 ? (int)vertices.size() : vertexCount);
  u16(triangleCount < 0 ? (int)indices.size() / 3 : triangleCount);
  for (const TMeshVertex& v : vertices)
    for (int16_t x : v.v) u16((uint16_t)x);
  for (uint16_t i : indices) u16(i);
  return out;
}

// Values are thousandths: position in the first three, normal in the next three, texture
// coordinates in the last two.
const std::vector<TMeshVertex> kTriangle = {
    {{1000, -1500, 2000, 0, 0, -1000, 0, 0}},
    {{2000, 0, 0, 0, 0, -1000, 1000, 0}},
    {{0, 1000, 0, 0, 0, -1000, 0, 1000}},
};

class ModelTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    Display(false);
    ASSERT_TRUE(HasDevice());
  }
};

TEST_F(ModelTest, ValuesAreThousandthsAndTheBufferHoldsThem) {
  WriteFile("tri.mesh", MakeMesh(kTriangle, {0, 1, 2}));
  TModelRef m = TModel::Get(str("tri.mesh"));
  ASSERT_TRUE(m);
  EXPECT_EQ(3, m->GetVertexCount());
  EXPECT_EQ(3, m->GetIndexCount());
  const float* v = m->GetVertices();
  ASSERT_TRUE(v);
  EXPECT_FLOAT_EQ(1.0f, v[0]);
  EXPECT_FLOAT_EQ(-1.5f, v[1]);
  EXPECT_FLOAT_EQ(2.0f, v[2]);
  EXPECT_FLOAT_EQ(-1.0f, v[5]);  // normal z
  // A vertex is 8 floats, so index 8 + 6 is the u of the second one.
  EXPECT_FLOAT_EQ(1.0f, v[8 + 6]);  // second vertex u
  EXPECT_EQ(2, m->GetIndices()[2]);
}

TEST_F(ModelTest, OneFileIsOneModelWhileItLives) {
  WriteFile("tri.mesh", MakeMesh(kTriangle, {0, 1, 2}));
  TModelRef a = TModel::Get(str("tri.mesh"));
  TModelRef b = TModel::Get(str("tri.mesh"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  // Both references are alive, so the second Get is answered from the cache without opening the
  // file.
  EXPECT_EQ(1, host.Opens("tri.mesh"));
}

TEST_F(ModelTest, DeviceLossGivesANewBufferWithTheSameContents) {
  WriteFile("tri.mesh", MakeMesh(kTriangle, {0, 1, 2, 2, 1, 0}));
  TModelRef m = TModel::Get(str("tri.mesh"));
  ASSERT_TRUE(m);
  // Copied, because the vertex pointer cannot be relied on once ReleaseAll has dropped the buffer.
  std::vector<float> before(m->GetVertices(), m->GetVertices() + 3 * 8);
  GetAssetCache()->ReleaseAll();
  EXPECT_FALSE(m->HasVertexBuffer());
  EXPECT_EQ(6, m->GetIndexCount());  // the indices stay while released
  GetAssetCache()->RestoreAll();
  ASSERT_TRUE(m->HasVertexBuffer());
  EXPECT_EQ(0, std::memcmp(before.data(), m->GetVertices(), before.size() * sizeof(float)));
  EXPECT_EQ(2, host.Opens("tri.mesh"));  // read again from its file
}

TEST_F(ModelTest, DrawsItsTrianglesAsModelVertices) {
  WriteFile("tri.mesh", MakeMesh(kTriangle, {0, 1, 2}));
  TModelRef m = TModel::Get(str("tri.mesh"));
  ASSERT_TRUE(m);
  // Clears what was recorded earlier, so that the count below covers this one draw.
  sim->ClearJournal();
  // Drawing is the 3-D handler's; the installed one here is the 2-D one,
  // so the model goes through the device's indexed drawing by hand.
  TVertexBatch batch(kVertexModel, const_cast<float*>(m->GetVertices()), m->GetVertexCount());
  IDirect3DDevice7* dev = handler->GetData()->mDevice;
  ASSERT_EQ(DD_OK, dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                                             batch.GetVertices(), 3, const_cast<uint16_t*>(m->GetIndices()), 3, 0));
  ASSERT_EQ(1u, sim->draws.size());
  // Vertex 0, float 1: the y of -1500 thousandths.
  EXPECT_FLOAT_EQ(-1.5f, sim->draws[0].At(0, 1));
}

// Files that must be refused without reading past their end.
TEST_F(ModelTest, HostileFilesAreRejectedWithALogLine) {
  std::vector<uint8_t> good = MakeMesh(kTriangle, {0, 1, 2});
  // The cuts fall in the header, after two of the three vertices, and one byte before the end. The
  // claimed counts of 60000 would need 8 + 60000 * 16 + 60000 * 6 = 1320008 bytes. Index 3 is the
  // first one out of range for three vertices.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* logged;  // null: refused quietly
  } cases[] = {
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 6), "ends inside its header"},
      {"vertices cut short", std::vector<uint8_t>(good.begin(), good.begin() + 8 + 16 * 2), "need"},
      {"last index missing", std::vector<uint8_t>(good.begin(), good.end() - 1), "need"},
      {"counts larger than the data", MakeMesh(kTriangle, {0, 1, 2}, 60000, 60000), "need"},
      {"index past the vertex count", MakeMesh(kTriangle, {0, 1, 3}), "names vertex 3 of 3"},
      {"index far past", MakeMesh(kTriangle, {0, 65535, 1}), "names vertex 65535 of 3"},
      {"not a mesh", {'P', 'N', 'G', ' ', 0, 0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position in the table gives each case its own file name, so no case can meet a cache
    // entry of another.
    std::string file = std::string("bad_") + std::to_string(&c - cases) + ".mesh";
    WriteFile(file, c.bytes);
    unsigned before = LogCount("rejected");
    EXPECT_FALSE(TModel::Get(str(file.c_str())));
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged));
      EXPECT_EQ(before + 1, (unsigned)LogCount("rejected"));
    } else {
      EXPECT_EQ(before, (unsigned)LogCount("rejected"));
    }
    // A refused model must not stay in the cache, where a later Get could find it.
    EXPECT_FALSE(GetAssetCache()->Find(str(file.c_str())));
  }
}

TEST_F(ModelTest, ANameWithoutMeshIsNotAModel) {
  WriteFile("tri.bin", MakeMesh(kTriangle, {0, 1, 2}));
  EXPECT_FALSE(TModel::Get(str("tri.bin")));
  // The name is refused before the file is opened, although its contents are a good mesh.
  EXPECT_EQ(0, host.Opens("tri.bin"));
}

TEST_F(ModelTest, AFailedVertexBufferFailsTheLoad) {
  WriteFile("tri.mesh", MakeMesh(kTriangle, {0, 1, 2}));
  sim->FailCall(host::dx::TDxCall::kCreateVertexBuffer, 1, DDERR_OUTOFVIDEOMEMORY);
  EXPECT_FALSE(TModel::Get(str("tri.mesh")));
  EXPECT_TRUE(Logged("DX Error"));
  // The failure was set for one call only. This load succeeds because the failed one left nothing
  // in the cache that blocks a new attempt.
  EXPECT_TRUE(TModel::Get(str("tri.mesh")));
}
}  // namespace
