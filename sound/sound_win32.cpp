// DirectSound start and end, the buffers of plain sounds, loading, playing and stopping.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdio>
#include <cstring>

#include "core/fatal_exit.h"
#include "core/log.h"
#include "core/tracked_alloc.h"
#include "core/window_hooks.h"
#include "file/file_access.h"
#include "sound/music.h"
#include "sound/pcm_converter.h"
#include "sound/sound.h"

namespace quelt {

// The engine clock (core/clock.h, whose DateRecord clashes with file access's).
int32_t ReadMillisecondClock();

namespace {

// The device object, made by CoCreateInstance or handed over by StartDirectMusic; while it is
// null, Started is false and every handle lookup fails, so all handle functions return -1. It is
// released by ReleaseDirectSound and TerminateSound.
IDirectSound* DirectSoundObject = nullptr;
// Created in FinishSoundStart before any other buffer; SetPrimaryFormat works on it, and
// TerminateSound stops and releases it.
IDirectSoundBuffer* PrimaryBuffer = nullptr;
// A 400-byte buffer of zeros, looping from start-up to TerminateSound; null when it could not be
// made or locked, which the release in TerminateSound checks for.
IDirectSoundBuffer* SilentBuffer = nullptr;

// Turns one capability bit of DSCAPS flags into the report's "OK" or "NO".
const char* OkOrNo(DWORD flags, DWORD bit) { return (flags & bit) != 0 ? "OK" : "NO"; }

// Called once per device found by the enumeration: logs its module and description, with a null
// string logged as empty. Returning TRUE lets the enumeration go on to the next device.
BOOL CALLBACK LogSoundDeviceCallback(LPGUID, LPCSTR description, LPCSTR module, LPVOID) {
  WriteLogFormatAsIs("モジュール名:%15s  ドライバ記述:%s ", module != nullptr ? module : "",
                     description != nullptr ? description : "");
  return TRUE;
}

// The report writes its lines in pieces, each with its own separating space or line end.
void ReportSoundDevices() {
  // Every report line is indented one level; the decrement at the end is guarded so the level
  // never goes below zero.
  ++EngineLog.indentLevel;
  WriteLog("DirectSound デバイスを列挙します\n");
  // DSOUND.DLL is loaded here only to reach its enumerate function and is freed before the
  // function returns.
  const HMODULE library = LoadLibraryA("DSOUND.DLL");
  if (library == nullptr) {
    WriteLog("DSOUND.DLL のロードに失敗しました\n");
  } else {
    using EnumerateFn = HRESULT(WINAPI*)(LPDSENUMCALLBACKA, LPVOID);
    const auto enumerate = reinterpret_cast<EnumerateFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundEnumerateA")));
    if (enumerate == nullptr) {
      WriteLog("DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    } else {
      enumerate(LogSoundDeviceCallback, nullptr);
      DSCAPS caps{};
      caps.dwSize = sizeof caps;
      // DirectSoundObject must already be set; ReportSoundDevices is called only from
      // FinishSoundStart, after the object and primary buffer exist.
      DirectSoundObject->GetCaps(&caps);
      // Rates are shown in kHz with two decimals, e.g. 44100 becomes 44.10.
      WriteLogFormatAsIs("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                         caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
      // Hardware memory in bytes is divided by 1024 for KB.
      WriteLogFormatAsIs("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                         caps.dwTotalHwMemBytes / 1024.0, caps.dwFreeHwMemBytes / 1024.0);
      WriteLog("利用可能サンプリング精度\n");
      WriteLogFormatAsIs(" プライマリ １６bit = %s  ８bit = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARY16BIT),
                         OkOrNo(caps.dwFlags, DSCAPS_PRIMARY8BIT));
      WriteLogFormatAsIs(" セカンダリ １６bit = %s  ８bit = %s \n", OkOrNo(caps.dwFlags, DSCAPS_SECONDARY16BIT),
                         OkOrNo(caps.dwFlags, DSCAPS_SECONDARY8BIT));
      WriteLog("利用可能チャンネル\n");
      WriteLogFormatAsIs(" プライマリ MONO = %s  STEREO = %s ", OkOrNo(caps.dwFlags, DSCAPS_PRIMARYMONO),
                         OkOrNo(caps.dwFlags, DSCAPS_PRIMARYSTEREO));
      WriteLogFormatAsIs(" セカンダリ MONO = %s  STEREO = %s \n", OkOrNo(caps.dwFlags, DSCAPS_SECONDARYMONO),
                         OkOrNo(caps.dwFlags, DSCAPS_SECONDARYSTEREO));
    }
    FreeLibrary(library);
  }
  if (EngineLog.indentLevel > 0) --EngineLog.indentLevel;
}

// Releases the half-initialised object and nulls it so Started is false again. It returns
// WriteLog's result, which the start-up path passes back as its own.
int ReleaseDirectSound(const char* message) {
  DirectSoundObject->Release();
  DirectSoundObject = nullptr;
  return WriteLog(message);
}

// The primary format follows the device caps: stereo when the primary can be stereo, else mono; 16
// bit when the primary can be 16 bit, else 8.
void SetPrimaryFormat() {
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  DirectSoundObject->GetCaps(&caps);
  const auto channels = static_cast<uint16_t>((caps.dwFlags & DSCAPS_PRIMARYSTEREO) != 0 ? 2 : 1);
  const auto bits = static_cast<uint16_t>((caps.dwFlags & DSCAPS_PRIMARY16BIT) != 0 ? 16 : 8);
  uint32_t rate = caps.dwMaxSecondarySampleRate;
  // The rate is the highest secondary rate capped at 44100, and 0 (not stated) also means 44100;
  // e.g. 48000 gives 44100 and 22050 stays 22050.
  if (rate >= 44100 || rate == 0) rate = 44100;
  WaveFormat format = MakePcmFormat(channels, rate, bits);
  // A refused format is only logged, and start-up goes on with whatever format the primary buffer
  // has.
  if (FAILED(PrimaryBuffer->SetFormat(reinterpret_cast<WAVEFORMATEX*>(&format))))
    WriteLog("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
}

void StartSilentBuffer() {
  // 400 bytes of 16-bit stereo are 100 frames.
  WaveFormat format = MakePcmFormat(2, 44100, 16);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_STATIC;
  // DSBCAPS_STATIC plus a fixed 400 bytes, zeroed once below and never written again.
  desc.dwBufferBytes = 400;
  desc.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(&format);
  if (FAILED(DirectSoundObject->CreateSoundBuffer(&desc, &SilentBuffer, nullptr))) {
    SilentBuffer = nullptr;
    WriteLog("無音バッファの作成に失敗しました");
    return;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD s1 = 0, s2 = 0;
  // On a failed lock the buffer is released so no unfilled buffer is left playing.
  if (FAILED(SilentBuffer->Lock(0, 400, &p1, &s1, &p2, &s2, 0))) {
    WriteLog("無音バッファのロックに失敗しました");
    SilentBuffer->Release();
    SilentBuffer = nullptr;
    return;
  }
  // A lock may return its range in two pieces; each piece that is given is zeroed.
  if (p1 != nullptr) std::memset(p1, 0, s1);
  if (p2 != nullptr) std::memset(p2, 0, s2);
  SilentBuffer->Unlock(p1, s1, p2, s2);
  SilentBuffer->Play(0, 0, DSBPLAY_LOOPING);
}

// Sound counts as started exactly while the device object exists.
bool Started() { return DirectSoundObject != nullptr; }

// What DirectSound answered the last buffer creation.
HRESULT LastCreateResult = S_OK;

// DirectSound's answers that refuse the format asked for, rather than fail for want of
// memory or a device.
bool RefusesFormat(HRESULT result) {
  // These four answers count as the file's format being refused; any other failure (memory,
  // device) does not.
  return result == DSERR_BADFORMAT || result == DSERR_INVALIDPARAM || result == DSERR_UNSUPPORTED ||
         result == DSERR_CONTROLUNAVAIL;
}

// Gives a name for the log to the four refusing answers; every other code gets the generic text.
const char* DirectSoundErrorName(HRESULT result) {
  switch (result) {
    case DSERR_BADFORMAT:
      return "DSERR_BADFORMAT";
    case DSERR_INVALIDPARAM:
      return "DSERR_INVALIDPARAM";
    case DSERR_UNSUPPORTED:
      return "DSERR_UNSUPPORTED";
    case DSERR_CONTROLUNAVAIL:
      return "DSERR_CONTROLUNAVAIL";
    default:
      return "DirectSound error";
  }
}

// A plain sound's first buffer (or a stream's ring) could not be made: a format DirectSound
// refuses is the file's fault and fails the load; anything else ends the program.
int BufferNotMade(const WaveFormat& format, const char* fatalMessage) {
  // Decides from LastCreateResult, so it must follow straight after the SoundBufferCreate that
  // failed; any creation in between would change the decision.
  if (!RefusesFormat(LastCreateResult)) FatalExit(fatalMessage);
  // 64 bytes hold the longest name, DSERR_CONTROLUNAVAIL (20 characters), plus a space and a
  // ten-character hex code.
  char reason[64];
  std::snprintf(reason, sizeof reason, "%s 0x%08lX", DirectSoundErrorName(LastCreateResult),
                static_cast<unsigned long>(LastCreateResult));
  LogSoundFormatRefused(format, reason);
  return -1;
}

// Declared ahead because InitializeSound calls it before its definition further down.
int FinishSoundStart();

// A valid buffer with no DirectSound buffer is the software variant. A buffer that is not valid
// also passes, so the operations check Usable first.
bool Soft(const SoundBuffer* b) { return b->buffer == nullptr; }

// A buffer the operations can work on: given, and holding a buffer.
bool Usable(const SoundBuffer* b) { return b != nullptr && b->valid != 0; }

// The software variant keeps its play position in samples.
uint32_t SoftBytes(const SoundBuffer* b) {
  // softLength counts frames; a zero blockAlign is taken as 1. E.g. 100 frames of blockAlign 4
  // give 400 bytes.
  return static_cast<uint32_t>(b->softLength) * (b->softFormat.blockAlign != 0 ? b->softFormat.blockAlign : 1u);
}

// A sound deleted while another plays on its ring stays until that one goes, but for the
// program its handle is gone: it no longer plays, stops or deletes anything.
SoundRecord* FindSound(int32_t handle) {
  // Before start-up every handle is unknown; a record waiting on its ring (deletePending) is
  // hidden as well.
  SoundRecord* sound = Started() ? Sounds.Find(handle) : nullptr;
  return sound != nullptr && sound->deletePending == 0 ? sound : nullptr;
}

}  // namespace

// 0 by default: buffers are real DirectSound buffers.
int32_t SoftwareSoundBuffers = 0;

bool SoundStarted() { return Started(); }

void LogSoundFormatRefused(const WaveFormat& format, const char* reason) {
  WriteLogFormat("サウンドバッファを作れない音声形式です：形式 %u  %u チャンネル  %u Hz  %u bit  (%s)",
                 format.formatTag, format.channels, static_cast<unsigned>(format.samplesPerSec), format.bitsPerSample,
                 reason);
}

// Only 0 to 3 are taken. Any nonzero type sends LoadSoundFile and LoadSoundFromMemory down the
// stream-sound path, with the type as the source type.
int SetSoundCreateType(int32_t type) {
  if (!Started() || type < 0 || type > 3) return -1;
  SoundCreateType = type;
  return 0;
}

int32_t GetSoundCreateType() { return Started() ? SoundCreateType : -1; }

// The argument is ignored. On success the result is the new handle; on a full table or a failed
// allocation it is WriteLog's result, which callers compare against -1.
int32_t AddSoundData(int32_t) {
  if (!Started()) return -1;
  const HandleAlloc<SoundRecord> made = Sounds.Allocate(__FILE__, __LINE__);
  if (made.failure == HandleAllocFailure::TableFull) return WriteLog("サウンドの数が許容量を越えました\n");
  if (made.failure != HandleAllocFailure::None) return WriteLog("メモリ領域の確保に失敗しました in AddSoundData");
  return made.handle;
}

// Works for both variants: only a DirectSound buffer is released and softData is freed. Clearing
// valid lets SoundBufferCreate fill the same slot again.
int SoundBufferRelease(SoundBuffer* b) {
  if (!Usable(b)) return -1;
  if (b->buffer != nullptr) b->buffer->Release();
  TrackedFree(b->softData);
  b->softData = nullptr;
  b->buffer = nullptr;
  b->valid = 0;
  return 0;
}

// The software variant sets only DSBSTATUS_PLAYING, taken from softPlaying.
int SoundBufferGetStatus(SoundBuffer* b, DWORD* status) {
  if (!Usable(b) || status == nullptr) return -1;
  if (Soft(b)) {
    *status = b->softPlaying != 0 ? DSBSTATUS_PLAYING : 0;
    return 0;
  }
  return FAILED(b->buffer->GetStatus(status)) ? -1 : 0;
}

int SoundBufferStop(SoundBuffer* b) {
  if (!Usable(b)) return -1;
  if (Soft(b)) {
    // The software variant keeps its position when stopped, as a DirectSound buffer does.
    b->softPlaying = 0;
    return 0;
  }
  return FAILED(b->buffer->Stop()) ? -1 : 0;
}

int SoundBufferPlay(SoundBuffer* b, int32_t loop) {
  if (!Usable(b)) return -1;
  if (Soft(b)) {
    // Starting a software buffer only marks it playing; nothing moves its cursor here.
    b->softPlaying = 1;
    b->softLoop = loop != 0 ? 1 : 0;
    return 0;
  }
  return FAILED(b->buffer->Play(0, 0, loop != 0 ? DSBPLAY_LOOPING : 0)) ? -1 : 0;
}

int SoundBufferSetPosition(uint32_t offset, SoundBuffer* b) {
  if (!Usable(b)) return -1;
  if (Soft(b)) {
    // The software variant refuses an offset at or past its end. It stores frames and truncates a
    // partial frame; e.g. offset 10 with blockAlign 4 becomes frame 2.
    if (offset >= SoftBytes(b)) return -1;
    b->softPosition = static_cast<int32_t>(offset / (b->softFormat.blockAlign != 0 ? b->softFormat.blockAlign : 1u));
    return 0;
  }
  return FAILED(b->buffer->SetCurrentPosition(offset)) ? -1 : 0;
}

int SoundBufferCreate(SoundBuffer* b, DSBUFFERDESC* desc) {
  // Made over a buffer it holds, the old one would be lost for good.
  if (b == nullptr || desc == nullptr || b->valid != 0) return -1;
  // The software path needs sound started, the switch set and a format; a description without a
  // format, such as the primary buffer's, still goes to DirectSound.
  if (Started() && SoftwareSoundBuffers != 0 && desc->lpwfxFormat != nullptr) {
    const WaveFormat& format = *reinterpret_cast<const WaveFormat*>(desc->lpwfxFormat);
    // Passing SoundBufferFormatFits also makes blockAlign at least 1, which the frame count below
    // divides by. DSERR_BADFORMAT counts as a refusal, so BufferNotMade fails the load instead of
    // ending the program.
    if (!SoundBufferFormatFits(format, desc->dwBufferBytes)) {
      LastCreateResult = DSERR_BADFORMAT;
      return -1;
    }
    // Zeroed memory, sized to the requested bytes.
    b->softData = TrackedCalloc(desc->dwBufferBytes, __FILE__, __LINE__);
    if (b->softData == nullptr) {
      LastCreateResult = E_OUTOFMEMORY;
      return -1;
    }
    b->buffer = nullptr;
    b->softPlaying = 0;
    b->softPosition = 0;
    b->softLoop = 0;
    b->softVolume = 255;
    b->softMinusOne = -1;
    b->softFormat = format;
    // E.g. 400 bytes with blockAlign 4 give 100 frames.
    b->softLength = static_cast<int32_t>(desc->dwBufferBytes / format.blockAlign);
    b->valid = 1;
    return 0;
  }
  // Before start-up the result is E_FAIL, which RefusesFormat does not accept, so BufferNotMade
  // would end the program.
  LastCreateResult = Started() ? DirectSoundObject->CreateSoundBuffer(desc, &b->buffer, nullptr) : E_FAIL;
  if (FAILED(LastCreateResult)) {
    b->buffer = nullptr;
    return -1;
  }
  b->valid = 1;
  return 0;
}

int SoundBufferDuplicate(SoundBuffer* from, SoundBuffer* to) {
  // Only DirectSound buffers can be duplicated. A software sound therefore stops at one buffer,
  // because CreateStreamSoundBuffer stops at the first duplicate that fails.
  if (!Started() || !Usable(from) || Soft(from) || to == nullptr || to->valid != 0) return -1;
  if (FAILED(DirectSoundObject->DuplicateSoundBuffer(from->buffer, &to->buffer))) {
    to->buffer = nullptr;
    return -1;
  }
  to->valid = 1;
  return 0;
}

int SoundBufferLock(uint32_t offset, SoundBuffer* b, uint32_t bytes, void** first, uint32_t* firstSize,
                    void** second, uint32_t* secondSize) {
  if (!Usable(b) || first == nullptr || firstSize == nullptr || second == nullptr || secondSize == nullptr)
    return -1;
  if (Soft(b)) {
    const uint32_t length = SoftBytes(b);
    // A software lock follows DirectSound's wrap: the first piece runs from offset to the end, the
    // rest comes from the start. E.g. length 400, offset 300, bytes 200 give 100 bytes at 300 and
    // 100 at 0. More than the whole buffer is refused.
    if (offset >= length || bytes == 0 || bytes > length) return -1;
    auto* data = static_cast<uint8_t*>(b->softData);
    *first = data + offset;
    *firstSize = bytes < length - offset ? bytes : length - offset;
    *second = bytes > *firstSize ? data : nullptr;
    *secondSize = bytes - *firstSize;
    return 0;
  }
  // The interface takes DWORD sizes, so they are read into locals and copied out.
  DWORD s1 = 0, s2 = 0;
  if (FAILED(b->buffer->Lock(offset, bytes, first, &s1, second, &s2, 0))) return -1;
  *firstSize = s1;
  *secondSize = s2;
  return 0;
}

int SoundBufferUnlock(SoundBuffer* b, void* first, uint32_t firstSize, void* second, uint32_t secondSize) {
  if (!Usable(b)) return -1;
  // Writes to a software buffer went straight into softData, so there is nothing to unlock.
  if (Soft(b)) return 0;
  return FAILED(b->buffer->Unlock(first, firstSize, second, secondSize)) ? -1 : 0;
}

int SoundBufferGetPosition(SoundBuffer* b, uint32_t* playCursor) {
  if (!Usable(b) || playCursor == nullptr) return -1;
  if (Soft(b)) {
    *playCursor = static_cast<uint32_t>(b->softPosition) * (b->softFormat.blockAlign != 0 ? b->softFormat.blockAlign : 1u);
    return 0;
  }
  DWORD play = 0, write = 0;
  // Only the play cursor is passed on; the write cursor is dropped.
  if (FAILED(b->buffer->GetCurrentPosition(&play, &write))) return -1;
  *playCursor = play;
  return 0;
}

namespace {

// An unreadable cursor reads as 0, the start of the buffer.
int32_t PlayCursor(SoundBuffer* b) {
  uint32_t play = 0;
  if (SoundBufferGetPosition(b, &play) != 0) return 0;
  return static_cast<int32_t>(play);
}

// Copies the whole decode into one buffer from offset 0. Failure returns WriteLogFormat's result,
// and the caller treats any nonzero result as failure.
int FillBuffer(SoundBuffer* b, const uint8_t* pcm, int32_t size) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t s1 = 0, s2 = 0;
  if (SoundBufferLock(0, b, static_cast<uint32_t>(size), &p1, &s1, &p2, &s2) != 0)
    return WriteLogFormat("サウンドデータの転送に失敗しました_1");
  const auto total = static_cast<uint32_t>(size);
  // Each piece is clamped to the bytes left in pcm, so the copy never reads past it.
  if (s1 > total) s1 = total;
  if (s2 > total - s1) s2 = total - s1;
  if (p1 != nullptr) std::memcpy(p1, pcm, s1);
  if (p2 != nullptr) std::memcpy(p2, pcm + s1, s2);
  if (SoundBufferUnlock(b, p1, s1, p2, s2) != 0) return WriteLogFormat("サウンドデータの転送に失敗しました_2");
  return 0;
}

}  // namespace

int InitializeSound() {
  // Starting twice is refused.
  if (Started()) return -1;
  if (Music.backEndMode == 1) {
    // In DirectMusic mode the music back end may supply the device: -1 fails, 0 means the object
    // is ready and only the buffers remain, and any other answer falls through to creating
    // DirectSound here.
    const int music = StartDirectMusic(&DirectSoundObject);
    if (music == -1) return -1;
    if (music == 0) return FinishSoundStart();
  }
  WriteLog("DirectSound の初期化を行います\n");
  WriteLog("DirectSound インターフェースの取得を行います....  ");
  if (FAILED(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound,
                              reinterpret_cast<void**>(&DirectSoundObject)))) {
    DirectSoundObject = nullptr;
    return WriteLog("DirectSoundインターフェースの作成に失敗しました\n");
  }
  WriteLog("成功\n");
  WriteLog("引き続きインターフェースの初期化処理...  ");
  // Initialize with no device GUID opens the default device.
  if (FAILED(DirectSoundObject->Initialize(nullptr))) return ReleaseDirectSound("初期化に失敗しました\n");
  WriteLog("成功\n");
  // Setting the primary buffer's format needs the priority level or higher; the desktop window
  // serves as the cooperative window.
  if (FAILED(DirectSoundObject->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY)))
    return ReleaseDirectSound("DirectSoundの協調レベルの設定に失敗しました\n");
  return FinishSoundStart();
}

namespace {

// Order matters: the primary buffer must exist before SetPrimaryFormat, and a failure there
// releases the object so start-up fails as a whole. The create type goes back to 0 (whole decode),
// and any records left in the table are deleted last.
int FinishSoundStart() {
  DSBUFFERDESC primary{};
  primary.dwSize = sizeof primary;
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (FAILED(DirectSoundObject->CreateSoundBuffer(&primary, &PrimaryBuffer, nullptr))) {
    PrimaryBuffer = nullptr;
    return ReleaseDirectSound("DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
  }
  SetPrimaryFormat();
  StartSilentBuffer();
  SoundCreateType = 0;
  OggWordSize = 2;
  InitStreamList();
  ReportSoundDevices();
  WriteLog("DirectSound の初期化は正常に終了しました\n");
  DeleteAllSounds(0);
  return 0;
}

}  // namespace

int TerminateSound() {
  if (!Started()) return -1;
  // WAV output left on gets its header; without it the file is unreadable.
  FinishWaveOutputFile();
  // Must come while DirectSoundObject is set: FindSound returns null once it is gone, so the
  // deletions would do nothing and their buffers would never be released.
  DeleteAllSounds(0);
  DeleteAllMidiHandles();
  DeleteTemporaryMidiFile();
  if (PrimaryBuffer != nullptr) {
    PrimaryBuffer->Stop();
    PrimaryBuffer->Release();
    PrimaryBuffer = nullptr;
  }
  if (SilentBuffer != nullptr) {
    SilentBuffer->Stop();
    SilentBuffer->Release();
    SilentBuffer = nullptr;
  }
  // The device goes only after every buffer made from it has been released.
  DirectSoundObject->Release();
  DirectSoundObject = nullptr;
  EndDirectMusic();
  WriteLog("DirectSound の終了処理は正常に終了しました\n");
  return 0;
}

int LoadFileToMemory(const char* path, void** data, int32_t* size) {
  if (data == nullptr || size == nullptr) return -1;
  // The file must open; 0 is the failed handle.
  const FileHandle file = FileAccessOpen(path, 0, 1, 0);
  if (file == 0) {
    WriteLogFormat("右記のファイルのオープンに失敗しました：%s", path);
    return -1;
  }
  // The size comes from seeking to the end (origin 2) and reading the position, then the file goes
  // back to the start (origin 0). A failed tell (-1) gets no block and fails the load.
  FileAccessSeek(file, 0, 2);
  const int32_t length = FileAccessTell(file);
  FileAccessSeek(file, 0, 0);
  // An empty file is an image of no bytes, left to the converter to refuse; the block is
  // never empty, so that it stands apart from a failed allocation.
  void* block = length >= 0 ? TrackedAlloc(length > 0 ? length : 1, __FILE__, __LINE__) : nullptr;
  // The caller owns the block on success and frees it with TrackedFree.
  if (block == nullptr) {
    FileAccessClose(file);
    WriteLogFormat("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", path);
    return -1;
  }
  // A read that comes up short (a file cut while open, a damaged archive) would leave the
  // rest of the block as whatever memory held: the load fails instead.
  const int32_t got = length > 0 ? FileAccessRead(block, 1, length, file) : 0;
  FileAccessClose(file);
  if (got != length) {
    TrackedFree(block);
    WriteLogFormat("右記のファイルの読み込みに失敗しました：%s", path);
    return -1;
  }
  *data = block;
  *size = length;
  return 0;
}

// Type 0 decodes the whole file to memory and builds the sound from it; any other type makes a
// stream sound over the path and primes it.
int32_t LoadSoundFile(const char* path, int32_t bufferCount, int32_t streamArgument) {
  if (!Started() || path == nullptr) return -1;
  if (SoundCreateType != 0) {
    const int32_t handle = AddSoundData(-1);
    if (handle == -1) return -1;
    if (AddStreamSoundFile(path, 0, handle, SoundCreateType, streamArgument) != 0) {
      DeleteSoundHandle(handle, 0);
      return -1;
    }
    // The result of priming is not checked; the handle is returned either way.
    PrimeStreamSound(handle);
    return handle;
  }
  void* image = nullptr;
  int32_t size = 0;
  if (LoadFileToMemory(path, &image, &size) != 0) {
    WriteLogFormat("右記の音声ファイルのロードに失敗しました_1：%s", path);
    return -1;
  }
  // Clamped here because LoadSoundFromMemory refuses more than MaxSoundBuffers.
  if (bufferCount > MaxSoundBuffers) bufferCount = MaxSoundBuffers;
  const int32_t handle = LoadSoundFromMemory(image, size, bufferCount, streamArgument);
  if (handle == -1) WriteLogFormat("右記の音声ファイルのロードに失敗しました_2：%s", path);
  // The image is freed whether or not the load worked; a loaded sound keeps its own decode in pcm.
  TrackedFree(image);
  return handle;
}

int CreateStreamSoundBuffer(const WaveFormat* format, int32_t size, int32_t mode, int32_t bufferCount,
                            int32_t handle) {
  SoundRecord* sound = FindSound(handle);
  // Buffers are made once, for a record that holds none: made again they would leak the
  // old ones and leave a loaded sound with buffers its samples were never copied into.
  if (format == nullptr || (sound != nullptr && (sound->bufferCount != 0 || sound->buffers[0].valid != 0)))
    return -1;
  // Mode 1 makes a stream sound's ring; mode 0 makes a plain sound's buffers. A missing sound in
  // mode 1 drops to the check below, which refuses it.
  if (sound != nullptr && mode == 1 && size > 0) {
    // The ring of a stream sound: one buffer, its play cursor read while it plays.
    WaveFormat copy = *format;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                   DSBCAPS_CTRLFREQUENCY | DSBCAPS_STATIC;
    desc.dwBufferBytes = static_cast<DWORD>(size);
    desc.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(&copy);
    if (SoundBufferCreate(&sound->buffers[0], &desc) != 0)
      return BufferNotMade(*format, "ストリーム風サウンドバッファの作成に失敗しました");
    sound->bufferCount = 1;
    sound->format = *format;
    return 0;
  }
  // A plain sound needs mode 0, a positive size and 1 to MaxSoundBuffers buffers.
  if (sound == nullptr || mode != 0 || size <= 0 || bufferCount < 1 || bufferCount > MaxSoundBuffers) return -1;
  WaveFormat copy = *format;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_STATIC;
  desc.dwBufferBytes = static_cast<DWORD>(size);
  desc.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(&copy);
  if (SoundBufferCreate(&sound->buffers[0], &desc) != 0) {
    // Second try without global focus and frequency control, so a device that refuses those flags
    // still gets a buffer. Only this try's failure goes to BufferNotMade.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC;
    if (SoundBufferCreate(&sound->buffers[0], &desc) != 0)
      return BufferNotMade(*format, "DirectSoundBuffer の作成に失敗しました");
  }
  // Duplicates are made until the count is reached or one fails, so at least one buffer exists.
  // E.g. asking for 4 when the third duplicate fails leaves 3.
  int32_t made = 1;
  while (made < bufferCount && SoundBufferDuplicate(&sound->buffers[0], &sound->buffers[made]) == 0) ++made;
  sound->bufferCount = made;
  sound->format = *format;
  return 0;
}

int32_t LoadSoundFromMemory(const void* image, int32_t size, int32_t bufferCount, int32_t streamArgument) {
  // A size of 0 is let through for the converter to refuse; more than MaxSoundBuffers buffers is
  // refused, and fewer than 1 becomes 1 below.
  if (!Started() || image == nullptr || size < 0 || bufferCount > MaxSoundBuffers) return -1;
  if (SoundCreateType != 0) {
    const int32_t handle = AddSoundData(-1);
    if (handle == -1) return -1;
    if (AddStreamSoundImage(image, size, 0, handle, SoundCreateType, streamArgument) != 0) {
      DeleteSoundHandle(handle, 0);
      return -1;
    }
    PrimeStreamSound(handle);
    return handle;
  }
  if (bufferCount < 1) bufferCount = 1;
  const int32_t handle = AddSoundData(-1);
  if (handle == -1) return -1;
  // The record was just made, so it is looked up directly rather than through FindSound.
  SoundRecord* sound = Sounds.Find(handle);
  const DataStream stream = OpenMemoryDataStream(image, size);
  if (stream.handle == 0) {
    DeleteSoundHandle(handle, 0);
    return -1;
  }
  // Heap-allocated and zeroed; freed on every path once the decode is done or has failed.
  auto* converter = static_cast<PcmConverter*>(TrackedCalloc(sizeof(PcmConverter), __FILE__, __LINE__));
  WaveFormat format{};
  uint8_t* pcm = nullptr;
  int32_t pcm_size = 0;
  int failed = 0;
  if (converter == nullptr || OpenPcmConverter(stream, converter) != 0) {
    WriteLogFormat("音声ファイルのＰＣＭへの変換に失敗しました");
    failed = 1;
  } else {
    // A sound no buffer can hold is refused before its whole decode is allocated.
    GetPcmConverterFormat(converter, &format);
    // The format is tested alone (against the minimum size), and the decoded size is tested before
    // ConvertWholeToPcm allocates it.
    if (!SoundBufferFormatFits(format, MinSoundBufferBytes) || GetPcmConverterSize(converter) > MaxSoundBufferBytes) {
      LogSoundFormatRefused(format, "バッファの大きさか形式の範囲外");
      failed = 1;
    } else if (ConvertWholeToPcm(converter, &format, &pcm, &pcm_size) != 0) {
      WriteLogFormat("音声ファイルを格納するメモリ領域の確保に失敗しました");
      failed = 1;
    }
    ClosePcmConverter(converter);
  }
  TrackedFree(converter);
  // The stream is closed only after the converter is done with it; pcm is kept separately.
  stream.ops.close(stream.handle);
  // A format or size no buffer can take is refused here, before DirectSound is asked.
  if (failed == 0 && !SoundBufferFormatFits(format, pcm_size)) {
    LogSoundFormatRefused(format, "バッファの大きさか形式の範囲外");
    failed = 1;
  }
  if (failed != 0) {
    TrackedFree(pcm);
    DeleteSoundHandle(handle, 0);
    return -1;
  }
  // The bytes per second a file states are only informative for PCM; the buffer gets the
  // ones its format implies.
  format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
  // A PCM buffer format carries no extra bytes.
  format.extraSize = 0;
  if (CreateStreamSoundBuffer(&format, pcm_size, 0, bufferCount, handle) != 0) {
    TrackedFree(pcm);
    DeleteSoundHandle(handle, 0);
    return -1;
  }
  sound->format = format;
  // The record keeps the decode until DeleteSoundHandle frees it.
  sound->pcm = pcm;
  sound->pcmSize = pcm_size;
  // Each buffer gets the full decode. A failure deletes the handle, which also frees pcm now that
  // the record holds it.
  for (int32_t i = 0; i < sound->bufferCount; ++i) {
    if (FillBuffer(&sound->buffers[i], pcm, pcm_size) != 0) {
      DeleteSoundHandle(handle, 0);
      return -1;
    }
  }
  return handle;
}

int PlaySoundHandle(int32_t handle, int32_t playType, int32_t fromStart) {
  SoundRecord* sound = FindSound(handle);
  if (sound == nullptr) return -1;
  // Stream sounds have their own play path.
  if (sound->streamFlag != 0) return PlayStreamSound(handle, playType, fromStart);
  if (sound->bufferCount <= 0) return -1;
  // The cursor is read from the buffer started last, before moving on, so a start with fromStart
  // other than 1 picks up where that buffer is. E.g. with 3 buffers and current 0, buffer 0's
  // cursor is read and buffer 1 is played.
  const int32_t position = PlayCursor(&sound->buffers[sound->currentBuffer]);
  sound->currentBuffer = (sound->currentBuffer + 1) % sound->bufferCount;
  SoundBuffer* b = &sound->buffers[sound->currentBuffer];
  DWORD status = 0;
  if (SoundBufferGetStatus(b, &status) != 0) return -1;
  if ((status & DSBSTATUS_PLAYING) != 0) {
    // With fromStart 0 a buffer already playing is left alone, though the turn has still moved on
    // to it.
    if (fromStart == 0) return 0;
    SoundBufferStop(b);
  }
  SoundBufferSetPosition(fromStart == 1 ? 0 : static_cast<uint32_t>(position), b);
  // Play type 3 loops; the others play once.
  if (SoundBufferPlay(b, playType == 3 ? 1 : 0) != 0) return -1;
  sound->playStartTime = ReadMillisecondClock();
  // Play type 0 waits here while any buffer of the sound plays, pumping frame messages and
  // sleeping 1 ms; a nonzero pump result ends the wait early.
  if (playType == 0) {
    while (PumpFrameMessages() == 0 && GetSoundStatus(handle) == 1) Sleep(1);
  }
  return 0;
}

int StopSoundHandle(int32_t handle) {
  SoundRecord* sound = FindSound(handle);
  if (sound == nullptr) return -1;
  if (sound->streamFlag != 0) return StopStreamSound(handle);
  for (int32_t i = 0; i < sound->bufferCount; ++i) {
    DWORD status = 0;
    // A buffer whose status cannot be read ends the stop with -1, leaving the buffers after it as
    // they were.
    if (SoundBufferGetStatus(&sound->buffers[i], &status) != 0) return -1;
    if ((status & DSBSTATUS_PLAYING) != 0) SoundBufferStop(&sound->buffers[i]);
  }
  return 0;
}

int GetSoundStatus(int32_t handle) {
  SoundRecord* sound = FindSound(handle);
  if (sound == nullptr) return -1;
  if (sound->streamFlag != 0) return GetStreamSoundStatus(handle);
  for (int32_t i = 0; i < sound->bufferCount; ++i) {
    DWORD status = 0;
    // Here an unreadable status just counts as not playing.
    if (SoundBufferGetStatus(&sound->buffers[i], &status) == 0 && (status & DSBSTATUS_PLAYING) != 0) return 1;
  }
  return 0;
}

int32_t GetSoundPositionMs(int32_t handle) {
  SoundRecord* sound = FindSound(handle);
  if (sound == nullptr) return -1;
  if (sound->streamFlag != 0) return GetStreamSoundPositionMs(handle);
  // Uses the buffer started last. E.g. cursor 88200 at 176400 bytes per second gives 500 ms.
  return BytesToMilliseconds(PlayCursor(&sound->buffers[sound->currentBuffer]), sound->format);
}

int DeleteSoundHandle(int32_t handle, int32_t) {
  SoundRecord* sound = FindSound(handle);
  if (sound == nullptr) return -1;
  // Once gone it is no longer the current music, whose stop would otherwise delete whatever
  // sound later comes to have the same handle.
  if (Music.currentIsSound != 0 && Music.currentMusic == handle) Music.currentMusic = 0;
  // Stopped before anything is released.
  StopSoundHandle(handle);
  if (sound->streamFlag != 0) {
    // A nonzero answer means another sound plays on this ring, so the record stays and the delete
    // counts as done. Afterwards the record is looked up again; if it is no longer found there is
    // nothing left to free.
    if (ReleaseStreamSound(handle) != 0) return 0;
    sound = FindSound(handle);
    if (sound == nullptr) return 0;
  }
  for (SoundBuffer& b : sound->buffers) {
    if (b.valid != 0) SoundBufferRelease(&b);
  }
  TrackedFree(sound->pcm);
  sound->pcm = nullptr;
  // Buffers and pcm are freed first, so the handle leaves no buffers behind.
  return Sounds.Release(handle);
}

int DeleteAllSounds(int32_t argument) {
  if (!Started()) return -1;
  // Each live handle is deleted; records whose ring is still in use stay, as in DeleteSoundHandle.
  Sounds.ForEachLive([argument](EngineHandle handle) { DeleteSoundHandle(handle, argument); });
  return 0;
}

}  // namespace quelt
