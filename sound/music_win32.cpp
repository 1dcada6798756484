// MIDI music handles over MCI and DirectMusic, the current music, and the WAV output file.
#include <windows.h>
#include <mmsystem.h>
#include <dmusici.h>

#include <array>
#include <cstring>

#include "core/core_state.h"
#include "core/little_endian.h"
#include "core/log.h"
#include "core/tracked_alloc.h"
#include "core/window_hooks.h"
#include "sound/music.h"
#include "sound/sound.h"

namespace quelt {

MusicTable Musics;
// Music state shared by every function here: backEndMode 0 sends music through MCI, where
// mciPlaying and mciLoop serve all handles at once, while mode 1 plays each record's DirectMusic
// segment; currentMusic 0 means no current music.
MusicGlobals Music{};

namespace {

// Created by StartDirectMusic and released by EndDirectMusic; each is null whenever it is not
// held, and every user checks for that before a call.
IDirectMusicLoader8* MusicLoader = nullptr;
IDirectMusicPerformance8* MusicPerformance = nullptr;

}  // namespace

// Returns 0 when the performance is running with its DirectSound written to *directSound, and 1
// when no loader could be made and backEndMode falls back to 0; any later failure releases what
// was made and returns what WriteLog returns.
int StartDirectMusic(IDirectSound** directSound) {
  WriteLog("DirectSound8 の初期化を行います\n");
  if (FAILED(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                              reinterpret_cast<void**>(&MusicLoader)))) {
    MusicLoader = nullptr;
    WriteLog("DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
    WriteLog("前バージョンでの初期化処理に移ります\n");
    Music.backEndMode = 0;
    return 1;
  }
  if (FAILED(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                              reinterpret_cast<void**>(&MusicPerformance)))) {
    MusicPerformance = nullptr;
    // Only the loader exists at this point; EndDirectMusic releases it and leaves MusicLoader
    // null.
    EndDirectMusic();
    return WriteLog("DirectMusicPerformance オブジェクトの作成に失敗しました\n");
  }
  IDirectMusic* first = nullptr;
  IDirectMusic8* music = nullptr;
  // If the creation fails, first stays null and the QueryInterface is never reached; the null
  // check below covers both failures.
  if (FAILED(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC, IID_IDirectMusic,
                              reinterpret_cast<void**>(&first))) ||
      FAILED(first->QueryInterface(IID_IDirectMusic8, reinterpret_cast<void**>(&music)))) {
    if (first != nullptr) first->Release();
    EndDirectMusic();
    return WriteLog("DirectMusic8 オブジェクトの取得に失敗しました\n");
  }
  // The IDirectMusic8 reference from QueryInterface keeps the object alive after the first
  // interface is released.
  first->Release();
  // Only logs the ports; the loop ends at the first index EnumPort does not answer with S_OK.
  for (DWORD index = 0;; ++index) {
    DMUS_PORTCAPS caps{};
    caps.dwSize = sizeof caps;
    if (music->EnumPort(index, &caps) != S_OK) break;
    // Two bytes for each wide character, since a code-page character can take two, and a last byte
    // that stays zero so the text always ends.
    char description[DMUS_MAX_DESCRIPTION * 2 + 1] = {};
    WideCharToMultiByte(CP_ACP, 0, caps.wszDescription, -1, description, sizeof description - 1, nullptr, nullptr);
    WriteLogFormatAsIs("%s  Device%d:%s ", caps.dwClass == DMUS_PC_OUTPUTCLASS ? "出力ポート" : "入力ポート",
                       static_cast<int>(index), description);
  }
  DMUS_AUDIOPARAMS params{};
  params.dwSize = sizeof params;
  params.dwValidData = DMUS_AUDIOPARAMS_SAMPLERATE;
  params.dwSampleRate = 44100;
  // InitAudio may write through this pointer, so it gets a copy and `music` stays valid for the
  // Release below.
  IDirectMusic* shared = music;
  const HRESULT started = MusicPerformance->InitAudio(&shared, directSound, GetDesktopWindow(),
                                                      DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, DMUS_AUDIOF_ALL, &params);
  music->Release();
  if (FAILED(started) || *directSound == nullptr) {
    *directSound = nullptr;
    EndDirectMusic();
    return WriteLog("DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
  }
  BOOL automatic = TRUE;
  // Instruments are downloaded on their own when a segment plays.
  MusicPerformance->SetGlobalParam(GUID_PerfAutoDownload, &automatic, sizeof automatic);
  return 0;
}

void EndDirectMusic() {
  if (MusicPerformance != nullptr) {
    MusicPerformance->CloseDown();
    MusicPerformance->Release();
    MusicPerformance = nullptr;
  }
  if (MusicLoader != nullptr) {
    MusicLoader->Release();
    MusicLoader = nullptr;
  }
}

