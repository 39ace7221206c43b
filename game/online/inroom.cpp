/*
 * Turns the user list that the chat client sends through ClearUsers and AddUser into rows with a
 * name and an icon. Adding or clearing only marks the list dirty; the next Draw lays the rows out,
 * and that layout queues the icon addresses not yet known. One download runs at a time, polled
 * from both Draw and Animate, and its result is kept by address, so users with the same icon share
 * one texture. The scroll position, a fraction from 0 to 1, picks the first row drawn.
 */
#include "game/online/inroom.h"


#include <cstdio>
#include <cstring>

#include "engine/base/os/folders.h"
#include "engine/net/httprequest.h"
#include "engine/base/log.h"
#include "engine/script/message.h"
#include "engine/platform/platform.h"
#include "engine/window/scrolledwindow.h"
#include "engine/window/slider.h"
#include "engine/base/stringtable.h"
#include "engine/base/task.h"
#include "engine/text/textgraphic.h"
#include "engine/window/textwidget.h"
#include "engine/display/texture.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {
bool IsWebUrl(const str& url) {
  return std::strncmp(url.c_str(), "http://", 7) == 0 || std::strncmp(url.c_str(), "https://", 8) == 0;
}

boost::shared_ptr<TTexture> ClearIcon() { return TTexture::Get(str("common/clear"), 0); }
}  // namespace

InRoom::InRoom() {
  TWindowManager* wm = TWindowManager::Get();
  TStringTable* table = wm ? wm->GetStringTable() : nullptr;
  str mode;
  if (table) table->GetString(&mode, str("multiplayermode"), 0, nullptr);
  // Icons are on only when the table's string is exactly "0"; any other text, or no string table,
  // turns them off.
  mNoIcons = !(mode == str("0"));
  mFont.mFace = "";
  mFont.mSize = 0;
  mFont.mColor = TColor(0, 0, 0, 0);
  mInGameColor = TColor(0, 0, 0, 0);
}

InRoom::~InRoom() {
  // A download still running is abandoned: its thread ends on its own and
  // removes the file it had begun.
  mFetch.reset();
}

void InRoom::OnCreate() {
  TWindowManager* wm = TWindowManager::Get();
  TWindowScript* s = wm ? wm->GetScript() : nullptr;
  if (!s) return;
  mNumLines = s->FieldInt("numlines", mNumLines);
  mLineSpacing = s->FieldInt("linespacing", mLineSpacing);
  mNameX = s->FieldInt("namex", mNameX);
  mNameY = s->FieldInt("namey", mNameY);
  // At least one row, whatever the script says: paging and the first shown row are both worked out
  // from this count.
  if (mNumLines < 1) mNumLines = 1;
  if (s->PushStyleValue("font")) mFont = s->PopTextFont();
  if (s->PushStyleValue("ingamecolor")) mInGameColor = s->PopColor();
}

void InRoom::AddPlayer(const str& name, const str& iconUrl, bool inRoom) {
  SPlayerLine line;
  line.name = name;
  line.inRoom = inRoom;
  line.iconUrl = iconUrl;
  mPlayers.push_back(line);
  mDirty = true;
  Invalidate();
}

void InRoom::ClearPlayers() {
  mPlayers.clear();
  mDirty = true;
  Invalidate();
}

str InRoom::IconPath() const {
  TPlatform* p = GetPlatform();
  // One file per download: a download given up may still end (and remove
  // its file) while the next one runs.
  return (p ? p->GetDataDirectory(false) : str(".")) + str::Format("/tmpicon-%d.png", mFetchCount);
}

// Rebuilds every row from mPlayers and puts each missing icon address in the queue once. Rows keep
// the address rather than the texture, so an icon that arrives later appears without another
// layout.
void InRoom::Layout() {
  mLines.clear();
  for (const SPlayerLine& p : mPlayers) {
    TLine line;
    line.inRoom = p.inRoom;
    line.color = p.inRoom ? mFont.mColor : mInGameColor;
    TFontSpec font = mFont;
    font.mColor = line.color;
    // A user's name is shown as it is, never read as mark-up.
    line.text.reset(CreateTextBlock(EscapeMarkup(p.name), GetWidth(), mLineSpacing, 4, font));
    if (!p.iconUrl.empty() && !mNoIcons) {
      line.iconUrl = p.iconUrl;
      if (!mIcons.count(p.iconUrl)) {
        // mFetchUrl must be checked as well as the queue: the address being downloaded has left
        // the queue but is not in mIcons yet.
        bool queued = p.iconUrl == mFetchUrl;
        for (const str& q : mQueue) queued = queued || q == p.iconUrl;
        if (!queued) mQueue.push_back(p.iconUrl);
      }
    }
    mLines.push_back(std::move(line));
  }
  mDirty = false;
  StartNextFetch();
}

