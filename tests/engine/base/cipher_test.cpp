/*
 * Checks the Blowfish block cipher, the Base64 coder and TCrypt, which joins the two to turn text
 * into printable ciphertext and back. The lower layers are held against known vectors first, then
 * padding, buffer sizes and damaged input are tried, and the TCrypt tests build on both. Hex,
 * ToHex, Encode and Decode turn the raw buffer calls into string comparisons. A key has to be set
 * before TCrypt gives any output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/cipher.h"

namespace {
std::vector<uint8_t> Hex(const std::string& h) {
  std::vector<uint8_t> out;
  // Takes two digits a byte, so "4EF9" gives 0x4E and 0xF9; an odd digit at the end is dropped.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back((uint8_t)std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
  // Upper case, because the result is compared as text with the vectors.
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string Encode(const std::string& plain) {
  std::string out(Base64EncodedSize((int)plain.size()), '?');
  int n = Base64Encode(out.data(), (const uint8_t*)plain.data(), (int)plain.size());
  out.resize(n);
  return out;
}

std::string Decode(const std::string& text) {
  // The size is an upper limit worked out from the length alone; the count the decoder returns is
  // the true one. "Zg==" gets three bytes of room and yields one.
  std::vector<uint8_t> out(Base64DecodedSize((int)text.size()));
  int n = Base64Decode(out.data(), text.data(), (int)text.size());
  return std::string(out.begin(), out.begin() + n);
}
}  // namespace

struct BlowfishVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// From the published Blowfish test set: fixed 8-byte keys, then one key
// cut to several lengths (which exercises the key cycling).
const BlowfishVector kBlowfishVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
    {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

class BlowfishVectorTest : public ::testing::TestWithParam<BlowfishVector> {};

TEST_P(BlowfishVectorTest, EnciphersAndDeciphersThePublishedBlock) {
  const BlowfishVector& v = GetParam();
  std::vector<uint8_t> key = Hex(v.key), block = Hex(v.plain);
  TBlowfish bf;
  bf.SetKey(key.data(), (int)key.size());
  bf.EncryptBlock(block.data());
  EXPECT_EQ(ToHex(block.data(), 8), v.cipher);
  // Both calls work in place, so this starts from the ciphertext just checked and must bring back
  // the plain block.
  bf.DecryptBlock(block.data());
  EXPECT_EQ(ToHex(block.data(), 8), v.plain);
}

INSTANTIATE_TEST_SUITE_P(Published, BlowfishVectorTest, ::testing::ValuesIn(kBlowfishVectors));

TEST(Blowfish, PadsWithTheCountOfPadBytes) {
  struct Case {
    int n;
    size_t outLength;
    uint8_t pad;
  };
  // The pad fills up to the next multiple of 8 and is itself never 0: 9 bytes get 7 more, while 0
  // and 8 bytes get a whole extra block of eights. Without that block Decrypt couldn't tell data
  // from padding.
  const Case cases[] = {{0, 8, 8}, {1, 8, 7}, {7, 8, 1}, {8, 16, 8}, {9, 16, 7}, {23, 24, 1}};
  std::vector<uint8_t> key = Hex("0123456789ABCDEF");
  TBlowfish bf;
  bf.SetKey(key.data(), (int)key.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<uint8_t> in(c.n);
    for (int i = 0; i < c.n; ++i) in[i] = (uint8_t)(i * 37 + 1);
    std::vector<uint8_t> enc = bf.Encrypt(in.data(), c.n);
    ASSERT_EQ(enc.size(), c.outLength);
    // Each block on its own (ECB): deciphering the last block shows the pad.
    std::vector<uint8_t> last(enc.end() - 8, enc.end());
    bf.DecryptBlock(last.data());
    for (int i = 8 - c.pad; i < 8; ++i) EXPECT_EQ(last[i], c.pad);
    EXPECT_EQ(bf.Decrypt(enc.data(), (int)enc.size()), in);
  }
}

TEST(Blowfish, DecryptKeepsWhatTheLastByteAllows) {
  // Blocks enciphered raw, so the deciphered last byte is chosen here.
  struct Case {
    uint8_t last;
    int kept;
  };
  // Of 16 bytes, the last byte's value is the number cut off: 12 keeps 4, 16 keeps none, 0 keeps
  // everything. More than 16 gives an empty result. 0x80 and 0xFF would be negative as signed
  // bytes, so they show that the value is read as unsigned.
  const Case cases[] = {{12, 4}, {16, 0}, {0, 16}, {17, -1}, {0x80, -1}, {0xFF, -1}};
  TBlowfish bf;
  std::vector<uint8_t> key = Bytes("some key");
  bf.SetKey(key.data(), (int)key.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.last));
    std::vector<uint8_t> plain(16);
    // Letters stand where pad bytes would be, so the cases also show that the last byte alone
    // decides and the others aren't compared with it.
    for (int i = 0; i < 15; ++i) plain[i] = (uint8_t)('a' + i);
    plain[15] = c.last;
    std::vector<uint8_t> enc = plain;
    bf.EncryptBlock(&enc[0]);
    bf.EncryptBlock(&enc[8]);
    std::vector<uint8_t> dec = bf.Decrypt(enc.data(), 16);
    if (c.kept < 0) {
      EXPECT_TRUE(dec.empty());
    } else {
      EXPECT_EQ(dec, std::vector<uint8_t>(plain.begin(), plain.begin() + c.kept));
    }
  }
}

TEST(Blowfish, ShortInputsDoNotReadPastTheirEnd) {
  TBlowfish bf;
  uint8_t three[3] = {1, 2, 3};
  bf.Decrypt(three, 3);  // extended with zero bytes; the result is whatever the last byte says
  EXPECT_TRUE(bf.Decrypt(three, 0).empty());
}

TEST(Blowfish, EmptyKeyIsUsable) {
  TBlowfish bf;
  // There are no key bytes to cycle through here, yet setting the key must still leave a cipher
  // that undoes itself.
  bf.SetKey(nullptr, 0);
  std::vector<uint8_t> in = Bytes("text");
  std::vector<uint8_t> enc = bf.Encrypt(in.data(), (int)in.size());
  EXPECT_EQ(bf.Decrypt(enc.data(), (int)enc.size()), in);
}

struct Base64Case {
  const char* plain;
  const char* text;
};

// RFC 4648, section 10.
const Base64Case kBase64Cases[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesAndDecodesTheRfcVector) {
  const Base64Case& c = GetParam();
  EXPECT_EQ(Encode(c.plain), c.text);
  EXPECT_EQ(Decode(c.text), c.plain);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Test, ::testing::ValuesIn(kBase64Cases));

TEST(Base64, Sizes) {
  // The columns are a length, its encoded size and its decoded size. Encoding takes 4 characters
  // for every 3 bytes begun, so 42 gives 56; decoding allows 3 bytes for every 4 characters begun,
  // so 42 gives 33.
  const int cases[][3] = {{0, 0, 0}, {1, 4, 3}, {2, 4, 3}, {3, 4, 3}, {4, 8, 3}, {6, 8, 6}, {42, 56, 33}, {56, 76, 42}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64EncodedSize(c[0]), c[1]) << c[0];
    EXPECT_EQ(Base64DecodedSize(c[0]), c[2]) << c[0];
  }
}

// A short last group is read as if its equals signs were there: two characters give one byte,
// three give two.
TEST(Base64, MissingPaddingIsAssumed) {
  const Base64Case cases[] = {{"foob", "Zm9vYg"}, {"fo", "Zm8"}, {"f", "Zg"}, {"fooba", "Zm9vYmE"}};
  for (const Base64Case& c : cases) EXPECT_EQ(Decode(c.text), c.plain) << c.text;
}

// The count follows from the length and the padding, whatever the characters are: four with two
// equals signs give 1 byte, four without give 3.
TEST(Base64, ForeignCharactersAreNotRejected) {
  // Only the count is defined; the call must stay inside its buffer.
  EXPECT_EQ(Decode("Z!==").size(), 1u);
  EXPECT_EQ(Decode("\xff\x01\x80?").size(), 3u);
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string all;
  // Includes the zero byte, so neither direction may treat the data as a C string. 256 is one more
  // than a multiple of 3, so the padded ending is covered too.
  for (int i = 0; i < 256; ++i) all += (char)i;
  EXPECT_EQ(Decode(Encode(all)), all);
}

TEST(Crypt, GameKeyIsFortyTwoBytes) {
  std::string key = GetCipherKeyText();
  ASSERT_EQ(key.size(), 56u);
  std::vector<uint8_t> out(Base64DecodedSize(56));
  EXPECT_EQ(Base64Decode(out.data(), key.data(), 56), 42);
}

TEST(Crypt, TextRoundTrip) {
  TCrypt crypt;
  crypt.SetKey(GetCipherKeyText());
  const char* texts[] = {"", "a", "1234567", "12345678", "<x\n    a=\"1\">\n</x>\n", "\xe9\xff text"};
  for (const char* t : texts) {
    str enc = crypt.EncipherToText(t);
    // Even the empty text gives output, since padding adds at least one block.
    EXPECT_FALSE(enc.empty());
    EXPECT_EQ(enc.length() % 4, 0);
    EXPECT_STREQ(crypt.DecipherFromText(enc).c_str(), t);
  }
}

TEST(Crypt, AskForTheSizeThenWrite) {
  TCrypt crypt;
  crypt.SetKey(GetCipherKeyText());
  const uint8_t text[] = "abcdefghij";  // 11 bytes with the zero
  // The 11 bytes are padded to 16, which take 24 Base64 characters, and one more byte holds the
  // closing zero: 25. Encipher returns the size needed when the buffer is missing or too small,
  // and 0 once it has written.
  int needed = crypt.Encipher(text, 11, nullptr, 0, true);
  EXPECT_EQ(needed, Base64EncodedSize(16) + 1);
  // The 0xAA fill makes a write visible: after the call with one byte too few, the first byte must
  // be unchanged.
  std::vector<uint8_t> out(needed, 0xAA);
  EXPECT_EQ(crypt.Encipher(text, 11, out.data(), needed - 1, true), needed);  // too small: nothing written
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(crypt.Encipher(text, 11, out.data(), needed, true), 0);
  EXPECT_EQ(out[needed - 1], 0);
  EXPECT_EQ(std::strlen((const char*)out.data()), (size_t)needed - 1);

  // The input length leaves out the closing zero. The answer is the exact 11 bytes, not the padded
  // 16.
  int plainNeeded = crypt.Decipher(out.data(), needed - 1, nullptr, 0, true);
  EXPECT_EQ(plainNeeded, 11);
  std::vector<uint8_t> plain(plainNeeded);
  int written = 0;
  EXPECT_EQ(crypt.Decipher(out.data(), needed - 1, plain.data(), plainNeeded, true, &written), 0);
  EXPECT_EQ(written, 11);
  EXPECT_EQ(std::memcmp(plain.data(), text, 11), 0);

  // Raw form: the ciphertext itself.
  EXPECT_EQ(crypt.Encipher(text, 11, nullptr, 0, false), 16);
}

TEST(Crypt, KeyTextGivesTheScheduleEveryDecodedByte) {
  // 12 characters decode to 9 bytes; the schedule gets all nine.
  TCrypt crypt;
  // The text decodes to the bytes 0 to 8. Matching the nine-byte key and differing from the
  // eight-byte one proves that the ninth byte takes part.
  crypt.SetKey("AAECAwQFBgcI");
  TBlowfish nine, eight;
  const uint8_t bytes[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  nine.SetKey(bytes, 9);
  eight.SetKey(bytes, 8);
  uint8_t plain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight bytes fill a block exactly, so a block of padding follows and the output is 16 long.
  std::vector<uint8_t> out(16);
  ASSERT_EQ(crypt.Encipher(plain, 8, out.data(), 16, false), 0);
  EXPECT_EQ(out, nine.Encrypt(plain, 8));
  EXPECT_NE(out, eight.Encrypt(plain, 8));
}

TEST(Crypt, WrongKeyOrDamagedTextNeverCrashes) {
  TCrypt a, b;
  a.SetKey(GetCipherKeyText());
  b.SetKey("AAAAAAAAAAAAAAAAAAAAAAAA");
  str enc = a.EncipherToText("the preferences text, long enough for several blocks");
  str wrong = b.DecipherFromText(enc);
  EXPECT_STRNE(wrong.c_str(), "the preferences text, long enough for several blocks");
  std::string damaged = enc.c_str();
  // Picks a letter that differs from the one there, so the text really changes. The fourth
  // character lies in the first cipher block, which then deciphers to something else.
  damaged[3] = damaged[3] == 'A' ? 'B' : 'A';
  EXPECT_STRNE(a.DecipherFromText(damaged.c_str()).c_str(),
               "the preferences text, long enough for several blocks");
  EXPECT_TRUE(a.DecipherFromText("").empty());
  a.DecipherFromText("Zg");  // short garbage: any result, but within its buffers
  a.DecipherFromText("!!!!!!!!!!!!!!!!!!!!!!!");
}

TEST(Crypt, WithoutAKeyNothingComesOut) {
  TCrypt crypt;
  EXPECT_TRUE(crypt.EncipherToText("x").empty());
  EXPECT_TRUE(crypt.DecipherFromText("Zm9vYmFy").empty());
}
