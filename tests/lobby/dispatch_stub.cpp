// Stand-in for the dispatch's connection half until it is merged.
#include "httprequest.h"
#include "mpdispatch.h"

// Owns a dispatch's two notify objects and their sockets. A single static null notify takes the
// place of a missing one, so both notify pointers stay non-null, and each delete is guarded by a
// comparison with it.
TMPDispatchTask::TMPDispatchTask(TMPDispatch* dispatch) : mDispatch(dispatch) {}
bool TMPDispatchTask::Animate() { return mDispatch != nullptr; }

// The static is made once, so each call gives the same address and pointer comparison is enough to
// recognise it.
TMPNotify* TMPDispatch::NullNotify() {
  static MPNotifyNULL null;
  return &null;
}

TMPDispatch::TMPDispatch(str guid, str settings)
    : mChatNotify(NullNotify()), mGameNotify(NullNotify()), mLocale("en"), mGuid(guid) {
  if (!settings.empty()) LoadSettings(settings);
}

TMPDispatch::~TMPDispatch() {
  if (mChatNotify != NullNotify()) delete mChatNotify;
  if (mGameNotify != NullNotify()) delete mGameNotify;
  delete mGameSocket;
  delete mChatSocket;
  delete mHttp;
}

void TMPDispatch::SetChatNotify(TMPNotify* notify) {
  if (mChatNotify != NullNotify()) delete mChatNotify;
  delete mChatSocket;
  mChatSocket = nullptr;
  mChatNotify = notify ? notify : NullNotify();
  // A null argument leaves no chat socket, which is why Update checks the pointer before reading.
  if (notify) mChatSocket = new TMPGameSocket(notify, this);
}

void TMPDispatch::SetGameNotify(TMPNotify* notify) {
  if (mGameNotify != NullNotify()) delete mGameNotify;
  delete mGameSocket;
  mGameSocket = nullptr;
  mGameNotify = notify ? notify : NullNotify();
  if (notify) mGameSocket = new TMPGameSocket(notify, this);
}

void TMPDispatch::CloseSocket(TMPGameSocket* socket) {
  socket->SetState(kMPClosing);
  socket->Close();
}

void TMPDispatch::Update() {
  if (mGameSocket) mGameSocket->ReadMessages();
  if (mChatSocket) mChatSocket->ReadMessages();
  UpdateLobby();
}