void InRoom::StartNextFetch() {
  // Refused addresses are settled within the loop; it ends once a download has begun or the queue
  // is empty.
  while (!mFetch && !mQueue.empty()) {
    str url = mQueue.front();
    mQueue.erase(mQueue.begin());
    if (!IsWebUrl(url)) {
      // Only web addresses are fetched: no file, no other scheme.
      LogMessage("InRoom: icon address refused (http and https only)");
      mIcons[url] = ClearIcon();
      continue;
    }
    // Counted up before IconPath is called, and not again until this download is settled, so
    // PollFetch gets the same path back.
    ++mFetchCount;
    str path = IconPath();
    std::remove(path.c_str());
    mFetch = std::make_unique<THttpRequest>();
    mFetch->SetURL(url, false, path.c_str());
    mFetch->Start(0);
    mFetchUrl = url;
    mFetchStart = GetPlatformTime();
    if (GetParentModal()) StartWindowAnimation(50, true, true, false);
  }
}

// Settles the current download once it is done, has failed or has run out of time, then starts the
// next. A finished file is still used when it is noticed late, since kDone is tested before the
// time limit.
void InRoom::PollFetch() {
  if (!mFetch) return;
  int status = mFetch->GetStatus();
  bool late = GetPlatformTime() - mFetchStart > kIconWaitMs;
  if (status == THttpRequest::kRunning && !late) return;
  boost::shared_ptr<TTexture> icon;
  if (status == THttpRequest::kDone) {
    str path = IconPath();
    long long size = 0;
    if (GetPathKind(path.c_str(), &size) == TPathKind::kFile && size > 0 && size <= kMaxIconBytes)
      icon = TTexture::Get(path, 0);
    else
      LogMessage("InRoom: icon refused (empty or over %d bytes)", kMaxIconBytes);
    // The texture holds its pixels: the file can go, and the next icon's
    // download never meets this one's bytes.
    std::remove(path.c_str());
  } else if (late) {
    LogMessage("InRoom: icon download given up after %d ms", kIconWaitMs);
  }
  // A failed, refused or late icon is stored as the clear one. Layout then finds the address in
  // mIcons and does not queue it again.
  mIcons[mFetchUrl] = icon ? icon : ClearIcon();
  mFetch.reset();
  mFetchUrl = str("");
  Invalidate();
  StartNextFetch();
}

bool InRoom::Animate() {
  PollFetch();
  return mFetch != nullptr || !mQueue.empty();
}

int InRoom::GetFirstShown() const {
  int n = (int)mLines.size();
  if (n <= mNumLines) return 0;
  return (int)(((float)(n - mNumLines) + 0.99f) * mScroll);
}

void InRoom::Draw() {
  // Layout comes first, as GetFirstShown and the loop below work on mLines, which is out of date
  // while mDirty is set.
  if (mDirty) Layout();
  PollFetch();
  TPlatform* platform = GetPlatform();
  bool drawing = platform && platform->Begin2d();
  int first = GetFirstShown();
  for (int i = 0; i < mNumLines && first + i < (int)mLines.size(); ++i) {
    const TLine& line = mLines[first + i];
    int y = i * mLineSpacing;
    if (!line.iconUrl.empty() && !mNoIcons) {
      auto it = mIcons.find(line.iconUrl);
      if (it != mIcons.end() && it->second) {
        TPoint at(0, y);
        ClientToScreen(at);
        it->second->Draw((float)at.mX, (float)at.mY, 1.0f, 1.0f, nullptr);
      }
    }
    if (line.text) {
      TPoint a(mNameX, mNameY + y), b(GetWidth(), y + mLineSpacing);
      ClientToScreen(a);
      ClientToScreen(b);
      line.text->Draw(TRect(a.mX, a.mY, b.mX, b.mY), 1.0f, mLineSpacing, 1.0f);
    }
  }
  if (drawing) platform->End2d();
}

// Lines not yet laid out count as the next drawing will lay them out.
bool InRoom::NeedsScroller() const { return int(mDirty ? mPlayers.size() : mLines.size()) > mNumLines; }

void InRoom::SetScroll(float position, int unused) {
  (void)unused;
  mScroll = position;
  Invalidate();
}

void InRoom::SetScrollerPosition(float position) {
  ScrolledWindow* parent = CastToScrolledWindow(GetParent());
  if (parent && parent->mSlider) parent->mSlider->SetValue(position, true);
}

bool InRoom::OnMessage(TMessage* message) {
  int type = message->GetType();
  if ((type != kScrollPageUp && type != kScrollPageDown) || mLines.empty()) return false;
  // The step is the visible share of the list: 6 rows of 24 lines move the position by 0.25. The
  // empty list was turned away above, so this never divides by zero.
  float step = (float)mNumLines / (float)mLines.size();
  float v = mScroll + (type == kScrollPageUp ? -step : step);
  if (v < 0) v = 0;
  if (v > 1) v = 1;
  ScrolledWindow* parent = CastToScrolledWindow(GetParent());
  // With a slider the new position goes to the slider and not straight to mScroll; without one the
  // list scrolls itself.
  if (parent && parent->mSlider)
    parent->mSlider->SetValue(v, false);
  else
    SetScroll(v, 0);
  return true;
}

str InRoom::GetLineText(int i) const {
  return i >= 0 && i < (int)mLines.size() && mLines[i].text ? mLines[i].text->GetText() : str("");
}

TColor InRoom::GetLineColor(int i) const { return i >= 0 && i < (int)mLines.size() ? mLines[i].color : TColor(); }

