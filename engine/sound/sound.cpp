#include "engine/sound/sound.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/log.h"
#include "engine/sound/soundhost.h"
#include "engine/sound/soundmanager.h"
#include "engine/sound/soundstream.h"

namespace {

// vorbisfile over a stdio file; seeking is what makes the total time known.
size_t ReadFile(void* ptr, size_t size, size_t n, void* source) {
  return std::fread(ptr, size, n, static_cast<FILE*>(source));
}
int SeekFile(void* source, ogg_int64_t offset, int whence) {
  return std::fseek(static_cast<FILE*>(source), (long)offset, whence) == 0 ? 0 : -1;
}
int CloseFile(void* source) { return std::fclose(static_cast<FILE*>(source)); }
long TellFile(void* source) { return std::ftell(static_cast<FILE*>(source)); }

const ov_callbacks kFileCallbacks = {&ReadFile, &SeekFile, &CloseFile, &TellFile};

// One decoder read of 16-bit signed little-endian PCM; <= 0 ends the data.
long DecodePcm(OggVorbis_File* vf, uint8_t* out, int n) {
  int bitstream = 0;
  return ov_read(vf, reinterpret_cast<char*>(out), n, 0, 2, 1, &bitstream);
}

// Whether a seekable Ogg file ends as a whole stream: on a complete page
// marked as the stream's last. A file cut short ends inside a page or on a
// page that is not the last; vorbisfile then just ends early without a word.
// A file that cannot be seeked is not judged (true). The file is left where
// it was.
bool EndsWhole(FILE* f) {
  long start = std::ftell(f);
  if (start < 0 || std::fseek(f, 0, SEEK_END) != 0) return true;
  long end = std::ftell(f);
  // The longest page is 27 + 255 + 255 x 255 bytes: the last one whole fits.
  const long kTail = 65536;
  long from = end > start + kTail ? end - kTail : start;
  bool whole = true;
  if (end >= start && std::fseek(f, from, SEEK_SET) == 0) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    long want = end - from;
    char* buf = ogg_sync_buffer(&sync, want);
    size_t got = buf ? std::fread(buf, 1, (size_t)want, f) : 0;
    ogg_sync_wrote(&sync, (long)got);
    ogg_page page;
    bool sawPage = false, last = false;
    for (;;) {
      long n = ogg_sync_pageseek(&sync, &page);
      if (n == 0) break;
      if (n > 0) {
        sawPage = true;
        last = ogg_page_eos(&page) != 0;
      }
    }
    // Bytes after the last whole page are the start of one that was cut.
    bool partial = sync.fill > sync.returned;
    whole = sawPage && last && !partial;
    ogg_sync_clear(&sync);
  }
  std::fseek(f, start, SEEK_SET);
  return whole;
}

constexpr double kMaxPreloadBytes = 1 << 30;
constexpr int kBytesPerSample = 2;

}  // namespace

// ---- TSoundSource

