// Sound handles over DirectSound under Wine (the session's PulseAudio null sink plays in
// real time): start and end, loading WAV and MP3 files, buffers in turn, play and stop.
#include <windows.h>
#include <objbase.h>
#include <mmsystem.h>
#include <dsound.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/tracked_alloc.h"
#include "file/file_access.h"
#include "file/vfs.h"
#include "sound/sound.h"
#include "sound/hostile_sounds.h"
#include "sound/wave_builder.h"

namespace quelt {
namespace {

using namespace quelt_test;

void WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Polls until no buffer of the sound plays (true), or gives up after `limit` ms.
bool WaitUntilSilent(int32_t sound, DWORD limit) {
  const DWORD start = GetTickCount();
  while (GetSoundStatus(sound) == 1) {
    if (GetTickCount() - start > limit) return false;
    Sleep(5);
  }
  return true;
}

// A static buffer's description of `bytes` bytes in `format`.
DSBUFFERDESC StaticBufferOf(WaveFormat& format, uint32_t bytes) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_STATIC;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(&format);
  return desc;
}

class SoundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitialize(nullptr);
    SetFileAccessTable(nullptr);
  }
  void SetUp() override { ASSERT_EQ(InitializeSound(), 0); }
  void TearDown() override { TerminateSound(); }
};

TEST(SoundNotStarted, EveryOperationFails) {
  EXPECT_EQ(TerminateSound(), -1);
  EXPECT_EQ(LoadSoundFile("none.wav", 1, -1), -1);
  EXPECT_EQ(PlaySoundHandle(0x10000000, 1, 1), -1);
  EXPECT_EQ(StopSoundHandle(0x10000000), -1);
  EXPECT_EQ(GetSoundStatus(0x10000000), -1);
  EXPECT_EQ(DeleteAllSounds(0), -1);
  EXPECT_EQ(AddSoundData(-1), -1);
  EXPECT_EQ(SetSoundCreateType(2), -1);
  EXPECT_EQ(GetSoundCreateType(), -1);
  const auto wave = ToneWave(8000, 1, 0.1, 440);
  EXPECT_EQ(LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1), -1);
  EXPECT_EQ(AddStreamSoundImage(wave.data(), static_cast<int32_t>(wave.size()), 0, 0x10000000, 2, -1), -1);
  const WaveFormat format = MakePcmFormat(1, 8000, 16);
  EXPECT_EQ(CreateStreamSoundBuffer(&format, 1600, 0, 1, 0x10000000), -1);
  EXPECT_EQ(PrimeStreamSound(0x10000000), -1);
  EXPECT_EQ(RefillStreamSound(0x10000000), -1);
  EXPECT_EQ(ProcessStreamSounds(), -1);
  EXPECT_EQ(GetSoundPositionMs(0x10000000), -1);
  EXPECT_EQ(GetSoundTotalSamples(0x10000000), -1);
  EXPECT_EQ(DeleteSoundHandle(0x10000000, 0), -1);
  EXPECT_EQ(Sounds.count, 0);
}

TEST(SoundEnded, EveryOperationFailsAfterTheEnd) {
  CoInitialize(nullptr);
  SetFileAccessTable(nullptr);
  ASSERT_EQ(InitializeSound(), 0);
  EXPECT_EQ(InitializeSound(), -1);
  const auto wave = ToneWave(8000, 1, 0.1, 440);
  const int32_t sound = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(TerminateSound(), 0);
  EXPECT_EQ(TerminateSound(), -1);
  EXPECT_EQ(LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1), -1);
  EXPECT_EQ(PlaySoundHandle(sound, 1, 1), -1);
  EXPECT_EQ(StopSoundHandle(sound), -1);
  EXPECT_EQ(GetSoundStatus(sound), -1);
  EXPECT_EQ(GetSoundPositionMs(sound), -1);
  EXPECT_EQ(DeleteSoundHandle(sound, 0), -1);
  EXPECT_EQ(DeleteAllSounds(0), -1);
  EXPECT_EQ(AddSoundData(-1), -1);
  EXPECT_EQ(SetSoundCreateType(1), -1);
  // The end deleted what was still loaded.
  EXPECT_EQ(Sounds.count, 0);
}

std::string StartLog;
void CaptureStartLog(const char* text) { StartLog += text; }

// The device report writes its lines in pieces: each piece carries the separating space or
// the line end the report gives it, and nothing else, so no piece stands on a line of its
// own and no empty lines appear.
TEST(SoundStart, DeviceReportKeepsItsPiecesOnTheirLines) {
  CoInitialize(nullptr);
  SetFileAccessTable(nullptr);
  StartLog.clear();
  LogTextSink = CaptureStartLog;
  const int started = InitializeSound();
  LogTextSink = nullptr;
  ASSERT_EQ(started, 0);
  EXPECT_EQ(TerminateSound(), 0);
  EXPECT_EQ(StartLog.find("\n\n"), std::string::npos) << StartLog;
  EXPECT_NE(StartLog.find("KHz 総サウンドメモリ領域:"), std::string::npos) << StartLog;
  EXPECT_NE(StartLog.find("KB \n利用可能サンプリング精度\n プライマリ １６bit = "), std::string::npos) << StartLog;
  EXPECT_NE(StartLog.find("  セカンダリ １６bit = "), std::string::npos) << StartLog;
  EXPECT_NE(StartLog.find(" \n利用可能チャンネル\n プライマリ MONO = "), std::string::npos) << StartLog;
  EXPECT_NE(StartLog.find("  セカンダリ MONO = "), std::string::npos) << StartLog;
}

