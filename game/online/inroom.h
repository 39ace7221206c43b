// The list of the users in the chat room, with their icons; users in a
// game are drawn in a colour of their own. The chat client fills it.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <memory>
#include <vector>

#include "engine/base/displaytypes.h"
#include "engine/base/fontspec.h"
#include "game/online/mpchatclient.h"
#include "engine/base/str.h"
#include "engine/window/window.h"

class THttpRequest;
class TTextBlock;
class TTexture;

struct SPlayerLine {
  str name;
  bool inRoom = false;
  str iconUrl;
};

class InRoom : public TWindow, public TMPUserListView {
 public:
  SKV_DYNAMIC_CLASSID(InRoom)
  // An icon bigger than this is not loaded.
  static constexpr int kMaxIconBytes = 64 * 1024;
  // A download that takes longer is given up.
  static constexpr int kIconWaitMs = 10000;

  InRoom();
  ~InRoom() override;
  bool IsKindOf(TClassId id) const override { return id == Id() || TWindow::IsKindOf(id); }
  void OnCreate() override;
  void Draw() override;
  void SetScroll(float position, int unused) override;
  bool OnMessage(TMessage* message) override;
  bool Animate() override;

  void AddPlayer(const str& name, const str& iconUrl, bool inRoom);
  void ClearPlayers();
  // The chat client's view of the list.
  void ClearUsers() override { ClearPlayers(); }
  void AddUser(const str& name, const str& iconUrl, bool inRoom) override { AddPlayer(name, iconUrl, inRoom); }
  bool NeedsScroller() const override;
  void SetScrollerPosition(float position);

  int GetFirstShown() const;
  int GetNumLines() const { return mNumLines; }
  float GetScroll() const { return mScroll; }
  bool GetNoIcons() const { return mNoIcons; }
  const TFontSpec& GetFont() const { return mFont; }
  const TColor& GetInGameColor() const { return mInGameColor; }
  // Laid-out lines of the last drawing: the text shown and its colour.
  int GetLineCount() const { return (int)mLines.size(); }
  str GetLineText(int i) const;
  TColor GetLineColor(int i) const;
  bool HasIcon(const str& url) const { return mIcons.count(url) != 0; }
  bool IsFetching() const { return mFetch != nullptr; }

 private:
  struct TLine {
    std::unique_ptr<TTextBlock> text;
    bool inRoom = false;
    str iconUrl;
    TColor color;
  };
  void Layout();
  // Downloads run one at a time off the frame; the lines draw a clear
  // icon until theirs has arrived.
  void StartNextFetch();
  void PollFetch();
  str IconPath() const;

  std::map<str, boost::shared_ptr<TTexture>> mIcons;
  std::vector<TLine> mLines;
  std::vector<SPlayerLine> mPlayers;
  float mScroll = 0;
  int mNumLines = 6;
  int mLineSpacing = 15;
  int mNameX = 15;
  int mNameY = 0;
  TFontSpec mFont;
  TColor mInGameColor;
  bool mDirty = false;
  bool mNoIcons = false;
  std::vector<str> mQueue;  // icon URLs waiting for their download
  std::unique_ptr<THttpRequest> mFetch;
  str mFetchUrl;
  int mFetchStart = 0;
  int mFetchCount = 0;
};
