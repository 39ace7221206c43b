// The base of every game: a timed task on the registry's game clock that
// owns the board and its layout, the two players, the game's generator, its
// sprite layer, its message prefix and listener, the round and alive flags,
// and the line finder; DoMsg interprets the game commands.
//
// Names fixed here for the city match and the other callers:
// - The arrow pass is `TBoard::ApplyArrows`; `TBoard::ShiftChecker` (x, y)
//   moves one arrow cell's checker. Callers that want "one step of the
//   board's pending moves" call `ApplyArrows`.
// - A line holds at most kMaxLineCells = 9 cells (the widest board's row);
//   the scoring table is read at the run's length, 2 to 9.
// - The short-run rule: a run of 2 or 3 counts when it holds a just-placed
//   checker, or, while `mCountPlayedOnly` (the line-finder flag, true by
//   default) is false, when it holds both a moved and an old checker. Runs
//   of 4 and more always count.
// - `TLineList` gives the lines newest first.
// - The board window and the city side bar implement `TGameView`; the game
//   detaches them through it (`SetGame (null)`).
// - `GetPlayerName (bool opponent)`: true gives the opponent's name.
// - The operation with two integers that nothing calls is left out.
// - Ids on the board window: "dropbutton", "newgamebutton"; on the
//   enclosing modal: the "phrase" button.
// - Commands are checked before use: a column outside the board is refused
//   with a log line by the games that play it (`IsColumnOnBoard`).
#pragma once

#include <list>

#include <vector>

#include <boost/shared_ptr.hpp>

#include "game/match/board.h"
#include "game/match/boardlayout.h"
#include "engine/script/message.h"
#include "engine/base/random.h"
#include "engine/sprite/spritemanager.h"
#include "engine/base/str.h"
#include "engine/base/task.h"
#include "game/registry/registeredgame.h"

class TLuaTable;

constexpr int kMaxLineCells = 9;

// One run that counts as a line; the first mLength cells are used.
struct TLineRecord {
  TBoardCell mCells[kMaxLineCells];
  int32_t mLength;
  int32_t mColor;
  int32_t mScore;
};
typedef std::list<TLineRecord> TLineList;

class TGame;
class TGameInfo;
class TMPGameSocket;
class TPlayer;
class TScript;
class TSprite;
class TWindow;

// A window or side bar that shows a game and keeps a pointer to it; the game
// clears that pointer when it lets the window go (SetGame (null)).
class TGameView {
 public:
  virtual ~TGameView() {}
  virtual void SetGame(TGame* game) = 0;
};

// Takes the game's commands back off the window manager's queue.
class TGameMessageListener : public TMessageListener {
 public:
  explicit TGameMessageListener(TGame* game) : mGame(game) {}
  bool OnMessage(TMessage* message) override;
  TGame* GetGame() const { return mGame; }
  // True while OnMessage runs.
  bool IsHandling() const { return mHandling > 0; }
  // Lets the game go; a listener inside OnMessage deletes itself when
  // OnMessage returns, one outside it at once.
  void Release();

 private:
  TGame* mGame;
  int32_t mHandling = 0;
  bool mReleased = false;
};

// The game command keyword of the game-message window messages.
constexpr int kGameMessageType = 1000;
// The game's own step period on the game clock.
constexpr int kGameStepMs = 40;

class TGame : public TTimedTask, public TRegisteredGame {
 public:
  TGame();
  ~TGame() override;
  TGame(const TGame&) = delete;
  TGame& operator=(const TGame&) = delete;
  TGame* AsGame() override { return this; }

