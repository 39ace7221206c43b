// Animation descriptions: a sprite sheet cut into frames, with the script
// that steps through them. Two file forms carry one description: an XML
// document (authored) and a chunked little-endian file (generated or
// authored). Reading never needs a display, so the build tools and the
// fuzzers use the same code as the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/str.h"

class TXmlElement;

struct TAnimAnchor {
  str mName;
  int32_t mX = 0;
  int32_t mY = 0;
};

struct TAnimFrame {
  str mName;
  int32_t mX = 0, mY = 0, mW = 0, mH = 0;  // the rectangle in the sheet
  int32_t mRegX = 0, mRegY = 0;            // relative to the rectangle's corner
  std::vector<TAnimAnchor> mAnchors;
  float mTransform[6] = {1, 0, 0, 1, 0, 0};
};

// The first image transform number when the frames carry no transforms.
constexpr float kNoFrameTransforms = -10000000.0f;

struct TAnimDescription {
  str mSequenceName;
  str mSource;
  int32_t mImageRegX = 0, mImageRegY = 0, mImageWidth = 0, mImageHeight = 0;
  float mImageTransform[4] = {kNoFrameTransforms, 0, 0, 0};
  str mImageName;
  str mMaskName;
  std::vector<TAnimFrame> mFrames;
  str mScript;
  int32_t mMaxWidth = 0, mMaxHeight = 0;

  bool HasFrameTransforms() const { return mImageTransform[0] != kNoFrameTransforms; }
};

// The script of a description that brings none: DoAnim shows every frame
// for 60 ms.
str DefaultAnimScript(int frameCount);

// The XML form from a parsed document (the element holding "sequence").
// Failures are logged with the animation's name; false then.
bool ReadAnimXml(TXmlElement& doc, const str& name, TAnimDescription* out);
bool ReadAnimXmlFile(const str& path, const str& name, TAnimDescription* out);

// The chunked form. Damaged input (a wrong tag, a short chunk, a count
// past the data) is logged and gives false.
bool ReadAnimChunks(const uint8_t* bytes, size_t size, const str& name, TAnimDescription* out);
bool ReadAnimChunkFile(const str& path, const str& name, TAnimDescription* out);
// The chunked form of a description; the script chunk is always written.
std::vector<uint8_t> WriteAnimChunks(const TAnimDescription& anim);

// Frames whose rectangle does not lie inside a sheet of that size, as
// one message each (empty when all fit).
std::vector<str> FindFramesOutsideSheet(const TAnimDescription& anim, int sheetWidth, int sheetHeight);

// Every reference of an animation file checked against the files beside
// it: the description reads, its sheet and mask exist (a name without
// extension as the texture loader finds it: ".png", then ".jpg"), and
// every frame lies inside the sheet. One message per problem.
std::vector<str> CheckAnimationFile(const str& path);
