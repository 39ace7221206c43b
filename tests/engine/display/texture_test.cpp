// Textures: cache keys and factories, options, alpha decisions, extension
// fall-back, masks, square-only devices, locks, and sprite geometry.
#include <cmath>

#include "support/display_fixture.h"
#include "host/dx/sim/sim.h"
#include "engine/base/log.h"
#include "engine/display/texture.h"
#include "engine/display/texturedata.h"

namespace {
// The cast gives null when the texture's data is of another class. The tests use the result
// unchecked, so call this on textures whose data is a TDxTextureData.
TDxTextureData* Data(const TTextureRef& t) { return dynamic_cast<TDxTextureData*>(t->GetData()); }

// Builds RGBA rows in which each column differs from its neighbours in red and alpha, so a shifted
// or wrongly picked pixel shows. Alpha is 255 - 8x: 255 in column 0, 247 in column 1, 135 in
// column 15. Widths above 16 would make red wrap, since x * 16 is cut to a byte.
std::vector<uint8_t> Gradient(int w, int h) {
  std::vector<uint8_t> v((size_t)w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &v[((size_t)y * w + x) * 4];
      p[0] = (uint8_t)(x * 16);
      p[1] = (uint8_t)(y * 16);
      p[2] = 90;
      p[3] = (uint8_t)(255 - x * 8);
    }
  return v;
}
}  // namespace

// SetUp writes the image files but opens no display. Each test calls Show() itself, so it can
// first change the simulated adapter or add files of its own.
class TextureTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    TPngSpec rgba;
    rgba.width = 16;
    rgba.height = 8;
    rgba.colorType = 6;
    rgba.rgba = Gradient(16, 8);
    WriteFile("rgba.png", MakePng(rgba));
    // Colour type 2 is PNG truecolour with no alpha channel. The same picture thus exists with and
    // without alpha, and alpha on a texture from rgb.png must come from the request.
    TPngSpec rgb = rgba;
    rgb.colorType = 2;
    WriteFile("rgb.png", MakePng(rgb));
    // Neither side is a power of two, so a test can tell the image's size from a surface size
    // rounded up.
    WriteFile("photo.jpg", MakeJpeg(20, 10, false, 10, 200, 30));
  }
  void Show(bool fullscreen = false) {
    Display(fullscreen);
    // A failed ASSERT in a helper returns from the helper, not from the test that called it. The
    // test then runs on without a device.
    ASSERT_TRUE(HasDevice());
  }
};

TEST_F(TextureTest, KeysAndTheCache) {
  // MakeKey turns the backslash into a slash, so both spellings of a path share one entry.
  // MakeMaskKey below keeps the backslash as given.
  EXPECT_EQ("common/cursor.png:tex", std::string(TTexture::MakeKey("common\\cursor.png", false, false, false).c_str()));
  EXPECT_EQ("a/b.png:a:m:s:tex", std::string(TTexture::MakeKey("a/b.png", true, true, true).c_str()));
  EXPECT_EQ("a\\b.png:m.png:m:tex", std::string(TTexture::MakeMaskKey("a\\b.png", "m.png", true, false).c_str()));
  Show();
  TTextureRef a = TTexture::Get("rgb.png", 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, TTexture::Get("rgb.png", 0));
  EXPECT_EQ(1, host.Opens("rgb.png"));
  // The flag leads to another cache entry, so the same file yields a second texture while the
  // first is still held.
  EXPECT_NE(a, TTexture::Get("rgb.png", TTexture::kWithAlpha));
  EXPECT_FALSE(TTexture::Get("missing.png", 0));
  // A failed load must leave no entry behind under the key it would have had.
  EXPECT_FALSE(FindAsset("missing.png:tex"));

  TTextureRef made = TTexture::Create(8, 8, false);
  ASSERT_TRUE(made);
  str key = TTexture::MakeRenderTargetKey(made.get());
  EXPECT_EQ(made, FindAsset(key));
  // This drops the last reference. The cache does not keep a texture alive by itself, so the entry
  // has to go with it.
  made.reset();
  EXPECT_FALSE(FindAsset(key));
}