  // The game's step: false once the game was closed (the task list then
  // deletes it).
  bool Animate() override;
  virtual bool CanMoveNow();
  void Init(const str& mode) override = 0;
  // Called on every step of the board window.
  virtual void Update(TWindow* boardWindow);
  virtual int GetWinner();
  // After every move: rules check, then the turn passes.
  virtual void NextTurn();
  virtual void SetStatusWindow(TWindow* window);
  virtual bool CanDropInColumn(int column);
  virtual void Draw();
  virtual void DoMsg(const str& text, int sender);
  virtual void CheckBoard() = 0;
  virtual str FormatMove(int column);
  virtual void CloseGame();
  virtual bool OnMouseHover(const TPoint& p);
  virtual bool OnMouseMove(int x, int y);
  virtual void OnRightClick();
  virtual void SeedRandom();
  // "classic" or "metro".
  virtual str GetType() = 0;
  str GetGameMode() override;
  virtual void SetGameDescription(const str& description);
  virtual int GetScore();
  virtual void OnIdle();
  virtual void OnMoveRefused();
  void SetGameWindow(TWindow* window) override;
  virtual bool OnMouseDown(const TPoint& p);
  virtual bool OnKeyDown(int key, int modifiers);
  virtual void ResetGame();
  void CreateGameWindow() override = 0;
  // The computer opponent a game without one gets at its start and restart;
  // the modes make their own (none here).
  virtual TPlayer* MakeComputerPlayer() { return nullptr; }
  void PauseGame(bool pause) override;
  // This program's player number on the game connection, told by the
  // online game client when the match is attached and whenever the
  // connection's number changes; the base game reads the socket itself.
  virtual void SetOwnNumber(int number) { (void)number; }
  // Told after the board stored a checker; nothing in the base game.
  virtual void OnCheckerPlaced(int x, int y, const TCheckerPtr& checker);
  // A special checker's bonus at a screen point; the city match pays it.
  virtual void AwardSpecialCheckerBonus(const str& kind, const TVec2& where);

  // Commands and input.
  void SendGameMessage(const str& text);
  // A column that lies on the board; one outside is logged with the
  // command that brought it.
  bool IsColumnOnBoard(int column, const char* command) const;
  // The column (and the number after a ",", -1 without) of a "@MOVE"
  // command; false, with a log line, for a text that holds no number.
  static bool ParseMove(const str& text, int* column, int* extra);
  // The checks every "@MOVE" passes before it touches the board: not while
  // the game is decided or a move is being played, a number, a column on
  // the board that can take a checker. Each refusal is logged.
  bool AcceptMove(const str& text, int* column, int* extra);
  void ColumnClicked(int column);

  // Fills the list (newest first), sets every checker's state word to old
  // and returns the number of non-empty cells (holes included).
  int FindLines(TLineList& lines);
  void ScanLine(TLineList& lines, int x, int y, int dx, int dy);
  void AddLine(TLineList& lines, const TBoardCell* cells, int length, int color, int score);
  // The scoring table's entry for a run length; 0 without a table.
  int GetLineScore(int length) const;
  bool GetCountPlayedOnly() const { return mCountPlayedOnly; }

  void InitBoardGraphics(const str& mode, const str& baseFolder, bool makeGraphics);
  void AddSprite(const boost::shared_ptr<TSprite>& sprite);
  bool RemoveSprite(const boost::shared_ptr<TSprite>& sprite);
  int RandomInt(int low, int high);
  boost::shared_ptr<int> GetRoundFlag() const { return mRoundFlag; }
  boost::shared_ptr<int> GetAliveFlag() const { return mAliveFlag; }
  str GetMode() const override { return mMode; }
  str GetMessagePrefix() const override { return mMessagePrefix; }
  void SetLastError(const str& text) { mLastError = text; }
  const str& GetLastError() const { return mLastError; }
  TMPGameSocket* GetSocket();
  void CreateNetworkPlayers();
  // The opponent's name (true) or the own name (false).
  str GetPlayerName(bool opponent);
  void AddChatLine(const str& text, int sender);
  // The checker-definition script's global table; null without one.
  TLuaTable* GetCheckerTable(const str& name);
  void CloseWindows();

