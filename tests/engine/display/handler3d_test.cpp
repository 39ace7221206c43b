// The 3-D handler's transforms, projections and picking, against values
// worked out by hand on the scripted display.
#include <cmath>

#include "support/display_fixture.h"
#include "engine/display/dx3ddisplayhandler.h"

namespace {
// Drives a 3-D display handler through its matrix setters, camera and projection helpers and
// triangle test, and compares the results with numbers worked out by hand. The fixture replaces
// the installed handler before the display is opened, and the tests then act through h3 and read
// the matrices back through View and Projection. Matrices follow the row-vector convention, with
// translation in the last row. Expected values sit in a plain 4 x 4 array so that they can be
// written as nested braces.
struct M4 {
  float m[4][4];
};

M4 Identity() {
  M4 r = {};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
  return r;
}

// Compares within 1e-5, since the matrices come from float trigonometry. The label counts from
// one: r = 3, c = 2 prints as m43.
void ExpectMatrix(const M4& want, const TMatrix& got) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(want.m[r][c], got.m[r][c], 1e-5) << "m" << r + 1 << c + 1;
}

class Handler3dTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // The old handler is uninstalled before it is deleted, so the global pointer never refers to a
    // destroyed object.
    SetDisplayHandler(nullptr);
    delete handler;
    // h3 and handler point to the same object, so it may be deleted through only one of them. h3
    // keeps the derived type for the 3-D calls.
    h3 = TDx3DDisplayHandler::Create();
    handler = h3;
    SetDisplayHandler(handler);
    Display(false);
    ASSERT_TRUE(HasDevice());
  }
  TMatrix View() {
    TMatrix m;
    h3->GetViewTransform(&m);
    return m;
  }
  TMatrix Projection() {
    TMatrix m;
    h3->GetProjectionTransform(&m);
    return m;
  }
  TDx3DDisplayHandler* h3 = nullptr;
};
}  // namespace

TEST_F(Handler3dTest, SetUpLeavesIdentityWorldAndViewAndTheDefaultPerspective) {
  TMatrix world;
  h3->GetWorldTransform(&world);
  ExpectMatrix(Identity(), world);
  ExpectMatrix(Identity(), View());
  // fov pi/4: c = cot(pi/8); aspect 600 / 800; near 0.1, far 1000.
  const float c = 1.0f / std::tan((float)M_PI / 8);
  M4 want = {};
  // 600 / 800 = 0.75 narrows x against y: c is about 2.414, which gives about 1.811 here.
  want.m[0][0] = 0.75f * c;
  want.m[1][1] = c;
  want.m[2][2] = 1000.0f / 999.9f;
  want.m[2][3] = 1;
  // Together with m33 this maps depth to 0..1: z = 0.1 gives 0 and z = 1000 gives 1 after the
  // division by w = z.
  want.m[3][2] = -0.1f * 1000.0f / 999.9f;
  ExpectMatrix(want, Projection());
}

TEST_F(Handler3dTest, LookAtBuildsALeftHandedView) {
  struct Case {
    const char* name;
    TVec3 eye, target;
    M4 want;
  } cases[] = {
      // Looking down +z from 10 units before the origin: a move of 10 along z.
      {"from -z", {0, 0, -10}, {0, 0, 0}, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}}}},
      // Looking down -x from (3, 0, 0): x axis (0, 0, 1), y (0, 1, 0), z (-1, 0, 0).
      {"from +x", {3, 0, 0}, {0, 0, 0}, {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 3, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h3->LookAt(c.eye, c.target, TVec3{0, 1, 0});
    ExpectMatrix(c.want, View());
  }
  // The eye itself lands on the view's origin, the target 3 ahead on z.
  TMatrix v = View();
  // Uses the view left by the last case, so "from +x" must stay last. For the eye (3, 0, 0) this
  // is 3 * -1 + 3 = 0.
  float eyeZ = 3 * v.m[0][2] + v.m[3][2];
  EXPECT_NEAR(0, eyeZ, 1e-5);
  // The target is the origin, so its view depth is the translation alone.
  EXPECT_NEAR(3, v.m[3][2], 1e-5);
}