bool TSoundSource::Load(FILE* file, bool streaming, const char* name) {
  Free();
  bool whole = EndsWhole(file);
  OggVorbis_File* vf = new OggVorbis_File;
  if (ov_open_callbacks(file, vf, nullptr, 0, kFileCallbacks) != 0) {
    LogMessage("OGG file could not be opened: %s", name);
    delete vf;  // vorbisfile leaves a file it could not open to its caller
    std::fclose(file);
    return false;
  }
  vorbis_info* info = ov_info(vf, -1);
  if (!info || info->channels <= 0 || info->rate <= 0) {
    LogMessage("OGG file could not be opened: %s", name);
    ov_clear(vf);
    delete vf;
    return false;
  }
  mRate = (int)info->rate;
  mChannels = info->channels;
  mDuration = ov_time_total(vf, -1);
  if (mDuration < 0) {
    // Not seekable, or the length is unreadable: decode to the end instead
    // of sizing a buffer from a negative time.
    LogMessage("OGG file has no known length; decoding to its end: %s", name);
    mDuration = -1;
  }
  if (!whole)
    LogMessage("OGG file is cut short; it plays the %.1f s it holds: %s", mDuration < 0 ? 0.0 : mDuration, name);

  if (streaming) {
    mFile = vf;
    return true;
  }

  double bytesPerSecond = (double)mChannels * mRate * kBytesPerSample;
  double want = mDuration >= 0 ? (mDuration + 0.1) * bytesPerSecond : bytesPerSecond;
  if (!(want <= kMaxPreloadBytes)) {
    LogMessage("OGG file too long to preload: %.1f s: %s", mDuration, name);
    ov_clear(vf);
    delete vf;
    return false;
  }
  mBufferSize = std::max(0, (int)want);
  mPcm = static_cast<uint8_t*>(std::calloc(std::max(mBufferSize, 1), 1));
  if (!mPcm) {
    ov_clear(vf);
    delete vf;
    return false;
  }
  mDecodedSize = 0;
  for (;;) {
    if (mDecodedSize >= mBufferSize) {
      if (mDuration >= 0 || mBufferSize * 2.0 > kMaxPreloadBytes) break;
      // Unknown length: grow the buffer and go on.
      uint8_t* grown = static_cast<uint8_t*>(std::realloc(mPcm, (size_t)mBufferSize * 2));
      if (!grown) break;
      std::memset(grown + mBufferSize, 0, mBufferSize);
      mPcm = grown;
      mBufferSize *= 2;
    }
    long got = DecodePcm(vf, mPcm + mDecodedSize, mBufferSize - mDecodedSize);
    if (got < 0) {
      LogMessage("OGG decode error %ld after %d bytes: %s", got, mDecodedSize, name);
      break;
    }
    if (got == 0) break;
    mDecodedSize += (int)got;
  }
  if (mDuration < 0) mDuration = (double)mDecodedSize / bytesPerSecond;
  ov_clear(vf);  // closes the file too
  delete vf;
  return true;
}

void TSoundSource::Free() {
  std::free(mPcm);
  mPcm = nullptr;
  if (mFile) {
    ov_clear(mFile);
    delete mFile;
    mFile = nullptr;
  }
  mBufferSize = mDecodedSize = 0;
}

// ---- TSoundData

void TSoundData::OnStreamDone(TSoundStream* stream) {
  for (auto it = mInstances.begin(); it != mInstances.end(); ++it) {
    if (it->second.mStream == stream) {
      mInstances.erase(it);
      return;
    }
  }
}

// ---- TSoundReader

int TSoundReader::ReadOnce(int n, uint8_t* buffer, bool* ended) {
  TSoundSource& s = mData->mSource;
  *ended = false;
  if (s.mPcm) {
    int avail = std::max(0, s.mDecodedSize - mPosition);
    int count = std::min(n, avail);
    if (count > 0) std::memcpy(buffer, s.mPcm + mPosition, count);
    *ended = s.mDecodedSize < mPosition + n;
    mPosition += count;
    return count;
  }
  int total = 0;
  while (total < n) {
    long got = DecodePcm(s.mFile, buffer + total, n - total);
    if (got <= 0) {
      if (got < 0 && !mErrorLogged) {
        LogMessage("OGG decode error %ld: %s", got, mData->mPath.c_str());
        mErrorLogged = true;
      }
      *ended = true;
      break;
    }
    total += (int)got;
  }
  return total;
}

bool TSoundReader::Read(int n, uint8_t* buffer, int* got, bool loop) {
  int total = 0;
  if (got) *got = 0;
  if (n <= 0 || !buffer) return true;
  std::memset(buffer, 0, n);
  TSoundSource& s = mData->mSource;
  if (!s.mPcm && !s.mFile) return true;
  bool rewound = false;
  for (;;) {
    bool ended = false;
    int count = ReadOnce(n - total, buffer + total, &ended);
    total += count;
    if (got) *got = total;
    if (!ended) return true;
    if (!loop) return false;
    // A source that gives nothing even from its start would loop forever.
    if (rewound && count == 0) return false;
    if (s.mFile) {
      ov_raw_seek(s.mFile, 0);
    } else {
      mPosition = 0;
    }
    rewound = true;
    if (total >= n) return true;
  }
}