  // Accessors for the players, the board window and the registry.
  TBoard& GetBoard() { return mBoard; }
  TBoardLayout& GetBoardLayout() { return mBoardLayout; }
  bool IsEnhanced() const override { return mIsEnhanced; }
  TRandom& GetRandom() { return mRandom; }
  int GetState() const { return mState; }
  int GetPlayerId() const { return mPlayerId; }
  void SetPlayerId(int id) { mPlayerId = id; }
  int GetCurrentSide() const { return mCurrentSide; }
  void SetCurrentSide(int side) { mCurrentSide = side; }
  bool IsBusy() const { return mBusy; }
  void SetBusy(bool busy) { mBusy = busy; }
  bool IsActive() const { return mActive; }
  bool IsStartReceived() const { return mStartReceived; }
  bool IsMovePending() const { return mMovePending; }
  bool IsMoveSent() const { return mMoveSent; }
  bool IsMoveActive() const { return mMoveActive != 0; }
  TWindow* GetGameWindow() const { return mGameWindow; }
  TWindow* GetStatusWindow() const { return mStatusWindow; }
  // The player of a side (0 or 1); null for another side or none.
  TPlayer* GetPlayer(int side) const;
  // Replaces (and deletes) the player of a side; the game owns the new one.
  void SetPlayer(int side, TPlayer* player);
  const str& GetOpponentName() const { return mOpponentName; }
  void SetOpponentName(const str& name) { mOpponentName = name; }
  TSpriteManager& GetSprites() { return mSprites; }
  TGameMessageListener* GetListener() const { return mListener; }
  int GetAnimatingCount() const { return mAnimatingCount; }
  // Raises (true) or lowers (false) the animating count.
  void Animating(bool on);
  TScript* GetCheckerScript() const { return mCheckerScript; }
  const std::vector<boost::shared_ptr<TSprite>>& GetSquareSprites() const { return mSquareSprites; }
  bool GetUpdateSprites() const { return mUpdateSprites; }

 protected:
  // The steps of the base commands.
  void DoRestart();
  void DoStart();
  void DoName(const str& text);
  void CallScriptHook(const str& text, int sender);
  // Unregisters and deletes the listener (deferred while it handles a
  // message; left alone when the window manager has deleted it).
  void DropListener();

  TRandom mRandom;
  int32_t mState = 0;
  str mMode;
  TBoard mBoard;
  int32_t mPlayerId = 0;
  int32_t mCurrentSide = 0;
  // Used by the city match only: its selected hand slot and game-over time.
  int32_t mSelectedSlot = 0;
  int32_t mGameOverTime = 0;
  bool mBusy = false;
  bool mActive = false;
  TLuaTable* mScoring = nullptr;        // not owned
  TLuaTable* mLongRunScoring = nullptr; // not owned
  TMPGameSocket* mGameSocket = nullptr; // not owned
  TWindow* mGameWindow = nullptr;       // not owned
  TGameMessageListener* mListener = nullptr;
  TPlayer* mPlayers[2] = {nullptr, nullptr};
  str mOpponentName;
  TSpriteManager mSprites;
  str mMessagePrefix;
  boost::shared_ptr<int> mRoundFlag;
  boost::shared_ptr<int> mAliveFlag;
  TWindow* mStatusWindow = nullptr;     // not owned
  TBoardLayout mBoardLayout;
  int32_t mAnimatingCount = 0;
  // Used by the city match only: its turn-finished flag.
  bool mTurnFinished = false;
  bool mIsEnhanced = false;
  TScript* mCheckerScript = nullptr;    // owned by the city match
  bool mStartReceived = false;
  // Used by the city match only: its connection retry count.
  int32_t mRetryCount = 0;
  str mLastError;
  bool mMovePending = false;
  bool mMoveSent = false;
  int32_t mMoveActive = 0;
  // Used by the city match only: its pending move data.
  int32_t mPendingMove = 0;
  bool mCountPlayedOnly = true;
  std::vector<boost::shared_ptr<TSprite>> mSquareSprites;
  bool mUpdateSprites = true;

 private:
  bool mListenerRegistered = false;
};

// Walks one line of cells and keeps the runs that count.
class TLineRun {
 public:
  TLineRun(TGame* game, TLineList* lines);
  // Feeds one cell; true when this call closed a run that was kept.
  bool AddCell(const TCheckerPtr& checker, int x, int y);
  // Ends the current run; true when it was kept.
  bool Close();

 private:
  void Reset();

  TBoardCell mCells[kMaxLineCells];
  TGame* mGame;
  int32_t mCount;
  bool mHasJustPlaced;
  bool mHasMoved;
  bool mHasOld;
  int32_t mColor;
  TLineList* mLines;
  bool mCountPlayedOnly;
};
