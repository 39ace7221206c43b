// Hands and checker pools: what a fill makes, the deal with and without a
// starting hand, refills, hands that come out short, and the draw order.
#include <memory>

#include "cityboard_fixture.h"
#include "game/city/cityhand.h"
#include "game/registry/metrospec.h"
#include "engine/base/xml.h"

using namespace checkertest;
using namespace cityboardtest;

namespace {

// The bench turns a lot's XML into the lookup that TCityHands asks for its hand specs, and reads
// hands back as lists of kinds.
class CityHandTest : public CityBoardTest {
 protected:
  // A lot element from its XML; the lookup reads it as a single-player or
  // online match does.
  TXmlElement* Lot(const char* xml) {
    // Replacing the document frees the tree of the previous call, so an element from Lot, and any
    // Lookup made with it, is good only until the next call.
    doc.reset(new TXmlElement);
    EXPECT_TRUE(doc->ParseString(xml));
    return doc->FindChild("Lot");
  }
  TCityHands::THandLookup Lookup(TXmlElement* lot, bool multiplayer) {
    // The lambda keeps the bare element pointer and this test, and calls the spec anew each time a
    // pool has to be filled.
    return [this, lot, multiplayer](int which) { return spec.GetHandSpec(lot, which, multiplayer); };
  }
  std::vector<int> Kinds(const TCityHands& hands, int side) {
    int kinds[kHandSlots];
    hands.GetHandKinds(side, kinds);
    return std::vector<int>(kinds, kinds + kHandSlots);
  }