TEST_F(SoundTest, TableHolds4096Sounds) {
  for (int i = 0; i < SoundTableSize; ++i) ASSERT_NE(AddSoundData(-1), -1) << i;
  EXPECT_EQ(AddSoundData(-1), -1);
  EXPECT_EQ(DeleteAllSounds(0), 0);
  EXPECT_EQ(Sounds.count, 0);
  EXPECT_NE(AddSoundData(-1), -1);
}

std::string TableLog;
void CaptureTableLog(const char* text) { TableLog += text; }

// Loaded sounds (plain and streamed) past the table's size, played, stopped and deleted in
// quick turns, then all freed: the refused load says why, and every block comes back.
TEST_F(SoundTest, ATableFullOfPlayedSoundsFreesEveryBlock) {
  const std::vector<uint8_t> tone = ToneWave(8000, 1, 0.05, 440);
  const int32_t blocks = TrackedAllocator.blockCount;
  std::vector<int32_t> handles;
  for (int32_t i = 0; i < SoundTableSize; ++i) {
    SetSoundCreateType(i % 64 == 0 ? 2 : 0);
    const int32_t h = LoadSoundFromMemory(tone.data(), static_cast<int32_t>(tone.size()), 2, -1);
    ASSERT_NE(h, -1) << i;
    handles.push_back(h);
  }
  TableLog.clear();
  LogTextSink = CaptureTableLog;
  EXPECT_EQ(LoadSoundFromMemory(tone.data(), static_cast<int32_t>(tone.size()), 2, -1), -1);
  LogTextSink = nullptr;
  SetSoundCreateType(0);
  EXPECT_EQ(TableLog.rfind("サウンドの数が許容量を越えました\n", 0), 0u) << TableLog;
  for (size_t i = 0; i < handles.size(); i += 3) {
    const int32_t h = handles[i];
    ASSERT_EQ(PlaySoundHandle(h, i % 2 == 0 ? 3 : 1, 1), 0) << i;
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0) << i;
    ASSERT_EQ(StopSoundHandle(h), 0) << i;
    ASSERT_EQ(PlaySoundHandle(h, 3, 0), 0) << i;
    ASSERT_EQ(DeleteSoundHandle(h, 0), 0) << i;
    EXPECT_EQ(PlaySoundHandle(h, 1, 1), -1) << i;
    EXPECT_EQ(StopSoundHandle(h), -1) << i;
    EXPECT_EQ(DeleteSoundHandle(h, 0), -1) << i;
  }
  ProcessStreamSounds();
  EXPECT_EQ(DeleteAllSounds(0), 0);
  EXPECT_EQ(Sounds.count, 0);
  EXPECT_EQ(TrackedAllocator.blockCount, blocks);
}

TEST_F(SoundTest, TwentyBuffersGiveTenPlayedInTurn) {
  WriteFile("tone.wav", ToneWave(44100, 2, 1.0, 440));
  const int32_t sound = LoadSoundFile("tone.wav", 20, -1);
  ASSERT_NE(sound, -1);
  SoundRecord* record = Sounds.Find(sound);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->bufferCount, 10);
  EXPECT_EQ(record->pcmSize, 176400);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
  EXPECT_EQ(GetSoundStatus(sound), 1);
  // The eleventh play takes the first play's buffer (1) again, still playing: restarted from 0.
  Sleep(200);
  const int32_t before = GetSoundPositionMs(sound);
  EXPECT_GT(before, 0);
  ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
  EXPECT_EQ(record->currentBuffer, 1);
  EXPECT_LT(GetSoundPositionMs(sound), before);
  // With from-start 0 a playing buffer is left alone and the index still advances.
  ASSERT_EQ(PlaySoundHandle(sound, 1, 0), 0);
  EXPECT_EQ(record->currentBuffer, 2);
  EXPECT_EQ(StopSoundHandle(sound), 0);
  EXPECT_EQ(GetSoundStatus(sound), 0);
  EXPECT_EQ(DeleteSoundHandle(sound, 0), 0);
  EXPECT_EQ(GetSoundStatus(sound), -1);
}

TEST_F(SoundTest, LoopedSoundPlaysPastItsEndUntilStopped) {
  WriteFile("short.wav", ToneWave(44100, 2, 0.2, 440));
  const int32_t sound = LoadSoundFile("short.wav", 1, -1);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(PlaySoundHandle(sound, 3, 1), 0);
  Sleep(500);
  EXPECT_EQ(GetSoundStatus(sound), 1);
  EXPECT_EQ(StopSoundHandle(sound), 0);
  EXPECT_EQ(GetSoundStatus(sound), 0);
  const int32_t once = LoadSoundFile("short.wav", 1, -1);
  ASSERT_EQ(PlaySoundHandle(once, 1, 1), 0);
  EXPECT_EQ(GetSoundStatus(once), 1);
  EXPECT_TRUE(WaitUntilSilent(once, 10000));
}

