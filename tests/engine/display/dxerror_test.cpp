// DirectX error texts and the record dumps written to the log.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/display/dxerror.h"
#include "host/dsound/dsound.h"

// Checks the texts that DxErrorText gives for result codes and the strings that the Dump functions
// build from DirectDraw and Direct3D records. The code tests go from exact texts, through
// uniqueness over a long list of codes, to key words that tie a named code to its meaning. The
// dump tests start from a zeroed record, set a few fields and look for the lines those fields must
// or must not produce. No fixture is used, so each test stands on its own and may run in any
// order.
TEST(DxErrorTest, TextsOfTheCodesTheDisplayReactsTo) {
  // The last three cases must fall through to the fallback text. 0x88760000 shares its upper half
  // with the display codes, so a lookup that went by that half alone would fail here, and
  // 0x00000005 lies between the known codes 4 and 8.
  struct Case {
    HRESULT code;
    const char* text;
  } cases[] = {
      {0, "The request completed successfully. "},
      {(HRESULT)0x8876017C, "DirectDraw does not have enough display memory to perform the operation. "},
      {DDERR_SURFACELOST, "Access to the surface is refused because the surface memory is gone. Call the "
                          "DirectDrawSurface7.Restore method on this surface to restore the memory associated with it. "},
      {DDERR_WRONGMODE, "This surface cannot be restored because it was created in a different mode. "},
      {D3DERR_SCENE_END_FAILED, "Scene rendering could not be completed. "},
      {(HRESULT)0x12345678, "Unknown Error Code"},
      {(HRESULT)0x88760000, "Unknown Error Code"},
      {(HRESULT)0x00000005, "Unknown Error Code"},
  };
  // EXPECT_STREQ compares the characters, not the pointers. The hex output makes a failure name
  // the code in the form used in the table.
  for (const Case& c : cases) EXPECT_STREQ(c.text, DxErrorText(c.code)) << std::hex << (uint32_t)c.code;
}