void TSoundReader::Seek(float seconds) {
  TSoundSource& s = mData->mSource;
  if (s.mFile) {
    ov_time_seek(s.mFile, seconds);
    return;
  }
  // Kept inside the data and on a frame, so reads stay in bounds and in step.
  int block = std::max(1, s.mChannels * kBytesPerSample);
  double pos = (double)seconds * s.mChannels * s.mRate * kBytesPerSample;
  if (!(pos > 0)) pos = 0;
  if (pos > s.mDecodedSize) pos = s.mDecodedSize;
  mPosition = (int)pos / block * block;
}

void TSoundReader::Rewind() {
  if (mData->mSource.mFile) ov_raw_seek(mData->mSource.mFile, 0);
}

// ---- TSound

TSound::TSound() : mData(new TSoundData(this)) {}

TSound::~TSound() {
  Stop(-1);
  delete mData;
}

str TSound::MakeKey(const str& path, bool preload, int group) {
  return str::Format("%s;%d;%d", path.c_str(), preload ? 1 : 0, group);
}

TSoundRef TSound::Create(const str& key) {
  TSoundRef sound(new TSound);
  GetAssetCache()->Add(key, sound);
  return sound;
}

TSoundRef TSound::Get(const char* path, bool preload, int group) {
  if (!path) {
    LogMessage("Requested NULL sound");
    return TSoundRef();
  }
  str requested(path);
  str file = requested;
  int q = requested.find('?');
  if (q != str::npos) {
    int g = requested.find("group=", 0, q);
    if (g != str::npos) group = std::atoi(requested.c_str() + g + 6);
    file = requested.substr(0, q);
  }
  str key = MakeKey(file, preload, group);
  if (TAssetRef live = GetAssetCache()->Find(key)) {
    if (live->IsKindOf(TSound::GetTypeId())) return boost::static_pointer_cast<TSound>(live);
  }

  TSoundRef sound = Create(key);
  sound->mData->mPath = file;
  sound->mData->mGroup = group;
  if (file.find(".ogg", str::kIgnoreCase) == str::npos) {
    LogMessage("Sound file is not an .ogg file: %s", path);
    return TSoundRef();
  }
  FILE* f = GetSoundHost()->OpenFile(file.c_str());
  if (!f) {
    LogMessage("OGG file not found: %s", path);
    return TSoundRef();
  }
  TSoundSource& src = sound->mData->mSource;
  if (!src.Load(f, !preload, file.c_str())) return TSoundRef();
  // It plays, silently; the log says why.
  if (src.mDuration == 0 || (src.mPcm && src.mDecodedSize == 0)) LogMessage("OGG file holds no audio: %s", path);
  return sound;
}

int TSound::Play(bool loop) {
  TSoundSource& src = mData->mSource;
  if (!src.mPcm && !src.mFile) {
    LogMessage("Play of uninitialized sound");
    return -1;
  }
  TSoundHost* host = GetSoundHost();
  TSoundManager* manager = host->GetSoundManager();
  if (!manager) {
    LogMessage("No Sound Manager");
    return -1;
  }
  int handle = mData->mNextHandle;
  if (src.mFile) {
    // The worker may be decoding this file for another instance.
    TSoundLock lock(manager);
    ov_raw_seek(src.mFile, 0);
  }
  TSoundStream* stream = new TSoundStream(host, new TSoundReader(mData), loop, mData->mGroup, mData);
  mData->mInstances[handle].mStream = stream;
  if (!stream->Create(src.mRate, src.mChannels, 16)) {
    // Nothing may keep a stream that points at this sound without an entry.
    mData->mInstances.erase(handle);
    stream->Stop(false);
    return -1;
  }
  bool shortSound = src.HasLength() && src.mDuration < 1.0;
  stream->Play(!loop && shortSound);
  ++mData->mNextHandle;
  return handle;
}

bool TSound::Stop(int handle) {
  if (handle == -1) {
    if (mData->mInstances.empty()) return false;
    std::vector<int> handles;
    for (auto& e : mData->mInstances) handles.push_back(e.first);
    for (int h : handles) Stop(h);
    return true;
  }
  auto it = mData->mInstances.find(handle);
  if (it == mData->mInstances.end()) return false;
  TSoundStream* stream = it->second.mStream;
  mData->mInstances.erase(it);
  if (!stream) return true;
  for (auto& e : mData->mInstances)
    if (e.second.mStream == stream) return true;
  if (stream->GetListener() == mData) stream->Stop(false);
  return true;
}