TEST_F(SoundTest, BadFilesFailWithoutABuffer) {
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", PcmFormatBody(2, 44100, 16, true));
  PutChunk(chunks, "data", {});
  WriteFile("empty.wav", RiffWave(chunks));
  EXPECT_EQ(LoadSoundFile("empty.wav", 1, -1), -1);
  std::vector<uint8_t> partial;
  PutChunk(partial, "fmt ", PcmFormatBody(2, 44100, 16, true));
  PutChunk(partial, "data", {1, 2}, 0x7FFFFFF0);  // not one whole frame
  WriteFile("partial.wav", RiffWave(partial));
  EXPECT_EQ(LoadSoundFile("partial.wav", 1, -1), -1);
  WriteFile("noise.bin", std::vector<uint8_t>(3000, 0xFF));
  EXPECT_EQ(LoadSoundFile("noise.bin", 1, -1), -1);
  EXPECT_EQ(LoadSoundFile("missing.wav", 1, -1), -1);
  EXPECT_EQ(Sounds.count, 0);
}

std::string LoadFailureLog;
void CaptureLoadFailureLog(const char* text) { LoadFailureLog += text; }

std::string LoadFailureLogOf(const char* path) {
  LoadFailureLog.clear();
  LogTextSink = CaptureLoadFailureLog;
  const int32_t sound = LoadSoundFile(path, 1, -1);
  LogTextSink = nullptr;
  EXPECT_EQ(sound, -1) << path;
  return LoadFailureLog;
}

// The reason a file was refused ends its line: the file's own failure line that follows
// starts a line of its own.
TEST_F(SoundTest, RefusedFilesAreLoggedOnALineAfterTheReason) {
  WriteFile("noise.bin", std::vector<uint8_t>(3000, 0xFF));
  EXPECT_EQ(LoadFailureLogOf("noise.bin"),
            "音声ファイルのＰＣＭへの変換に失敗しました\n右記の音声ファイルのロードに失敗しました_2：noise.bin\n");
  // One frame header and nothing of its frame: the converter opens, but no sound comes out.
  WriteFile("cut.mp3", MpegFrames(1, 0xFB, 0x90, 0xC4, 14, 0));
  EXPECT_EQ(LoadFailureLogOf("cut.mp3"),
            "音声ファイルを格納するメモリ領域の確保に失敗しました\n右記の音声ファイルのロードに失敗しました_2：cut.mp3\n");
  // An empty file is read whole, as no bytes, and refused by the converter like any other.
  WriteFile("empty.mp3", {});
  EXPECT_EQ(LoadFailureLogOf("empty.mp3"),
            "音声ファイルのＰＣＭへの変換に失敗しました\n右記の音声ファイルのロードに失敗しました_2：empty.mp3\n");
  EXPECT_EQ(Sounds.count, 0);
}

// File access whose reads deliver only half of what is asked (a file cut while it was open,
// an archive damaged on disk), with the size the file stated at open.
int32_t HalfRead(void* dest, int32_t itemSize, int32_t itemCount, FileHandle file) {
  const int64_t bytes = int64_t{itemSize} * itemCount;
  const int32_t got = kVfsFileSet.read(dest, 1, static_cast<int32_t>(bytes / 2), file);
  return itemSize > 0 && got > 0 ? got / itemSize : got;
}

// A sound file read short fails its load: the rest of the block is not played as sound, and
// nothing stays allocated or in the table.
TEST_F(SoundTest, FileReadComingUpShortFailsTheLoad) {
  WriteFile("short_read.wav", ToneWave(44100, 2, 0.25, 440));
  FileAccessTable shortReads = kVfsFileSet;
  shortReads.read = HalfRead;
  const int32_t blocks = TrackedAllocator.blockCount;
  SetFileAccessTable(&shortReads);
  const int32_t sound = LoadSoundFile("short_read.wav", 2, -1);
  SetFileAccessTable(nullptr);
  EXPECT_EQ(sound, -1);
  EXPECT_EQ(Sounds.count, 0);
  EXPECT_EQ(TrackedAllocator.blockCount, blocks);
  // The same file read whole loads as before.
  const int32_t whole = LoadSoundFile("short_read.wav", 2, -1);
  EXPECT_NE(whole, -1);
  EXPECT_EQ(DeleteSoundHandle(whole, 0), 0);
}

// A WAV whose data chunk runs past the end of the file plays the whole frames it holds: cut
// one byte short, cut inside, or with the size a writer left at 0xFFFFFFFF.
TEST_F(SoundTest, TruncatedWavesPlayWhatTheyHold) {
  const auto whole = ToneWave(44100, 2, 0.5, 440);
  const int32_t data = static_cast<int32_t>(whole.size()) - 46;
  struct Case {
    const char* name;
    size_t keep;
    uint32_t claimed;
    int32_t frames;
  };
  for (const Case c : {Case{"one byte short", whole.size() - 1, static_cast<uint32_t>(data), data / 4 - 1},
                       Case{"cut at a third", 46 + 3000 + 2, static_cast<uint32_t>(data), 750},
                       Case{"size 0xFFFFFFFF", whole.size(), 0xFFFFFFFFu, data / 4}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep));
    for (int i = 0; i < 4; ++i) bytes[42 + i] = static_cast<uint8_t>(c.claimed >> (8 * i));
    WriteFile("truncated.wav", bytes);
    const int32_t sound = LoadSoundFile("truncated.wav", 1, -1);
    ASSERT_NE(sound, -1);
    const SoundRecord* record = Sounds.Find(sound);
    ASSERT_EQ(record->pcmSize, c.frames * 4);
    EXPECT_EQ(0, std::memcmp(record->pcm, whole.data() + 46, static_cast<size_t>(record->pcmSize)));
    EXPECT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    EXPECT_EQ(DeleteSoundHandle(sound, 0), 0);
  }
}