// Every code of the table has a text of its own, so that a log line tells
// the codes apart.
TEST(DxErrorTest, EveryCodeHasItsOwnText) {
  const uint32_t codes[] = {
      0x00000000, 0x00000001, 0x00000002, 0x00000003, 0x00000004, 0x00000008,
      0x0000000C, 0x8000000A, 0x80004001, 0x80004002, 0x80004005, 0x80040110,
      0x80040154, 0x800401F0, 0x80040201, 0x80040202, 0x80040203, 0x80040204,
      0x80040205, 0x80040206, 0x80040207, 0x80040208, 0x80040209, 0x8004020A,
      0x80070002, 0x80070005, 0x80070006, 0x8007000C, 0x8007000E, 0x80070015,
      0x8007001E, 0x80070057, 0x80070077, 0x800700AA, 0x8007047E, 0x80070481,
      0x800704DF, 0x88760005, 0x8876000A, 0x88760014, 0x88760028, 0x88760037,
      0x8876005A, 0x8876005F, 0x88760064, 0x8876006E, 0x88760078, 0x88760082,
      0x88760091, 0x88760096, 0x887600A0, 0x887600AA, 0x887600B4, 0x887600B5,
      0x887600B6, 0x887600CD, 0x887600D2, 0x887600D4, 0x887600D7, 0x887600DC,
      0x887600DE, 0x887600E1, 0x887600E6, 0x887600F0, 0x887600FA, 0x887600FF,
      0x88760104, 0x8876010E, 0x88760118, 0x88760122, 0x88760136, 0x8876013C,
      0x8876013D, 0x88760140, 0x8876014A, 0x8876014F, 0x88760154, 0x8876015E,
      0x88760168, 0x8876017C, 0x8876017E, 0x88760180, 0x88760183, 0x88760190,
      0x8876019A, 0x887601A4, 0x887601AE, 0x887601B3, 0x887601B8, 0x887601C2,
      0x887601CC, 0x887601D6, 0x887601E0, 0x887601EA, 0x887601FE, 0x88760208,
      0x88760209, 0x88760219, 0x8876021C, 0x88760230, 0x88760231, 0x88760232,
      0x88760233, 0x88760234, 0x88760235, 0x88760236, 0x88760237, 0x88760238,
      0x88760239, 0x8876023A, 0x8876023B, 0x8876023C, 0x8876023D, 0x8876023E,
      0x8876023F, 0x88760240, 0x88760241, 0x88760243, 0x88760244, 0x88760245,
      0x88760246, 0x88760247, 0x88760248, 0x88760249, 0x8876024A, 0x8876024B,
      0x8876024C, 0x8876024D, 0x8876024E, 0x8876024F, 0x88760250, 0x88760258,
      0x88760259, 0x8876025A, 0x8876026C, 0x88760276, 0x88760280, 0x88760294,
      0x887602A8, 0x887602B2, 0x887602B3, 0x887602B7, 0x887602BB, 0x887602BC,
      0x887602BD, 0x887602C1, 0x887602C2, 0x887602C3, 0x887602D0, 0x887602D1,
      0x887602D2, 0x887602D3, 0x887602D4, 0x887602D5, 0x887602D6, 0x887602D7,
      0x887602D8, 0x887602D9, 0x887602DA, 0x887602DB, 0x887602DC, 0x887602DD,
      0x887602DE, 0x887602DF, 0x887602E0, 0x887602E1, 0x887602E2, 0x887602E3,
      0x887602E4, 0x887602E5, 0x887602E6, 0x887602E7, 0x887602E8, 0x887602E9,
      0x887602EA, 0x887602EB, 0x887602EE, 0x887602EF, 0x887602F0, 0x887602F8,
      0x887602F9, 0x887602FA, 0x887602FB, 0x88760302, 0x88760303, 0x88760304,
      0x88760305, 0x88760306, 0x88760307, 0x88760800, 0x88760802, 0x8876080C,
      0x8876080D, 0x8876080E, 0x8876080F, 0x88760816, 0x88760817, 0x88760818,
      0x88760819, 0x8876081A, 0x8876081B, 0x8876081C, 0x8876081D, 0x8876081E,
      0x8876081F, 0x88760821, 0x88760822, 0x88760823, 0x88760824, 0x88760826,
      0x88760834, 0x88760835, 0x88760836, 0x8878000A, 0x8878001E, 0x88780032,
      0x88780046, 0x88780064, 0x88780078, 0x88780082, 0x88780096, 0x887800A0,
      0x887800AA};
  // Holds the texts seen so far, so a repeated one is caught at the second code that returns it.
  std::set<std::string> texts;
  for (uint32_t code : codes) {
    std::string t = DxErrorText((HRESULT)code);
    // Needed beside the set check: the first unknown code would add the fallback text to the set
    // as a new entry and pass there.
    EXPECT_NE("Unknown Error Code", t) << std::hex << code;
    // Known texts end with a blank and the fallback text does not, so an unknown code fails here
    // too. back() needs a text that is not empty.
    EXPECT_EQ(' ', t.back()) << std::hex << code;
    // insert gives second == false when the text is already present. The code printed is then the
    // later of the two that share it.
    EXPECT_TRUE(texts.insert(t).second) << std::hex << code << " shares its text: " << t;
  }
  // The list is 37 rows of six codes and one more, 223 in all. Adding or removing a code means
  // changing this number as well.
  EXPECT_EQ(223u, texts.size());
}

// The sound manager's log lines read the same table: each sound code has
// its own meaning, and the codes the host layers return read as what they
// stand for.
TEST(DxErrorTest, CodesReadAsWhatTheyStandFor) {
  // Only a characteristic part of each text is given, so the rest of the sentence can be reworded
  // without breaking the test.
  struct Case {
    HRESULT code;
    const char* words;
  } cases[] = {
      {DSERR_ALLOCATED, "already allocated"},
      {DSERR_CONTROLUNAVAIL, "control"},
      {DSERR_INVALIDCALL, "not valid in the sound object's current state"},
      {DSERR_PRIOLEVELNEEDED, "higher cooperative level"},
      {DSERR_BADFORMAT, "wave format"},
      {DSERR_NODRIVER, "No sound driver"},
      {DSERR_ALREADYINITIALIZED, "already been initialised"},
      {DSERR_BUFFERLOST, "lost and must be restored"},
      {DSERR_OTHERAPPHASPRIO, "Another application"},
      {DSERR_UNINITIALIZED, "not been initialised"},
      {DSERR_GENERIC, "undefined error"},
      {DSERR_OUTOFMEMORY, "not enough memory"},
      {DDERR_SURFACEBUSY, "surface is busy"},
      {D3DERR_SCENE_IN_SCENE, "scene was begun inside a scene"},
      {D3DERR_SCENE_NOT_IN_SCENE, "needs a scene"},
      {DDERR_NOTLOCKED, "not locked"},
      {D3DERR_RENDERTARGETNOTVIDMEM, "render target"},
  };
  // The search is case-sensitive: "Another application" and "No sound driver" must keep their
  // capitals. npos means that the words are missing.
  for (const Case& c : cases)
    EXPECT_NE(std::string::npos, std::string(DxErrorText(c.code)).find(c.words)) << std::hex << (uint32_t)c.code;
}