TEST_F(TextureTest, TheFirstRequestDecidesAlpha) {
  Show();
  struct Case {
    const char* file;
    int first, second;
    bool alpha;
  } cases[] = {
      {"rgba.png", 4, 0, false},
      {"rgba.png", 0, 4, true},
      {"rgb.png", 0, 0, false},
      {"rgb.png", 2, 2, true},
  };
  // Both references die at the end of each pass, so the next row loads its file afresh. If they
  // lived on, the second row would get the first row's texture, which has no alpha.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.first) + " then " + std::to_string(c.second));
    TTextureRef a = TTexture::Get(c.file, c.first);
    TTextureRef b = TTexture::Get(c.file, c.second);
    ASSERT_TRUE(a);
    // The second request gets the existing object whatever its flags are. With rgba.png, 4 then 0
    // stays without alpha, and 0 then 4 stays with it.
    EXPECT_EQ(a, b);
    EXPECT_EQ(c.alpha, a->HasAlpha());
  }
}

TEST_F(TextureTest, OptionSuffixes) {
  Show();
  struct Case {
    const char* path;
    int flags;
  } cases[] = {
      {"rgb.png?simple", TTextureData::kSimple},
      {"rgb.png?simple,slow", TTextureData::kSimple | TTextureData::kSlow},
      {"rgb.png?alpha", TTextureData::kAlpha},
      {"rgb.png?rt", TTextureData::kRenderTarget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TTextureRef t = TTexture::Get(c.path, TTexture::kNoAlpha);
    ASSERT_TRUE(t);
    // kAutoAlpha is masked out, so the comparison covers just the flags that the suffix asks for.
    EXPECT_EQ(c.flags, t->GetData()->mFlags & ~TTextureData::kAutoAlpha);
    // The stored name keeps the whole suffix, options included, not the bare file name.
    EXPECT_EQ(std::string(c.path), t->GetData()->mFileName.c_str());
  }
  // Simple and slow: a plain surface in system memory, height a power of two
  // of the image's, width the buffer side.
  TTextureRef t = TTexture::Get("rgb.png?simple,slow", 0);
  const DDSURFACEDESC2& d = Data(t)->GetSurface()->Desc();
  EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
  EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN);
  EXPECT_EQ(16u, d.dwWidth);
  EXPECT_EQ(8u, d.dwHeight);
}

TEST_F(TextureTest, ExtensionFallBack) {
  Show();
  TTextureRef png = TTexture::Get("rgb", 0);
  ASSERT_TRUE(png);
  EXPECT_EQ(16, png->GetWidth());
  // The option suffix has to be set aside before an extension is tried: the name opened is
  // photo.jpg, with "?simple" turned into the simple flag.
  TTextureRef jpg = TTexture::Get("photo?simple", 0);
  ASSERT_TRUE(jpg);
  // These are the image's own 20 x 10, not the size of the surface that holds it.
  EXPECT_EQ(20, jpg->GetWidth());
  EXPECT_EQ(10, jpg->GetHeight());
  EXPECT_TRUE(jpg->IsSimple());
  EXPECT_EQ(1, host.Opens("photo.png"));  // tried first
  EXPECT_EQ(1, host.Opens("photo.jpg"));
}

TEST_F(TextureTest, MasksTakeTheMaskRedAsAlpha) {
  Show();
  TPngSpec mask;
  mask.width = 16;
  mask.height = 8;
  // Red is 77, green and blue are 0 and alpha is 255, so taking alpha from the wrong channel of
  // the mask would give 0 or 255 instead of 77.
  mask.rgba = SolidRgba(16, 8, 77, 0, 0, 255);
  WriteFile("mask.png", MakePng(mask));
  TPngSpec other = mask;
  // This mask does not match the 16 x 8 image. The request still succeeds, but the mask is left
  // out and the image keeps its own alpha.
  other.width = other.height = 32;
  other.rgba = SolidRgba(32, 32, 77, 0, 0, 255);
  WriteFile("big_mask.png", MakePng(other));

  TTextureRef plain = TTexture::Get("rgb.png", TTexture::kWithAlpha);
  TTextureRef masked = TTexture::GetMasked("rgb.png", "mask.png", 0);
  TTextureRef wrongSize = TTexture::GetMasked("rgba.png", "big_mask.png", 0);
  ASSERT_TRUE(plain && masked && wrongSize);
  EXPECT_NE(plain, masked);
  // The request passed no flags and rgb.png has no alpha channel, so the alpha here comes from the
  // mask.
  EXPECT_TRUE(masked->HasAlpha());
  uint8_t* p;
  int pitch;
  ASSERT_TRUE(masked->Lock(&p, nullptr, nullptr, &pitch));
  EXPECT_EQ(77, p[3]);
  masked->Unlock();
  ASSERT_TRUE(wrongSize->Lock(&p, nullptr, nullptr, &pitch));
  EXPECT_EQ(255, p[3]);  // the image's own alpha at x = 0
  // Byte 7 is the alpha of the second pixel, where Gradient gives 255 - 1 * 8 = 247.
  EXPECT_EQ(255 - 8, p[7]);
  wrongSize->Unlock();
}