TEST_F(SoundTest, Mp3FilesDecodeThroughAcm) {
  const char* folder = std::getenv("QUELT_BINARY_DIR");
  ASSERT_NE(folder, nullptr);
  struct Case {
    const char* name;
    uint32_t rate;
    uint16_t channels;
  };
  for (const Case c : {Case{"tone_cbr.mp3", 44100, 2}, Case{"tone_vbr.mp3", 44100, 2},
                       Case{"tone_mono22.mp3", 22050, 1}, Case{"tone_id3v1.mp3", 44100, 2},
                       Case{"tone_id3v2.mp3", 44100, 2}}) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(folder) + "/testwork/sound_files/" + c.name;
    const int32_t sound = LoadSoundFile(path.c_str(), 2, -1);
    ASSERT_NE(sound, -1);
    const SoundRecord* record = Sounds.Find(sound);
    EXPECT_EQ(record->format.samplesPerSec, c.rate);
    EXPECT_EQ(record->format.channels, c.channels);
    EXPECT_EQ(record->format.bitsPerSample, 16);
    // One second of tone, give or take the encoder's padding frames.
    const double seconds = static_cast<double>(record->pcmSize) / record->format.avgBytesPerSec;
    EXPECT_GT(seconds, 0.95);
    EXPECT_LT(seconds, 1.15);
    // Not silence: the tone's amplitude is there in the middle.
    const auto* samples = reinterpret_cast<const int16_t*>(record->pcm);
    int peak = 0;
    const int32_t middle = record->pcmSize / 4;
    for (int32_t i = middle; i < middle + 2000; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    EXPECT_GT(peak, 8000);
    EXPECT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    EXPECT_EQ(DeleteSoundHandle(sound, 0), 0);
  }
}

std::string TestFile(const char* name) {
  const char* folder = std::getenv("QUELT_BINARY_DIR");
  return std::string(folder != nullptr ? folder : ".") + "/testwork/sound_files/" + name;
}

// Best normalised correlation of two sounds over every channel, over lags of up to 3000
// frames either way (decoders differ in the delay they keep), on a window in the middle.
double BestCorrelation(const SoundRecord& a, const SoundRecord& b) {
  const auto* x = reinterpret_cast<const int16_t*>(a.pcm);
  const auto* y = reinterpret_cast<const int16_t*>(b.pcm);
  const int32_t xs = a.pcmSize / a.format.blockAlign;
  const int32_t ys = b.pcmSize / b.format.blockAlign;
  const int channels = std::min(a.format.channels, b.format.channels);
  const int32_t start = 4000;
  const int32_t length = 6000;
  double best = -1;
  for (int32_t lag = -3000; lag <= 3000; ++lag) {
    if (start + lag < 0 || start + lag + length > ys || start + length > xs) continue;
    double xy = 0, xx = 0, yy = 0;
    for (int32_t i = start; i < start + length; ++i) {
      for (int c = 0; c < channels; ++c) {
        const double p = x[i * a.format.channels + c];
        const double q = y[(i + lag) * b.format.channels + c];
        xy += p * q;
        xx += p * p;
        yy += q * q;
      }
    }
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

// Sample frames of a file loaded whole, -1 when it does not load.
int32_t LoadedFrames(const char* name) {
  const int32_t sound = LoadSoundFile(TestFile(name).c_str(), 1, -1);
  if (sound == -1) return -1;
  const SoundRecord* record = Sounds.Find(sound);
  const int32_t frames = record->pcmSize / record->format.blockAlign;
  DeleteSoundHandle(sound, 0);
  return frames;
}

// An MP3 damaged in two stretches that hold runs of 0xFF plays on past both: it loses what
// lame's decode of it loses, give or take a frame a stretch.
TEST_F(SoundTest, DamagedMp3LosesWhatTheReferenceDecoderLoses) {
  constexpr int32_t FrameSamples = 1152;
  const int32_t intact = LoadedFrames("stream10.mp3");
  const int32_t damaged = LoadedFrames("damaged.mp3");
  const int32_t reference_intact = LoadedFrames("stream10_ref.wav");
  const int32_t reference_damaged = LoadedFrames("damaged_ref.wav");
  ASSERT_GT(intact, 0);
  ASSERT_GT(reference_damaged, 0);
  EXPECT_NEAR(intact - damaged, reference_intact - reference_damaged, 2 * FrameSamples);
}

// An IMA or MS ADPCM WAV cut inside its last block plays the whole samples the part holds,
// as a reference decoder gives them: the intact decode's first frames.
TEST_F(SoundTest, AdpcmCutInsideABlockPlaysTheSamplesThePartHolds) {
  struct Case {
    const char* file;
    int32_t part;    // bytes of the last block kept
    int32_t frames;  // samples of them decoded
  };
  for (const Case c : {Case{"tone_ima.wav", 508, 497}, Case{"tone_ima.wav", 487, 473}, Case{"tone_ima.wav", 7, 0},
                       Case{"tone_ms.wav", 300, 288}, Case{"tone_ms.wav", 2047, 2035}, Case{"tone_ms.wav", 14, 2}}) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.part));
    const auto whole = ReadSoundFile(TestFile(c.file));
    ASSERT_GT(whole.size(), 4096u);
    // The format chunk comes first; the data chunk ends the file in whole blocks.
    const int32_t align = whole[32] | (whole[33] << 8);
    const int32_t per_block = whole[38] | (whole[39] << 8);
    WriteFile("cut.wav", std::vector<uint8_t>(whole.begin(), whole.end() - align + c.part));
    const int32_t intact = LoadSoundFile(TestFile(c.file).c_str(), 1, -1);
    const int32_t cut = LoadSoundFile("cut.wav", 1, -1);
    ASSERT_NE(intact, -1);
    ASSERT_NE(cut, -1);
    const SoundRecord& a = *Sounds.Find(intact);
    const SoundRecord& b = *Sounds.Find(cut);
    EXPECT_EQ(b.pcmSize / b.format.blockAlign, a.pcmSize / a.format.blockAlign - per_block + c.frames);
    EXPECT_EQ(0, std::memcmp(a.pcm, b.pcm, static_cast<size_t>(std::min(a.pcmSize, b.pcmSize))));
    DeleteSoundHandle(intact, 0);
    DeleteSoundHandle(cut, 0);
  }
}