  std::unique_ptr<TXmlElement> doc;
  TMetroSpec spec;
};

// What the match keeps for its hands.
struct THandStore {
  explicit THandStore(TGame* game) : pools{TRandomPool(game), TRandomPool(game), TRandomPool(game)} {}
  TRandomPool pools[3];
  TCheckerPtr hands[2][kHandSlots];
  std::vector<str> special;
};
// The order of the bases matters: THandStore comes first, so the pools, slots and special list are
// built before TCityHands is given them, and they are destroyed after it.
struct TOwnedHands : THandStore, TCityHands {
  explicit TOwnedHands(TGame* game) : THandStore(game), TCityHands(game, pools, hands, &special) {}
};

TEST_F(CityHandTest, LotWithoutHandsPlaysTwentyPlainCheckersAndRefillsWhenDry) {
  std::unique_ptr<TTestGame> game(NewGame());
  TXmlElement* lot = Lot("<Lot name=\"x\"/>");
  TOwnedHands hands(game.get());
  std::vector<std::pair<int, TChecker*>> shown;
  // The call-back reports the local side only: eight checkers are dealt, but just the four of side
  // 0 arrive, in slot order.
  EXPECT_TRUE(hands.DealHands(Lookup(lot, false), true,
                              [&](int slot, const TCheckerPtr& c) { shown.push_back({slot, c.get()}); }));
  ASSERT_EQ(shown.size(), 4u);
  for (int slot = 0; slot < kHandSlots; ++slot) {
    EXPECT_EQ(shown[slot].first, slot);
    EXPECT_EQ(shown[slot].second, hands.GetSlot(0, slot).get());
    EXPECT_EQ(hands.GetSlot(0, slot)->GetColor(), eBlack);
    EXPECT_EQ(hands.GetSlot(1, slot)->GetColor(), eRed);
  }
  // Twenty checkers per side less the four in the hand leave 16.
  EXPECT_EQ(hands.GetPool(0).GetCount(), 16);
  EXPECT_EQ(hands.GetPool(1).GetCount(), 16);
  EXPECT_TRUE(hands.GetSpecialTypes().empty());
  // Sixteen more moves use the pool up; the next one fills it again.
  for (int move = 0; move < 16; ++move) {
    // The slot is emptied first and then refilled from the pool, one checker a move, so sixteen
    // moves bring the pool to exactly 0 without a new fill.
    EXPECT_TRUE(hands.TakeSlot(1, move % 4));
    EXPECT_TRUE(hands.Refill(1, move % 4, Lookup(lot, false)));
  }
  EXPECT_EQ(hands.GetPool(1).GetCount(), 0);
  EXPECT_FALSE(Logged("Dealing hand"));
  hands.TakeSlot(1, 2);
  EXPECT_TRUE(hands.Refill(1, 2, Lookup(lot, false)));
  EXPECT_EQ(LogCount("Dealing hand"), 1);
  // The seventeenth move finds the pool dry, fills it with twenty again and draws one, which
  // leaves 19. Only this kind of fill writes the log line; the opening deal did not.
  EXPECT_EQ(hands.GetPool(1).GetCount(), 19);
  EXPECT_EQ(hands.GetSlot(1, 2)->GetColor(), eRed);
}

// In single player the starting hand's one heavy and three normal checkers take all four local
// slots in the order of the attributes, and the other side draws from AIHand. In multiplayer both
// sides draw from Multi1 and the starting hand is not dealt.
TEST_F(CityHandTest, StartingHandLeadsTheLocalHandInSinglePlayerOnly) {
  const char* xml =
      "<Lot><StartingHand name=\"s\" HeavyChecker=\"1\" NormalChecker=\"3\"/>"
      "<UserHand FireChecker=\"20\"/><AIHand WaterChecker=\"20\"/><Multi1 DrillChecker=\"20\"/></Lot>";
  struct Case {
    bool multiplayer;
    std::vector<int> local;
    std::vector<int> other;
  } cases[] = {
      {false, {Heavy, Normal, Normal, Normal}, {Water, Water, Water, Water}},
      {true, {Drill, Drill, Drill, Drill}, {Drill, Drill, Drill, Drill}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multiplayer);
    std::unique_ptr<TTestGame> game(NewGame());
    TXmlElement* lot = Lot(xml);
    TOwnedHands hands(game.get());
    EXPECT_TRUE(hands.DealHands(Lookup(lot, c.multiplayer), !c.multiplayer));
    EXPECT_EQ(Kinds(hands, 0), c.local);
    EXPECT_EQ(Kinds(hands, 1), c.other);
    // Every fill lists its special definitions, once per attribute.
    std::vector<str> special = hands.GetSpecialTypes();
    // An attribute adds one entry whatever its count, so twenty fire checkers give a single
    // FireChecker, and NormalChecker is not listed. Multi1 is filled once for each side, hence
    // DrillChecker twice. The starting hand's pool is filled in multiplayer too, so HeavyChecker
    // appears although nobody holds one.
    std::vector<str> expected = c.multiplayer ? std::vector<str>{"DrillChecker", "DrillChecker", "HeavyChecker"}
                                              : std::vector<str>{"FireChecker", "WaterChecker", "HeavyChecker"};
    EXPECT_EQ(special, expected);
  }
}

TEST_F(CityHandTest, ShortAndLongStartingHandsAcrossRounds) {
  std::unique_ptr<TTestGame> game(NewGame());
  {
    // Two starting checkers: slots 0 and 1; slots 2 and 3 from the pool.
    TXmlElement* lot = Lot("<Lot><StartingHand HeavyChecker=\"2\"/><UserHand FireChecker=\"9\"/></Lot>");
    TOwnedHands hands(game.get());
    hands.DealHands(Lookup(lot, false), true);
    // The two heavy checkers lead and the local pool makes up the other two slots.
    EXPECT_EQ(Kinds(hands, 0), (std::vector<int>{Heavy, Heavy, Fire, Fire}));
  }
  // Six distinct starting checkers: 1-4 now; after a new round 5 and 6 of
  // the first fill, then 1 and 2 of the second.
  TXmlElement* lot = Lot(
      "<Lot><StartingHand HeavyChecker=\"1\" HeliumChecker=\"1\" FireChecker=\"1\" WaterChecker=\"1\" "
      "BombChecker=\"1\" DrillChecker=\"1\"/></Lot>");
  TOwnedHands hands(game.get());
  hands.DealHands(Lookup(lot, false), true);
  EXPECT_EQ(Kinds(hands, 0), (std::vector<int>{Heavy, Helium, Fire, Water}));
  // A new round empties the slots and the side's pool but keeps what is left of the starting hand,
  // here the bomb and the drill.
  hands.ResetRound();
  EXPECT_FALSE(hands.GetSlot(0, 0));
  EXPECT_EQ(hands.GetPool(0).GetCount(), 0);
  hands.DealHands(Lookup(lot, false), true);
  EXPECT_EQ(Kinds(hands, 0), (std::vector<int>{Bomb, Drill, Heavy, Helium}));
  // The second deal uses up the two left over, fills the pool with all six again and takes two of
  // them, leaving 4.
  EXPECT_EQ(hands.GetPool(kStartingHandPool).GetCount(), 4);
}

// Every case gives the other side no checkers at all, so the deal as a whole returns false even
// where the local hand comes out full. A count that is not a number or is negative makes no
// checkers, yet its special definition is still listed, as FireChecker="many" shows. The largest
// count is cut to 1000, of which four are in the hand and 996 in the pool.
TEST_F(CityHandTest, HandsThatYieldTooFewCheckersEndWithoutLooping) {
  struct Case {
    const char* xml;
    int local;  // checkers the local side holds after the deal
    int pool;   // what its pool holds then
    std::vector<str> special;
  } cases[] = {
      {"<Lot><UserHand NormalChecker=\"0\"/><AIHand NormalChecker=\"0\"/></Lot>", 0, 0, {}},
      {"<Lot><UserHand FireChecker=\"many\" NormalChecker=\"-3\"/><AIHand NormalChecker=\"0\"/></Lot>", 0, 0,
       {"FireChecker"}},
      {"<Lot><UserHand NormalChecker=\"2\"/><AIHand NormalChecker=\"0\"/></Lot>", 2, 0, {}},
      // A slipped digit: the fill stops at a thousand.
      {"<Lot><UserHand NormalChecker=\"99999999999\"/><AIHand NormalChecker=\"0\"/></Lot>", 4, 996, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    std::unique_ptr<TTestGame> game(NewGame());
    TXmlElement* lot = Lot(c.xml);
    TOwnedHands hands(game.get());
    int shown = 0;
    // Only real checkers are counted, so a call for an empty slot would not add to the total.
    EXPECT_FALSE(hands.DealHands(Lookup(lot, false), true, [&](int, const TCheckerPtr& ch) { shown += ch ? 1 : 0; }));
    int held = 0;
    for (int slot = 0; slot < kHandSlots; ++slot) held += hands.GetSlot(0, slot) ? 1 : 0;
    EXPECT_EQ(held, c.local);
    EXPECT_EQ(shown, c.local);
    EXPECT_EQ(hands.GetPool(0).GetCount(), c.pool);
    EXPECT_EQ(hands.GetSpecialTypes(), c.special);
    int kinds[kHandSlots];
    EXPECT_FALSE(hands.GetHandKinds(1, kinds));
    // A refill of the dry side fills the pool once and gives up.
    EXPECT_FALSE(hands.Refill(1, 0, Lookup(lot, false)));
    EXPECT_FALSE(hands.GetSlot(1, 0));
    EXPECT_EQ(LogCount("Dealing hand"), 1);
    // Moving the start of the log search forward lets the next case count only its own lines.
    logStart = GetLogWritePosition();
  }
  // Slots run from 0 to 3 and sides from 0 to 1. Calls outside these ranges return false or an
  // empty checker and do not touch the arrays.
  EXPECT_FALSE(TCityHands::IsSlot(0, 4));
  EXPECT_FALSE(TCityHands::IsSlot(2, 0));
  std::unique_ptr<TTestGame> game(NewGame());
  TOwnedHands hands(game.get());
  EXPECT_FALSE(hands.TakeSlot(-1, 0));
  EXPECT_FALSE(hands.GetSlot(0, 9));
  EXPECT_FALSE(hands.Refill(0, 7, Lookup(Lot("<Lot/>"), false)));
}

TEST_F(CityHandTest, SameSeedDealsAlike) {
  const char* xml = "<Lot><UserHand NormalChecker=\"5\" FireChecker=\"5\" WaterChecker=\"5\"/>"
                    "<AIHand HeavyChecker=\"5\" DrillChecker=\"5\" BombChecker=\"5\"/></Lot>";
  std::vector<int> seen[2];
  for (int run = 0; run < 2; ++run) {
    std::unique_ptr<TTestGame> game(NewGame());
    // The seed is set before the first draw, since the deal already uses up random numbers.
    game->GetRandom().Seed(777);
    TXmlElement* lot = Lot(xml);
    TOwnedHands hands(game.get());
    hands.DealHands(Lookup(lot, true), false);
    for (int move = 0; move < 12; ++move) {
      // Sides alternate with the moves, so side 0 plays slots 0 and 2 and side 1 slots 1 and 3,
      // each three times in twelve moves. The order of the draws is part of what must repeat.
      int side = move % 2;
      hands.TakeSlot(side, move % 4);
      hands.Refill(side, move % 4, Lookup(lot, true));
    }
    for (int side = 0; side < 2; ++side)
      for (int k : Kinds(hands, side)) seen[run].push_back(k);
  }
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