TEST_F(TextureTest, SquareOnlyDevices) {
  // The capability is set before Show(), so that it is in place when the device is made.
  sim->adapter.devices[0].d3dDevices[0].desc.dpcTriCaps.dwTextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
  TPngSpec wide;
  wide.width = 256;
  wide.height = 64;
  WriteFile("wide.png", MakePng(wide));
  Show();
  ASSERT_TRUE(handler->NeedsSquareTextures());
  TTextureRef t = TTexture::Get("wide.png", 0);
  ASSERT_TRUE(t);
  // The 256 x 64 image gets a 256 x 256 surface, the longer side deciding. The simple texture
  // below keeps 256 x 64, and the created 64 x 16 one grows to 64 x 64.
  EXPECT_EQ(256, Data(t)->GetSurfaceWidth());
  EXPECT_EQ(256, Data(t)->GetSurfaceHeight());
  TTextureRef s = TTexture::GetSimple("wide.png");
  ASSERT_TRUE(s);
  EXPECT_EQ(256, Data(s)->GetSurfaceWidth());
  EXPECT_EQ(64, Data(s)->GetSurfaceHeight());
  TTextureRef made = TTexture::Create(64, 16, false);
  ASSERT_TRUE(made);
  EXPECT_EQ(64, Data(made)->GetSurfaceHeight());
}

TEST_F(TextureTest, A16BitLockRoundTrip) {
  // The desktop depth has to be set before Show(), as the textures take 16-bit formats from it.
  sim->adapter.desktopBpp = 16;
  Show();
  struct Case {
    bool alpha;
    DWORD alphaMask;
  } cases[] = {{true, 0xf000}, {false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha ? "A4R4G4B4" : "R5G6B5");
    TTextureRef t = TTexture::Create(8, 8, c.alpha);
    ASSERT_TRUE(t);
    EXPECT_EQ(16u, Data(t)->GetSurface()->Desc().ddpfPixelFormat.dwRGBBitCount);
    EXPECT_EQ(c.alphaMask, Data(t)->GetSurface()->Desc().ddpfPixelFormat.dwRGBAlphaBitMask);
    uint8_t* p;
    int w, h, pitch;
    ASSERT_TRUE(t->Lock(&p, &w, &h, &pitch));
    // Lock hands out four bytes a pixel whatever the surface holds: 8 pixels make 32 bytes, where
    // the 16-bit row itself needs 16.
    EXPECT_EQ(8 * 4, pitch);
    for (int i = 0; i < 64; ++i) {
      p[i * 4 + 0] = 0xff;  // blue
      p[i * 4 + 1] = 0x00;
      p[i * 4 + 2] = 0x88;  // red
      p[i * 4 + 3] = 0x77;
    }
    t->Unlock();
    // The second lock reads back what Unlock packed into 16 bits, so the values below have been
    // through both conversions.
    ASSERT_TRUE(t->Lock(&p, &w, &h, &pitch));
    EXPECT_EQ(0xff, p[0]);
    EXPECT_EQ(0x00, p[1]);
    // Red 0x88 in 4 bits is 8, which widens to 0x88 again. In 5 bits it is 17, and 17 << 3 | 17 >>
    // 2 gives 0x8c.
    EXPECT_EQ(c.alpha ? 0x88 : 0x8c, p[2]);  // 4 or 5 bits of red, widened back
    // With four alpha bits 0x77 survives unchanged. A format without alpha reads back as opaque,
    // whatever was written.
    EXPECT_EQ(c.alpha ? 0x77 : 0xff, p[3]);
    t->Unlock();
  }
}