TEST_F(SoundTest, DecodesMatchTheReferenceDecoders) {
  struct Case {
    const char* file;
    const char* reference;
  };
  for (const Case c : {Case{"tone_cbr.mp3", "tone_cbr_ref.wav"}, Case{"tone_vbr.mp3", "tone_vbr_ref.wav"},
                       Case{"tone_mono22.mp3", "tone_mono22_ref.wav"}, Case{"tone_id3v1.mp3", "tone_id3v1_ref.wav"},
                       Case{"tone_id3v2.mp3", "tone_id3v2_ref.wav"}, Case{"tone.ogg", "tone_ogg_ref.wav"},
                       Case{"tone_ima.wav", "tone.wav"}, Case{"tone_ms.wav", "tone.wav"}}) {
    SCOPED_TRACE(c.file);
    const int32_t sound = LoadSoundFile(TestFile(c.file).c_str(), 1, -1);
    const int32_t reference = LoadSoundFile(TestFile(c.reference).c_str(), 1, -1);
    ASSERT_NE(sound, -1);
    ASSERT_NE(reference, -1);
    const SoundRecord& a = *Sounds.Find(sound);
    const SoundRecord& b = *Sounds.Find(reference);
    EXPECT_EQ(a.format.samplesPerSec, b.format.samplesPerSec);
    EXPECT_EQ(a.format.channels, b.format.channels);
    EXPECT_GT(BestCorrelation(a, b), 0.99);
    DeleteSoundHandle(sound, 0);
    DeleteSoundHandle(reference, 0);
  }
}

TEST_F(SoundTest, OggWholeConversionGivesTheExactDecodedSize) {
  const int32_t sound = LoadSoundFile(TestFile("tone.ogg").c_str(), 1, -1);
  const int32_t reference = LoadSoundFile(TestFile("tone_ogg_ref.wav").c_str(), 1, -1);
  ASSERT_NE(sound, -1);
  ASSERT_NE(reference, -1);
  EXPECT_EQ(Sounds.Find(sound)->pcmSize, Sounds.Find(reference)->pcmSize);
  EXPECT_EQ(Sounds.Find(sound)->pcmSize, 176400);
}

TEST_F(SoundTest, BuffersTakeVolumePanAndFrequencyControls) {
  const auto wave = ToneWave(22050, 1, 0.1, 440);
  const int32_t sound = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 3, -1);
  ASSERT_NE(sound, -1);
  SoundRecord* record = Sounds.Find(sound);
  ASSERT_EQ(record->bufferCount, 3);
  for (int i = 0; i < record->bufferCount; ++i) {
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(record->buffers[i].buffer->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwFlags & (DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC),
              static_cast<DWORD>(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC));
    EXPECT_EQ(caps.dwBufferBytes, 4410u);
  }
}

// A 32-bit product of bytes and 1000 wraps after about 12 s of 44.1 kHz stereo.
TEST_F(SoundTest, PositionsPastTwelveSecondsAreRight) {
  const auto wave = ToneWave(44100, 2, 14.0, 440);
  const int32_t sound = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1);
  ASSERT_NE(sound, -1);
  SoundRecord* record = Sounds.Find(sound);
  ASSERT_EQ(SoundBufferSetPosition(176400 * 13, &record->buffers[0]), 0);
  EXPECT_EQ(GetSoundPositionMs(sound), 13000);
  // Played from there (from-start flag 0 takes the last buffer's position).
  ASSERT_EQ(PlaySoundHandle(sound, 1, 0), 0);
  Sleep(100);
  const int32_t playing = GetSoundPositionMs(sound);
  EXPECT_GE(playing, 13000);
  EXPECT_LT(playing, 14000);
  EXPECT_EQ(StopSoundHandle(sound), 0);
}

TEST_F(SoundTest, PlayTypeZeroReturnsOnceTheSoundEnded) {
  const auto wave = ToneWave(44100, 2, 0.3, 440);
  const int32_t sound = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1);
  ASSERT_NE(sound, -1);
  const DWORD start = GetTickCount();
  ASSERT_EQ(PlaySoundHandle(sound, 0, 1), 0);
  // Wine's play cursor is where its mixer has got to, a period or so ahead of the sink:
  // the wait ends a little before 300 ms, never at once.
  EXPECT_GE(GetTickCount() - start, 200u);
  EXPECT_EQ(GetSoundStatus(sound), 0);
}