// Returns the new handle, or -1 when sound is not started or the table cannot allocate.
int32_t AddMusicData() {
  if (!SoundStarted()) return -1;
  const HandleAlloc<MusicRecord> made = Musics.Allocate(__FILE__, __LINE__);
  return made.failure == HandleAllocFailure::None ? made.handle : -1;
}

int GetMusicStatus(int32_t handle) {
  if (!SoundStarted()) return -1;
  MusicRecord* music = Musics.Find(handle);
  if (music == nullptr) return -1;
  // Under MCI, every handle reports the one shared flag; otherwise the record's flag reports,
  // which PollMusicStatus keeps current.
  return Music.backEndMode == 0 ? Music.mciPlaying : music->playing;
}

int PollMusicStatus() {
  if (!SoundStarted()) return -1;
  if (Music.backEndMode != 1 || MusicPerformance == nullptr) return 0;
  Musics.ForEachLive([](EngineHandle handle) {
    MusicRecord* music = Musics.Find(handle);
    if (music->playing == 0 || music->segment == nullptr) return;
    const bool playing = MusicPerformance->IsPlaying(music->segment, nullptr) == S_OK;
    // A segment reports not playing until it has started; only then does its end count.
    if (music->seenPlaying != 0) {
      // For example, a poll before the start sees not playing and changes nothing, the next sees
      // playing and sets seenPlaying, and a later poll that sees not playing clears playing.
      music->playing = playing ? 1 : 0;
    } else if (playing) {
      music->seenPlaying = 1;
    }
  });
  return 0;
}