TEST_F(Handler3dTest, PerspectiveAndOrthoProjections) {
  // fov pi/2: c = 1; near 1, far 101.
  struct Case {
    // Aspect 0 selects the viewport's own ratio, 600 / 800 = 0.75. Any other value here is used as
    // given, so 2 yields 2 * c = 2.
    float aspect, wantM11;
  } cases[] = {{0, 0.75f}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aspect);
    h3->SetPerspective(1, 101, (float)M_PI / 2, c.aspect);
    M4 want = {};
    want.m[0][0] = c.wantM11;
    want.m[1][1] = 1;
    // far / (far - near) = 101 / 100.
    want.m[2][2] = 1.01f;
    want.m[2][3] = 1;
    want.m[3][2] = -1.01f;
    ExpectMatrix(want, Projection());
    ExpectMatrix(want, h3->GetData()->mProjection);
    EXPECT_FLOAT_EQ(1, h3->GetData()->mNear);
    EXPECT_FLOAT_EQ(101, h3->GetData()->mFar);
  }
  // The viewport's 800 x 600 as the box, depth 2..12 mapped to 0..1.
  h3->SetOrtho(2, 12);
  M4 want = {};
  want.m[0][0] = 2.0f / 800;
  want.m[1][1] = 2.0f / 600;
  // 1 / (12 - 2) = 0.1, and the offset is -2 * 0.1 = -0.2, so depth 2 gives 0 and depth 12 gives
  // 1.
  want.m[2][2] = 0.1f;
  want.m[3][2] = -0.2f;
  want.m[3][3] = 1;
  ExpectMatrix(want, Projection());
  EXPECT_FLOAT_EQ(2, h3->GetData()->mNear);
  EXPECT_FLOAT_EQ(12, h3->GetData()->mFar);
}

TEST_F(Handler3dTest, TransformsReadBackWhatWasSet) {
  // Sixteen different values, 1 to 16, expose a transposed copy: row 0 column 1 holds 2, but row 1
  // column 0 holds 5.
  TMatrix m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = (float)(r * 4 + c + 1);
  TMatrix got;
  h3->SetWorldTransform(m);
  h3->GetWorldTransform(&got);
  // The cast needs TMatrix to be laid out as sixteen floats in row order, like M4.
  ExpectMatrix(reinterpret_cast<const M4&>(m), got);
  h3->SetViewTransform(m);
  ExpectMatrix(reinterpret_cast<const M4&>(m), View());
  h3->SetProjectionTransform(m);
  ExpectMatrix(reinterpret_cast<const M4&>(m), Projection());
  ExpectMatrix(reinterpret_cast<const M4&>(m), h3->GetData()->mProjection);
  // The world was not touched by the others.
  h3->GetWorldTransform(&got);
  EXPECT_FLOAT_EQ(1, got.m[0][0]);
}

TEST_F(Handler3dTest, RaysThroughAndBesideATriangle) {
  const TVec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  // t is measured in lengths of dir from the origin, so point = origin + t * dir. Both faces and
  // the corners count as hits, and so does a plane behind the origin: from z = 1 along +z, t is
  // -1. The point (0.75, 0.75) misses because its sum of 1.5 lies past the long edge x + y = 1.
  struct Case {
    const char* name;
    TVec3 origin, dir;
    bool hit;
    float t;
    TVec3 point;
  } cases[] = {
      {"through the inside", {0.25f, 0.25f, -1}, {0, 0, 1}, true, 1, {0.25f, 0.25f, 0}},
      {"from the other side", {0.25f, 0.25f, 2}, {0, 0, -1}, true, 2, {0.25f, 0.25f, 0}},
      {"through a corner", {0, 0, -1}, {0, 0, 1}, true, 1, {0, 0, 0}},
      {"behind the origin", {0.25f, 0.25f, 1}, {0, 0, 1}, true, -1, {0.25f, 0.25f, 0}},
      {"beside the long edge", {0.75f, 0.75f, -1}, {0, 0, 1}, false, 0, {}},
      {"beside a short edge", {-0.1f, 0.5f, -1}, {0, 0, 1}, false, 0, {}},
      {"parallel to the plane", {0.25f, 0.25f, -1}, {1, 0, 0}, false, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    float t = 99;
    TVec3 p{9, 9, 9};
    EXPECT_EQ(k.hit, h3->IntersectTriangle(k.origin, k.dir, a, b, c, &t, &p));
    // On a miss only the return value is checked, which leaves the contents of t and p open.
    if (!k.hit) continue;
    EXPECT_NEAR(k.t, t, 1e-5);
    EXPECT_NEAR(k.point.x, p.x, 1e-5);
    EXPECT_NEAR(k.point.y, p.y, 1e-5);
    EXPECT_NEAR(k.point.z, p.z, 1e-5);
  }
}