// The position of a 1-second sound runs from 0 to 999 ms and never backwards.
TEST_F(SoundTest, PositionsOfOneSecondStayInsideIt) {
  const auto wave = ToneWave(44100, 2, 1.0, 440);
  const int32_t sound = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
  int32_t last = 0;
  int readings = 0;
  while (GetSoundStatus(sound) == 1 && readings < 100000) {
    const int32_t now = GetSoundPositionMs(sound);
    EXPECT_GE(now, last);
    EXPECT_LE(now, 999);
    last = now;
    ++readings;
    Sleep(2);
  }
  EXPECT_GT(last, 500);
}

// The hostile and truncated files through the whole load, each under a time limit kept by a
// watchdog thread (a decoder that loops ends the test program with the file's name).
volatile LONG WatchedSerial = 0;
const char* volatile WatchedName = "";

DWORD WINAPI Watchdog(void*) {
  LONG seen = -1;
  DWORD since = GetTickCount();
  for (;;) {
    Sleep(200);
    const LONG serial = WatchedSerial;
    if (serial < 0) return 0;
    if (serial != seen) {
      seen = serial;
      since = GetTickCount();
    } else if (GetTickCount() - since > 20000) {
      std::fprintf(stderr, "hung on the hostile file \"%s\"\n", WatchedName);
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }
}

TEST_F(SoundTest, HostileAndTruncatedFilesFailCleanly) {
  const auto ima = ReadSoundFile(TestFile("tone_ima.wav"));
  const auto ms = ReadSoundFile(TestFile("tone_ms.wav"));
  const auto mp3 = ReadSoundFile(TestFile("tone_cbr.mp3"));
  const auto vbr = ReadSoundFile(TestFile("tone_vbr.mp3"));
  const auto ogg = ReadSoundFile(TestFile("tone.ogg"));
  ASSERT_FALSE(ogg.empty());
  std::vector<HostileSound> set = HostileSounds(ima, ms, mp3, ogg);
  for (const auto& [name, bytes] : {std::pair{"ima", &ima}, std::pair{"ms", &ms}, std::pair{"cbr", &mp3},
                                    std::pair{"vbr", &vbr}, std::pair{"ogg", &ogg}}) {
    auto cuts = TruncatedSounds(name, *bytes);
    set.insert(set.end(), cuts.begin(), cuts.end());
  }
  const HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
  int loaded = 0;
  for (const HostileSound& h : set) {
    SCOPED_TRACE(h.name);
    WatchedName = h.name.c_str();
    InterlockedIncrement(&WatchedSerial);
    const int32_t sound = LoadSoundFromMemory(h.bytes.data(), static_cast<int32_t>(h.bytes.size()), 2, -1);
    if (h.mustFail) {
      EXPECT_EQ(sound, -1);
    }
    if (sound == -1) continue;
    ++loaded;
    const SoundRecord* record = Sounds.Find(sound);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(SoundBufferFormatFits(record->format, record->pcmSize));
    // Every file holds at most a second of sound; what decodes is never much more.
    EXPECT_LT(record->pcmSize, 4 * 176400);
    EXPECT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    EXPECT_EQ(DeleteSoundHandle(sound, 0), 0);
  }
  InterlockedExchange(&WatchedSerial, -1);
  WaitForSingleObject(watchdog, INFINITE);
  CloseHandle(watchdog);
  EXPECT_EQ(Sounds.count, 0);
  std::printf("%zu hostile and truncated files, %d of them loaded\n", set.size(), loaded);
}

// Play type 0 on a stream sound waits until it has played out, with no engine window whose
// frames would refill the ring: the wait refills it, or it would loop its old contents
// forever (the watchdog then ends the program).
TEST_F(SoundTest, PlayTypeZeroOnAStreamReturnsWithoutTheWindow) {
  const auto wave = ToneWave(22050, 1, 1.0, 440);
  SetSoundCreateType(2);
  const int32_t sound = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1);
  SetSoundCreateType(0);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(Sounds.Find(sound)->streamFlag, 1);
  const HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
  WatchedName = "play type 0 on a stream sound";
  InterlockedIncrement(&WatchedSerial);
  const DWORD start = GetTickCount();
  ASSERT_EQ(PlaySoundHandle(sound, 0, 1), 0);
  const DWORD took = GetTickCount() - start;
  InterlockedExchange(&WatchedSerial, -1);
  WaitForSingleObject(watchdog, INFINITE);
  CloseHandle(watchdog);
  EXPECT_GE(took, 900u);
  EXPECT_EQ(GetSoundStatus(sound), 0);
  EXPECT_EQ(GetSoundPositionMs(sound), 1000);
}

