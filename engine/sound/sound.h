// Sound assets: one Ogg Vorbis file, either decoded whole into 16-bit PCM
// (effects) or kept open and decoded while it plays (music). Play starts an
// independent instance and returns a handle that stops it.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <cstdio>
#include <map>

#include "engine/base/asset.h"
#include "engine/base/str.h"

struct OggVorbis_File;
class TSound;
class TSoundStream;

struct TSoundSource {
  uint8_t* mPcm = nullptr;
  int mRate = 0;
  int mChannels = 0;
  double mDuration = 0;  // seconds; negative: the decoder could not tell
  int mBufferSize = 0;
  int mDecodedSize = 0;
  OggVorbis_File* mFile = nullptr;

  TSoundSource() {}
  ~TSoundSource() { Free(); }
  TSoundSource(const TSoundSource&) = delete;
  TSoundSource& operator=(const TSoundSource&) = delete;

  // Takes the file: it is closed on failure and once preloaded. name is
  // the file's path, for the log.
  bool Load(FILE* file, bool streaming, const char* name = "");
  void Free();
  bool HasLength() const { return mDuration >= 0; }
};

struct TSoundInstance {
  TSoundStream* mStream = nullptr;  // owned by the sound manager
  void* mCallback = nullptr;
  boost::weak_ptr<TSound> mChained;
  int mChainedHandle = -1;
  int mValue = 0;
};

class TSoundData {
 public:
  explicit TSoundData(TSound* owner) : mOwner(owner) {}
  virtual ~TSoundData() {}
  TSoundData(const TSoundData&) = delete;
  TSoundData& operator=(const TSoundData&) = delete;

  // Main thread: one of its streams is being destroyed.
  virtual void OnStreamDone(TSoundStream* stream);

  std::map<int, TSoundInstance> mInstances;
  int mNextHandle = 0;
  int mGroup = -1;
  TSoundSource mSource;
  str mPath;
  TSound* mOwner;
};

class TSoundReader {
 public:
  explicit TSoundReader(TSoundData* data) : mData(data) {}
  virtual ~TSoundReader() {}
  // Fills n bytes (silence past the data); false when the data ended
  // without loop, or a looping source yields nothing at all.
  virtual bool Read(int n, uint8_t* buffer, int* got, bool loop);
  virtual void Seek(float seconds);
  virtual void Release() { delete this; }
  virtual void Rewind();

  int GetPosition() const { return mPosition; }

 private:
  // One pass without looping: bytes copied, and whether the data ended.
  int ReadOnce(int n, uint8_t* buffer, bool* ended);

  TSoundData* mData;
  int mPosition = 0;
  bool mErrorLogged = false;
};

class TSound : public TAsset {
 public:
  SKV_PLAIN_CLASSID(TSound)
  static TClassId GetTypeId() { return &TSound::ClassId; }

  bool IsKindOf(TClassId id) const override { return id == GetTypeId() || TAsset::IsKindOf(id); }
  ~TSound() override;
  void Release() override {}
  void Restore() override {}

  static boost::shared_ptr<TSound> Get(const char* path, bool preload, int group);
  static boost::shared_ptr<TSound> Create(const str& key);
  // The key a sound is cached under: "%s;%d;%d" of path, preload and group.
  static str MakeKey(const str& path, bool preload, int group);

  int Play(bool loop);
  bool Stop(int handle);

  TSoundData* GetData() const { return mData; }

 protected:
  TSound();

 private:
  TSoundData* mData;
};

typedef boost::shared_ptr<TSound> TSoundRef;