TEST_F(TextureTest, DrawingOutsideThe2dBracketIsRefused) {
  Show();
  TTextureRef t = TTexture::Get("rgb.png", 0);
  // From here the journal holds just the two calls below, so an empty draw list means that both
  // were refused.
  sim->ClearJournal();
  t->DrawSprite(10, 10, 1, 1, 0, 0);
  t->Draw(0, 0, 1, 1, nullptr);
  EXPECT_TRUE(sim->draws.empty());
  EXPECT_TRUE(Logged("Attempt to call TTexture::DrawSprite outside of Begin2d/End2d"));
  EXPECT_TRUE(Logged("Attempt to call TTexture::Draw outside of Begin2d/End2d"));
}

// Each expected corner is the position, less the registration point or half the scaled size, less
// half a pixel, which lines texels up with pixel centres in this Direct3D generation. Centred: 100
// - 8 - 0.5 = 91.5 and 50 - 4 - 0.5 = 45.5. The quarter turn takes the corner at (16, 0) to (0,
// 16), hence 99.5 and 65.5. The half pixel comes off after the turn.
TEST_F(TextureTest, SpriteGeometry) {
  Show();
  TTextureRef t = TTexture::Get("rgb.png", 0);  // 16 x 8 in a 16 x 8 surface
  ASSERT_TRUE(t);
  host.in2d = true;
  const float kPi = 3.14159265f;
  struct Case {
    const char* name;
    float x, y, sx, sy, angle;
    bool reg;
    float rx, ry;
    int flags;
    float corners[8];  // x, y of the four fan corners
  } cases[] = {
      {"centred", 100, 50, 1, 1, 0, false, 0, 0, 0, {91.5f, 45.5f, 107.5f, 45.5f, 107.5f, 53.5f, 91.5f, 53.5f}},
      {"registration point", 100, 50, 2, 1, 0, true, 0, 0, 0,
       {99.5f, 49.5f, 131.5f, 49.5f, 131.5f, 57.5f, 99.5f, 57.5f}},
      {"mirrored to the left of the position", 100, 50, 1, 1, 0, true, 0, 0, 1,
       {99.5f, 49.5f, 83.5f, 49.5f, 83.5f, 57.5f, 99.5f, 57.5f}},
      {"mirrored vertically", 100, 50, 1, 1, 0, true, 0, 0, 2,
       {99.5f, 49.5f, 115.5f, 49.5f, 115.5f, 41.5f, 99.5f, 41.5f}},
      {"quarter turn clockwise", 100, 50, 1, 1, kPi / 2, true, 0, 0, 0,
       {99.5f, 49.5f, 99.5f, 65.5f, 91.5f, 65.5f, 91.5f, 49.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->ClearJournal();
    TVec2 reg(c.rx, c.ry);
    // A null registration point centres the sprite. A point of (0, 0) puts the image's top left
    // corner on the position, and mirroring then flips the sprite across that point.
    t->DrawSprite(TVec2(c.x, c.y), 0.5f, c.sx, c.sy, c.angle, c.reg ? &reg : nullptr, nullptr, c.flags);
    ASSERT_EQ(1u, sim->draws.size());
    const host::dx::TDrawRecord& d = sim->draws[0];
    EXPECT_EQ(D3DPT_TRIANGLEFAN, d.type);
    EXPECT_EQ(452u, d.fvf);
    // Four vertices of eight values each.
    ASSERT_EQ(32u, d.vertices.size());
    for (int v = 0; v < 4; ++v) {
      EXPECT_NEAR(c.corners[v * 2], d.At(v, 0), 1e-3) << "corner " << v;
      EXPECT_NEAR(c.corners[v * 2 + 1], d.At(v, 1), 1e-3) << "corner " << v;
      EXPECT_FLOAT_EQ(0.1f, d.At(v, 2));
      EXPECT_FLOAT_EQ(0.5f, d.At(v, 3));
      // Alpha 0.5 becomes 127 (0x7f), as 127.5 is cut and not rounded up. The colour stays white.
      EXPECT_EQ(0x7fffffffu, d.Diffuse(v));
    }
    // Value 6 is the horizontal texture coordinate. It runs from 0 to 1 because the image fills
    // its surface.
    EXPECT_FLOAT_EQ(0, d.At(0, 6));
    EXPECT_FLOAT_EQ(1, d.At(2, 6));
    EXPECT_EQ(Data(t)->GetSurface()->Id(), d.state.textureId);
  }
}

TEST_F(TextureTest, SpritesAreCutAtTheGuardEdges) {
  Show();
  TTextureRef t = TTexture::Get("rgb.png", 0);
  host.in2d = true;
  sim->ClearJournal();
  TVec2 reg(0, 0);
  // 16 wide scaled by 100: from -800 to 800, cut at -256 on the left.
  t->DrawSprite(TVec2(-800, 0), 1, 100, 1, 0, &reg, nullptr, 0);
  ASSERT_EQ(1u, sim->draws.size());
  const auto& d = sim->draws[0];
  EXPECT_FLOAT_EQ(-256.5f, d.At(0, 0));
  // The cut takes 544 of the sprite's 1600 pixels, so the coordinate starts at 0.34. Moving the
  // corner without the coordinate would squeeze the picture into the part that is left.
  EXPECT_NEAR((800.0f - 256.0f) / 1600.0f, d.At(0, 6), 1e-5);
  sim->ClearJournal();
  // From 1000 to 2600, cut at 1200 on the right: 200 of 1600 pixels remain, so the coordinate ends
  // at 0.125.
  t->DrawSprite(TVec2(1000, 0), 1, 100, 1, 0, &reg, nullptr, 0);
  EXPECT_FLOAT_EQ(1199.5f, sim->draws[0].At(1, 0));
  EXPECT_NEAR(200.0f / 1600.0f, sim->draws[0].At(1, 6), 1e-5);
}

TEST_F(TextureTest, NegativeAlphaUsesTheVertexAlphaOnly) {
  Show();
  TTextureRef t = TTexture::Get("rgba.png", 0);
  host.in2d = true;
  // The sign picks the blend and the size gives the alpha: 0.25 * 255 = 63.75, cut to 63.
  // SELECTARG2 takes the second argument alone, so the texture's alpha has no part in it.
  t->DrawSprite(10, 10, -0.25f, 1, 0, 0);
  ASSERT_EQ(1u, sim->draws.size());
  EXPECT_EQ((DWORD)D3DTOP_SELECTARG2, sim->draws[0].state.stageStates[D3DTSS_ALPHAOP]);
  EXPECT_EQ(63u, sim->draws[0].Diffuse(0) >> 24);
  // A positive alpha straight afterwards must bring MODULATE back. The journal was not cleared, so
  // this draw is the second record.
  t->DrawSprite(10, 10, 0.25f, 1, 0, 0);
  EXPECT_EQ((DWORD)D3DTOP_MODULATE, sim->draws[1].state.stageStates[D3DTSS_ALPHAOP]);
}

TEST_F(TextureTest, DrawFastCopiesOnlyTheImagePart) {
  Show();
  host.in2d = true;
  TTextureRef src = TTexture::Create(4, 4, false);
  TTextureRef dst = TTexture::Create(16, 16, false);
  ASSERT_TRUE(src && dst);
  handler->FillRect(0, 0, 4, 4, TColor(1, 1, 1, 1), src);
  // The rectangle is 100 wide but the image is 4, so the copy is cut to 4 x 2. Placed at (3, 5) it
  // covers columns 3 to 6 and rows 5 and 6, the pixels probed below.
  TRect wide(0, 0, 100, 2);
  src->DrawFast(3, 5, &wide, dst.get());
  uint8_t* p;
  int pitch;
  ASSERT_TRUE(dst->Lock(&p, nullptr, nullptr, &pitch));
  EXPECT_EQ(255, p[5 * pitch + 3 * 4]);
  EXPECT_EQ(255, p[6 * pitch + 6 * 4]);
  EXPECT_EQ(0, p[7 * pitch + 3 * 4]);  // only two rows asked for
  EXPECT_EQ(0, p[5 * pitch + 7 * 4]);  // only the image's four columns
  dst->Unlock();
}

TEST_F(TextureTest, BlankTexturesComeBackEmptyAfterARestore) {
  Show();
  TTextureRef t = TTexture::Create(8, 8, false);
  // Filled white first, so that a zero after the restore shows a blanked surface and not one that
  // was black all along.
  handler->FillRect(0, 0, 8, 8, TColor(1, 1, 1, 1), t);
  // Releasing drops the surface while the texture object lives on. A created texture has no file
  // to reload, so the restore gives it a new blank surface.
  GetAssetCache()->ReleaseAll();
  EXPECT_FALSE(Data(t)->GetSurface());
  GetAssetCache()->RestoreAll();
  ASSERT_TRUE(Data(t)->GetSurface());
  uint8_t* p;
  ASSERT_TRUE(t->Lock(&p));
  EXPECT_EQ(0, p[0]);
  t->Unlock();
}

TEST_F(TextureTest, PalettizedTexturesAndTheirPalettes) {
  Show();
  host.in2d = true;
  TPngSpec s;
  s.width = 2;
  s.height = 2;
  s.colorType = 3;
  s.palette = {10, 20, 30, 40, 50, 60};
  s.indices = {0, 1, 1, 0};
  WriteFile("pal.png", MakePng(s));
  // RIFF palettes: a good one of two entries, and one shorter than its header.
  auto riff = [](uint32_t claimed, std::vector<uint8_t> entries) {
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'P', 'A', 'L', ' ', 'd', 'a', 't', 'a'};
    // The chunk size follows the claimed count: 16 for 2 entries, 408 for 100. The count field
    // written after it stays 2.
    uint32_t chunk = 8 + 4 * claimed;
    for (int i = 0; i < 4; ++i) f.push_back((uint8_t)(chunk >> (8 * i)));
    f.insert(f.end(), {0, 3, 2, 0});
    f.insert(f.end(), entries.begin(), entries.end());
    return f;
  };
  WriteFile("p.riff", riff(2, {200, 0, 0, 0, 0, 200, 0, 0}));
  // Claims 100 entries, but one entry of four bytes follows.
  WriteFile("short.riff", riff(100, {1, 1, 1, 0}));

  TTextureRef t = TTexture::Get("pal.png?palette=p.riff,palettized", TTexture::kNoAlpha);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->GetData()->Has(TTextureData::kPalettized));
  EXPECT_EQ(8u, Data(t)->GetSurface()->Desc().ddpfPixelFormat.dwRGBBitCount);
  TTextureRef dst = TTexture::Create(4, 4, false);
  ASSERT_TRUE(dst);
  // A null rectangle copies the whole image. The copy looks each index up in the palette, so it
  // shows which palette the surface holds: the PNG's own would give red 10 for index 0 and green
  // 50 for index 1.
  t->DrawFast(0, 0, nullptr, dst.get());
  uint8_t* p;
  int pitch;
  ASSERT_TRUE(dst->Lock(&p, nullptr, nullptr, &pitch));
  EXPECT_EQ(200, p[2]);        // index 0: red from the RIFF file
  EXPECT_EQ(200, p[4 + 1]);    // index 1: green
  dst->Unlock();

  t->LoadPalette("short.riff");
  EXPECT_TRUE(Logged("Palette file short.riff is shorter than its header says"));
  // Entries are stored blue first, so byte 2 is the red of entry 0. A load that fails must leave
  // the palette in use as it was.
  EXPECT_EQ(200, Data(t)->GetCurrentPalette()[2]);  // the surface's palette, unchanged
  t->LoadPalette("missing.riff");
  EXPECT_TRUE(Logged("Unable to open palette file missing.riff"));
  TTextureRef plain = TTexture::Get("rgb.png", 0);
  plain->LoadPalette("p.riff");
  EXPECT_TRUE(Logged("TTexture::LoadPalette can only be called on palettized textures!"));
}