// PCM WAVs of 24 and 32 bits and of more than two channels: DirectSound is offered the
// file's own format and the sound loads, plain and streamed, with its samples as they are.
TEST_F(SoundTest, WideAndMultichannelPcmLoadsInItsOwnFormat) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  };
  for (const Case c : {Case{2, 44100, 24}, Case{2, 44100, 32}, Case{1, 48000, 24}, Case{4, 44100, 16},
                       Case{6, 48000, 24}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
    const int32_t align = c.channels * c.bits / 8;
    std::vector<uint8_t> samples(static_cast<size_t>(align) * c.rate / 5);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 37 + i / 997);
    std::vector<uint8_t> chunks;
    PutChunk(chunks, "fmt ", PcmFormatBody(c.channels, c.rate, c.bits, true));
    PutChunk(chunks, "data", samples);
    const auto wave = RiffWave(chunks);
    const int32_t sound = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 2, -1);
    ASSERT_NE(sound, -1);
    const SoundRecord* record = Sounds.Find(sound);
    EXPECT_EQ(record->format.channels, c.channels);
    EXPECT_EQ(record->format.bitsPerSample, c.bits);
    EXPECT_EQ(record->format.blockAlign, align);
    ASSERT_EQ(record->pcmSize, static_cast<int32_t>(samples.size()));
    EXPECT_EQ(0, std::memcmp(record->pcm, samples.data(), samples.size()));
    WAVEFORMATEX taken{};
    ASSERT_EQ(record->buffers[0].buffer->GetFormat(&taken, sizeof taken, nullptr), DS_OK);
    EXPECT_EQ(taken.nChannels, c.channels);
    EXPECT_EQ(taken.wBitsPerSample, c.bits);
    EXPECT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    EXPECT_EQ(DeleteSoundHandle(sound, 0), 0);
    SetSoundCreateType(2);
    const int32_t stream = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1);
    SetSoundCreateType(0);
    ASSERT_NE(stream, -1);
    EXPECT_EQ(GetSoundTotalSamples(stream), c.rate / 5);
    EXPECT_EQ(DeleteSoundHandle(stream, 0), 0);
  }
}

std::string CapturedLog;
void CaptureLog(const char* text) { CapturedLog += text; }

// A format DirectSound refuses fails the buffer, plain or ring, with a log line that says
// what DirectSound answered; the program goes on.
TEST_F(SoundTest, FormatsDirectSoundRefusesFailTheBufferAndSayWhy) {
  WaveFormat twelve = MakePcmFormat(2, 44100, 16);
  twelve.bitsPerSample = 12;
  WaveFormat mpeg = MakePcmFormat(2, 44100, 16);
  mpeg.formatTag = WaveFormatMpegLayer3;
  for (const WaveFormat& format : {twelve, mpeg}) {
    for (const int32_t mode : {0, 1}) {
      SCOPED_TRACE(std::to_string(format.formatTag) + " mode " + std::to_string(mode));
      const int32_t sound = AddSoundData(-1);
      ASSERT_NE(sound, -1);
      CapturedLog.clear();
      LogTextSink = CaptureLog;
      EXPECT_EQ(CreateStreamSoundBuffer(&format, 6 * 176400, mode, 1, sound), -1);
      LogTextSink = nullptr;
      EXPECT_NE(CapturedLog.find("サウンドバッファを作れない音声形式です"), std::string::npos) << CapturedLog;
      EXPECT_NE(CapturedLog.find("DSERR_"), std::string::npos) << CapturedLog;
      EXPECT_EQ(Sounds.Find(sound)->buffers[0].valid, 0);
      EXPECT_EQ(DeleteSoundHandle(sound, 0), 0);
    }
  }
}

// Buffers are made only for a record without any: asked again for a loaded plain sound or a
// stream sound, or given no format, the call fails and the sound keeps its own.
TEST_F(SoundTest, BuffersAreMadeOnceAndNeverWithoutAFormat) {
  const auto wave = ToneWave(8000, 1, 0.2, 440);
  const int32_t plain = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 3, -1);
  SetSoundCreateType(2);
  const int32_t stream = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1);
  SetSoundCreateType(0);
  ASSERT_NE(plain, -1);
  ASSERT_NE(stream, -1);
  const WaveFormat other = MakePcmFormat(2, 44100, 16);
  for (const int32_t sound : {plain, stream}) {
    SoundRecord* record = Sounds.Find(sound);
    const SoundRecord before = *record;
    for (const int32_t mode : {0, 1}) EXPECT_EQ(CreateStreamSoundBuffer(&other, 176400, mode, 2, sound), -1) << mode;
    EXPECT_EQ(record->buffers[0].buffer, before.buffers[0].buffer);
    EXPECT_EQ(record->bufferCount, before.bufferCount);
    EXPECT_EQ(std::memcmp(&record->format, &before.format, sizeof before.format), 0);
    EXPECT_EQ(PlaySoundHandle(sound, 1, 1), 0);
  }
  const int32_t empty = AddSoundData(-1);
  for (const int32_t mode : {0, 1}) EXPECT_EQ(CreateStreamSoundBuffer(nullptr, 1600, mode, 1, empty), -1) << mode;
  EXPECT_EQ(Sounds.Find(empty)->bufferCount, 0);
  EXPECT_EQ(DeleteAllSounds(0), 0);
}