// The same record is dumped twice, with refresh rate 0 and then 60, to show that a rate of zero
// prints no line.
TEST(DxErrorTest, BackBufferDump) {
  DDSURFACEDESC2 d = {};
  // dwFlags marks which fields are filled in. DDSD_REFRESHRATE is set from the start, so the
  // missing rate line further down is due to the value 0 and not to the flag.
  d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_CAPS | DDSD_REFRESHRATE;
  d.dwWidth = 800;
  d.dwHeight = 600;
  d.ddpfPixelFormat = host::dx::FormatX888();
  d.ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE;
  d.dwRefreshRate = 0;
  // The copy is made in the same statement because the dump's result is a temporary, and its
  // c_str() pointer ends with it.
  std::string s = DumpSurfaceDesc(d).c_str();
  // Position 0 means that the dump begins with this line. The masks are printed as eight hex
  // digits, so red 0xff0000 reads 00ff0000.
  EXPECT_EQ(0u, s.find("DDSURFACE: (800x600) Format: DDPF_RGB: Bits: 32 (R:00ff0000) (G:0000ff00) (B:000000ff) \n"));
  EXPECT_NE(std::string::npos, s.find("DDSCAPS_BACKBUFFER :"));
  EXPECT_NE(std::string::npos, s.find("DDSCAPS_3DDEVICE :"));
  EXPECT_EQ(std::string::npos, s.find("dwRefreshRate"));
  d.dwRefreshRate = 60;
  EXPECT_NE(std::string::npos, std::string(DumpSurfaceDesc(d).c_str()).find("dwRefreshRate: 60"));
  // A colour key is a range from low to high. Both ends are equal here, which makes it a single
  // colour, and both are still printed.
  EXPECT_STREQ("Color from ff00ff to ff00ff\n", DumpColorKey(DDCOLORKEY{0xff00ff, 0xff00ff}).c_str());
}

// One flag is set in each group under test, so any other flag name in the output comes from a
// clear bit.
TEST(DxErrorTest, CapabilityDumpsListOnlySetFlags) {
  DDCAPS caps = {};
  caps.dwCaps = DDCAPS_BLT;
  caps.dwCKeyCaps = DDCKEYCAPS_SRCBLT;
  std::string s = DumpDriverCaps(caps).c_str();
  // The text stops after the flag's name and colon, which leaves the description behind it free to
  // change.
  EXPECT_EQ(0u, s.find("DDCAPS:\n dwCaps:\n   DDCAPS_BLT: "));
  EXPECT_EQ(std::string::npos, s.find("DDCAPS_3D:"));
  EXPECT_NE(std::string::npos, s.find(" dwCKeyCaps:\n   DDCKEYCAPS_SRCBLT: "));
  D3DDEVICEDESC7 d = {};
  d.dwDevCaps = D3DDEVCAPS_HWRASTERIZATION;
  d.dwMaxTextureAspectRatio = 64;
  std::string dd = DumpDeviceDesc(d).c_str();
  EXPECT_EQ(0u, dd.find("Surface Caps: \nD3DDEVCAPS_HWRASTERIZATION:\n  "));
  EXPECT_NE(std::string::npos, dd.find("dwMaxTextureAspectRatio: 64\n"));
  // Nothing in the triangle caps was set, yet their headings must appear: an empty group loses its
  // flag lines but not its title.
  EXPECT_NE(std::string::npos, dd.find("\nTriCaps: \n  dwMiscCaps \n"));
}