// A loop replays from 0 and asks for another notification to the main window; otherwise a device
// still marked playing is closed; with neither, nothing is sent.
int HandleMciNotify() {
  if (Music.mciLoop != 0) {
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(MainWindowHandle);
    play.dwFrom = 0;
    mciSendCommandA(Music.mciDevice, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
    Music.mciPlaying = 1;
  } else if (Music.mciPlaying != 0) {
    mciSendCommandA(Music.mciDevice, MCI_CLOSE, 0, 0);
    Music.mciPlaying = 0;
  }
  return 0;
}

int StopMidiMusic(int32_t handle) {
  if (!SoundStarted()) return -1;
  MusicRecord* music = Musics.Find(handle);
  if (music == nullptr) return -1;
  // Cleared first so that HandleMciNotify closes the device instead of replaying it.
  Music.mciLoop = 0;
  if (Music.backEndMode == 0) {
    HandleMciNotify();
    for (int i = 0; i < 5; ++i) PumpFrameMessages();
    // The pump serves the window's messages, where a program's hook may delete this music
    // or end the sound system: the record is looked up again.
    music = Musics.Find(handle);
  } else if (MusicPerformance != nullptr && music->segment != nullptr) {
    MusicPerformance->Stop(music->segment, nullptr, 0, 0);
  }
  // Removed on both paths, even if the record is now gone.
  DeleteTemporaryMidiFile();
  // A record deleted while messages were served still counts as stopped.
  if (music == nullptr) return 0;
  music->playing = 0;
  music->seenPlaying = 0;
  return 0;
}

int DeleteMidiHandle(int32_t handle) {
  if (!SoundStarted()) return -1;
  MusicRecord* music = Musics.Find(handle);
  if (music == nullptr) return -1;
  if (GetMusicStatus(handle) == 1) {
    StopMidiMusic(handle);
    // The stop may serve the window's messages (see there).
    music = Musics.Find(handle);
    if (music == nullptr) return -1;
  }
  if (music->segment != nullptr) {
    // The segment is unloaded from the performance, dropped from the loader's cache, and then this
    // record's reference is released, each step only when its object exists.
    if (MusicPerformance != nullptr) music->segment->Unload(MusicPerformance);
    if (MusicLoader != nullptr) MusicLoader->ReleaseObjectByUnknown(music->segment);
    music->segment->Release();
    music->segment = nullptr;
  }
  if (music->midiData != nullptr) {
    // Zeroed before it is freed.
    std::memset(music->midiData, 0, static_cast<size_t>(music->midiSize));
    TrackedFree(music->midiData);
    music->midiData = nullptr;
  }
  // Only a MIDI current music is cleared, since with currentIsSound set the same number names a
  // sound handle.
  if (Music.currentMusic == handle && Music.currentIsSound == 0) Music.currentMusic = 0;
  return Musics.Release(handle);
}

void DeleteTemporaryMidiFile() {
  // The flag is cleared even when DeleteFileA fails, so deletion is tried once per file.
  if (Music.tempMidiExists == 0) return;
  DeleteFileA(Music.tempMidiPath);
  Music.tempMidiExists = 0;
}

int DeleteAllMidiHandles() {
  if (!SoundStarted()) return -1;
  Musics.ForEachLive([](EngineHandle handle) { DeleteMidiHandle(handle); });
  return 0;
}

int StopCurrentMusic() {
  // currentIsSound chooses whether the number is a sound handle or a MIDI handle; both are cleared
  // afterwards whatever the stop returned.
  const int32_t current = Music.currentMusic;
  if (current == 0) return 0;
  if (Music.currentIsSound != 0) {
    StopSoundHandle(current);
    DeleteSoundHandle(current, 0);
  } else {
    StopMidiMusic(current);
    DeleteMidiHandle(current);
  }
  Music.currentMusic = 0;
  Music.currentIsSound = 0;
  return 0;
}

int StartWaveOutputFile(const char* path) {
  // Only one output file at a time: a second start fails until FinishWaveOutputFile runs.
  if (path == nullptr || Music.waveOutput != 0) return -1;
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  // 46 bytes, the header written at the finish: 12 for RIFF and WAVE, 8 plus 18 for the fmt chunk,
  // and 8 for the data chunk's header.
  const std::array<uint8_t, 46> room{};
  DWORD done = 0;
  // Without room for the header, frames would be written where it goes at the finish.
  if (WriteFile(file, room.data(), room.size(), &done, nullptr) == FALSE || done != room.size()) {
    CloseHandle(file);
    DeleteFileA(path);
    return -1;
  }
  Music.waveOutputFile = reinterpret_cast<uintptr_t>(file);
  Music.waveOutputFrames = 0;
  Music.waveOutput = 1;
  return 0;
}

namespace {
// 0x3FFFFFFF frames times 4 is 0xFFFFFFFC bytes, the most that still fits in a DWORD.
constexpr int32_t MaxWaveOutputWriteFrames = 0x3FFFFFFF;
}  // namespace

int WriteWaveOutputFrames(const int16_t* frames, int32_t count) {
  // Four bytes a frame; a count whose bytes a single write cannot state is refused, not
  // wrapped round to a write of a few bytes (or none) that reports success.
  if (Music.waveOutput == 0 || frames == nullptr || count < 0 || count > MaxWaveOutputWriteFrames) return -1;
  const auto file = reinterpret_cast<HANDLE>(Music.waveOutputFile);
  const DWORD wanted = static_cast<DWORD>(count) * 4;
  DWORD done = 0;
  const BOOL written = WriteFile(file, frames, wanted, &done, nullptr);
  // A write cut short (a full disk) keeps the whole frames it wrote and fails; the file
  // pointer steps back over the part of a frame after them, so frames written once there is
  // room again start where the header counts them.
  if (const DWORD part = done % 4; part != 0) SetFilePointer(file, -static_cast<LONG>(part), nullptr, FILE_CURRENT);
  // For example, 1000 frames wanted with 4002 bytes done steps back 2 bytes and counts 1000
  // frames.
  Music.waveOutputFrames += done / 4;
  return written != FALSE && done == wanted ? 0 : -1;
}

int FinishWaveOutputFile() {
  if (Music.waveOutput == 0) return -1;
  // The sizes are 32-bit in the file; past 4 GB they saturate, at whole frames, rather than
  // wrap to a lie.
  constexpr int64_t MaxDataSize = (0xFFFFFFFFLL - 38) / 4 * 4;
  const int64_t data = Music.waveOutputFrames * 4;
  const auto data_size = static_cast<uint32_t>(data > MaxDataSize ? MaxDataSize : data);
  std::array<uint8_t, 46> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size counts everything after its first 8 bytes: "WAVE", the fmt chunk of 8 plus 18
  // bytes and the 8-byte data header, which is 38, plus the data.
  StoreLe32(h.data() + 4, data_size + 38);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  // An 18-byte fmt body: PCM with 2 channels at 44100 Hz, 176400 bytes a second (44100 times 4),
  // 4-byte frames and 16 bits, with an extra size of 0.
  StoreLe32(h.data() + 16, 18);
  StoreLe16(h.data() + 20, 1);
  StoreLe16(h.data() + 22, 2);
  StoreLe32(h.data() + 24, 44100);
  StoreLe32(h.data() + 28, 176400);
  StoreLe16(h.data() + 32, 4);
  StoreLe16(h.data() + 34, 16);
  StoreLe16(h.data() + 36, 0);
  std::memcpy(h.data() + 38, "data", 4);
  StoreLe32(h.data() + 42, data_size);
  const auto file = reinterpret_cast<HANDLE>(Music.waveOutputFile);
  // Goes back to overwrite the 46 zero bytes reserved at the start.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  DWORD done = 0;
  WriteFile(file, h.data(), h.size(), &done, nullptr);
  CloseHandle(file);
  // Clearing both lets a new output file start.
  Music.waveOutputFile = 0;
  Music.waveOutput = 0;
  return 0;
}

}  // namespace quelt