// The buffer operations given no buffer, or nowhere to put their answers, fail; so does a
// file load with nowhere to put the block, and a stream source over a stream that lacks the
// operations it is read with.
TEST_F(SoundTest, MissingBuffersAndOutputsFailTheCall) {
  SoundBuffer* none = nullptr;
  unsigned long status = 0;
  uint32_t cursor = 0;
  void* first = nullptr;
  void* second = nullptr;
  uint32_t first_size = 0;
  uint32_t second_size = 0;
  WaveFormat format = MakePcmFormat(1, 8000, 16);
  DSBUFFERDESC desc = StaticBufferOf(format, 1600);
  EXPECT_EQ(SoundBufferCreate(none, &desc), -1);
  EXPECT_EQ(SoundBufferRelease(none), -1);
  EXPECT_EQ(SoundBufferPlay(none, 1), -1);
  EXPECT_EQ(SoundBufferStop(none), -1);
  EXPECT_EQ(SoundBufferGetStatus(none, &status), -1);
  EXPECT_EQ(SoundBufferSetPosition(0, none), -1);
  EXPECT_EQ(SoundBufferDuplicate(none, none), -1);
  EXPECT_EQ(SoundBufferLock(0, none, 4, &first, &first_size, &second, &second_size), -1);
  EXPECT_EQ(SoundBufferUnlock(none, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(SoundBufferGetPosition(none, &cursor), -1);
  SoundBuffer buffer{};
  EXPECT_EQ(SoundBufferCreate(&buffer, nullptr), -1);
  for (const int32_t software : {0, 1}) {
    SoftwareSoundBuffers = software;
    ASSERT_EQ(SoundBufferCreate(&buffer, &desc), 0) << software;
    EXPECT_EQ(SoundBufferGetStatus(&buffer, nullptr), -1) << software;
    EXPECT_EQ(SoundBufferGetPosition(&buffer, nullptr), -1) << software;
    EXPECT_EQ(SoundBufferLock(0, &buffer, 4, &first, nullptr, &second, &second_size), -1) << software;
    EXPECT_EQ(SoundBufferLock(0, &buffer, 4, &first, &first_size, &second, nullptr), -1) << software;
    EXPECT_EQ(SoundBufferDuplicate(&buffer, nullptr), -1) << software;
    EXPECT_EQ(SoundBufferRelease(&buffer), 0) << software;
  }
  SoftwareSoundBuffers = 0;

  const auto wave = ToneWave(8000, 1, 0.1, 440);
  WriteFile("nowhere.wav", wave);
  void* data = nullptr;
  int32_t size = 0;
  const int32_t blocks = TrackedAllocator.blockCount;
  EXPECT_EQ(LoadFileToMemory("nowhere.wav", nullptr, &size), -1);
  EXPECT_EQ(LoadFileToMemory("nowhere.wav", &data, nullptr), -1);
  EXPECT_EQ(TrackedAllocator.blockCount, blocks);

  const int32_t sound = AddSoundData(-1);
  MemoryStream* memory = OpenMemoryStream(wave.data(), static_cast<int32_t>(wave.size()));
  ASSERT_NE(memory, nullptr);
  for (const int missing : {0, 1}) {
    DataStream stream{*GetMemoryStreamOps(), reinterpret_cast<StreamHandle>(memory)};
    if (missing == 0) {
      stream.ops.read = nullptr;
    } else {
      stream.ops.tell = nullptr;
    }
    for (const int32_t type : {0, 2, 3}) EXPECT_EQ(AddSreamSound(stream, 0, sound, type, nullptr, -1), -1) << type;
  }
  CloseMemoryStream(reinterpret_cast<StreamHandle>(memory));
  EXPECT_EQ(DeleteSoundHandle(sound, 0), 0);
}

// A buffer operation that makes a buffer does so only where none is held: made again over
// one, it would lose the one held (a DirectSound buffer or a software block) for good.
TEST_F(SoundTest, BuffersAreNotMadeOverOnesHeld) {
  WaveFormat format = MakePcmFormat(1, 8000, 16);
  DSBUFFERDESC desc = StaticBufferOf(format, 1600);
  for (const int32_t software : {0, 1}) {
    SCOPED_TRACE(software);
    SoftwareSoundBuffers = software;
    SoundBuffer held{};
    SoundBuffer other{};
    ASSERT_EQ(SoundBufferCreate(&held, &desc), 0);
    ASSERT_EQ(SoundBufferCreate(&other, &desc), 0);
    const SoundBuffer before = held;
    const int32_t blocks = TrackedAllocator.blockCount;
    EXPECT_EQ(SoundBufferCreate(&held, &desc), -1);
    EXPECT_EQ(SoundBufferDuplicate(&other, &held), -1);
    EXPECT_EQ(SoundBufferDuplicate(&held, &held), -1);
    EXPECT_EQ(held.buffer, before.buffer);
    EXPECT_EQ(held.softData, before.softData);
    EXPECT_EQ(TrackedAllocator.blockCount, blocks);
    EXPECT_EQ(SoundBufferRelease(&held), 0);
    EXPECT_EQ(SoundBufferRelease(&other), 0);
  }
  SoftwareSoundBuffers = 0;
}

// Run by record_tone.sh while the null sink's monitor is recorded: half a second of
// 440 Hz, played once in the background. The sound is waited for by its status, not by a
// fixed time (a loaded machine starts it late), and the engine stays up a while after it
// so the mixed tail reaches the sink before DirectSound is released.
TEST_F(SoundTest, DISABLED_PlaysHalfSecondToneForTheRecorder) {
  WriteFile("half.wav", ToneWave(44100, 2, 0.5, 440));
  const int32_t sound = LoadSoundFile("half.wav", 1, -1);
  ASSERT_NE(sound, -1);
  ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
  EXPECT_TRUE(WaitUntilSilent(sound, 20000));
  Sleep(1000);
}

}  // namespace
}  // namespace quelt
