// The city campaign: cities, their lots and, per lot, the board, building,
// targets, the computer opponent and both sides' hands. Read once at start
// (plain XML or the enciphered container), grown by the defaults that the
// accessors add, written back as plain XML at the end of the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/str.h"
#include "engine/base/xml.h"

// Campaign cities 0..5; city 6 holds the lots of random online matches.
constexpr int kCampaignCities = 6;
constexpr int kOnlineCity = 6;

// What a match reads from a lot, with the fall-backs applied.
struct TLotSettings {
  int mBuildingType = 0;
  int mBoardType = 0;
  int mPalette = 0;
  int mVictory = 40000;
  int mExpert = 60000;
  int mHandTypeBlack = 0;
  int mHandTypeRed = 0;
  int mAiSkill = 6;
  int mAiThreshold = 0;
  float mAiDiagonals = 1.0f;
  int mAi4Weight = 1500;
};

str LotElementName(int lot);

class TMetroSpec {
 public:
  static constexpr const char* kPath = "assets/metro/metrospec.xml";
  // The plain copy written at the end, in the player's data folder: the
  // program's own folder may be read-only, and a build folder must not
  // change under its tests.
  static constexpr const char* kCopyName = "metrospecnew.xml";
  // More lots than the two-digit element names can tell apart are not made.
  static constexpr int kMaxLots = 100;

  TMetroSpec();
  TMetroSpec(const TMetroSpec&) = delete;
  TMetroSpec& operator=(const TMetroSpec&) = delete;

  // Replaces the document with the file's (plain or container; the key text
  // deciphers a container), then validates. A file that cannot be opened or
  // a damaged container leaves an empty campaign (logged); false then.
  bool Load(const str& path, const char* keyText);
  // The same over bytes already read; name says where they came from in
  // the log.
  bool LoadBytes(const uint8_t* bytes, size_t size, const char* keyText, const str& name = str("campaign data"));
  // The document as the text gives it, neither validated nor completed
  // (what the campaign check reads).
  void ParseSource(const std::string& text);
  // Writes "MetroSpec" and everything below it as plain XML, through a
  // temporary file and a rename; false when it could not be written.
  bool WriteCopy(const str& path) const;

  TXmlElement* GetRoot() { return mSpec.FindChild("MetroSpec"); }
  TXmlElement& GetDocument() { return mSpec; }

  TXmlElement* GetCitySpec(int city);
  TXmlElement* GetLotSpec(TXmlElement* city, int lot);
  TXmlElement* GetBoardSpec(TXmlElement* lot);
  TXmlElement* GetBoardSpecAt(int city, int lot);
  // which 0: the local or first side, 2: the starting hand (null when there
  // is none), anything else: the other side.
  TXmlElement* GetHandSpec(TXmlElement* lot, int which, bool multiplayer);

  // The "cities" attribute: how many campaign cities can be played.
  int PlayableCities();
  // The "lots" attribute of a city, 0 when the city is not in the campaign;
  // never creates anything.
  int LotCount(int city);
  // A city and lot number from a peer or a script: true only when the
  // campaign has that lot.
  bool HasLot(int city, int lot);

  static TLotSettings ReadLotSettings(TXmlElement* lot, bool multiplayer);

  // The rules a shipped campaign keeps, one line per fault (none when it is
  // sound). Reads the document as loaded, before any accessor adds to it.
  // The label and definition lookups are optional.
  struct TCheckHooks {
    std::function<bool(const std::string& label)> mHasLabel;
    std::function<bool(const std::string& definition)> mHasDefinition;
  };
  std::vector<std::string> Check(const TCheckHooks& hooks) const;

 private:
  void Clear();
  void Reset();
  void Validate();

  TXmlElement mSpec;
};
