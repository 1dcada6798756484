// Stream sounds read from files: sizes near the 2 GiB limit, files cut or read short inside
// a sample frame, coded files (MP3, Ogg Vorbis, ADPCM) whose ring receives exactly their
// whole decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound/stream_sound_fixture_win32.h"

namespace quelt {
namespace {

using namespace quelt_test;
using namespace stream_test;

// A file streamed from disk whose data lies just under 2 GiB into it (after a chunk of filler,
// written as a sparse file): the ring holds the data in order, and a loop goes back to it.
TEST_F(StreamSoundTest, AFileWhoseDataLiesJustUnder2GiBStreamsAndLoops) {
  const auto source = Pattern(A);
  std::vector<uint8_t> head;
  PutChunk(head, "fmt ", PcmFormatBody(1, Rate, 8, true));
  const int64_t fileBytes = int64_t{INT32_MAX} - 101;  // the filler of an even size, as chunks are
  // "RIFF", size, "WAVE", the format chunk, the filler's header, the data chunk.
  const int64_t filler = fileBytes - 12 - static_cast<int64_t>(head.size()) - 8 - (8 + A);
  head.insert(head.end(), {'j', 'u', 'n', 'k'});
  PutLe32(head, static_cast<uint32_t>(filler));
  std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
  PutLe32(file, static_cast<uint32_t>(fileBytes - 8));
  file.insert(file.end(), {'W', 'A', 'V', 'E'});
  file.insert(file.end(), head.begin(), head.end());
  std::vector<uint8_t> tail;
  PutChunk(tail, "data", source);
  HANDLE f = CreateFileA("far.wav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  LARGE_INTEGER at;
  at.QuadPart = fileBytes - static_cast<int64_t>(tail.size());
  const bool written = ::WriteFile(f, file.data(), static_cast<DWORD>(file.size()), &wrote, nullptr) &&
                       SetFilePointerEx(f, at, nullptr, FILE_BEGIN) &&
                       ::WriteFile(f, tail.data(), static_cast<DWORD>(tail.size()), &wrote, nullptr);
  CloseHandle(f);
  struct Remove {
    ~Remove() { DeleteFileA("far.wav"); }
  } remove;
  ASSERT_TRUE(written);
  ASSERT_EQ(filler % 2, 0);
  for (const int32_t playType : {1, 3}) {
    SetSoundCreateType(3);
    const int32_t h = LoadSoundFile("far.wav", 1, -1);
    SetSoundCreateType(0);
    ASSERT_NE(h, -1) << playType;
    EXPECT_EQ(GetSoundTotalSamples(h), A);
    ASSERT_EQ(PlaySoundHandle(h, playType, 1), 0);
    EXPECT_TRUE(RingHolds(h, 0, source, 0, A)) << playType;
    if (playType == 3) {
      for (int32_t k = 1; k < 4; ++k) EXPECT_TRUE(RingHolds(h, k * A, source, 0, A)) << k;
      for (int32_t step = 1; step <= 6; ++step) {
        SetCursor(h, Record(h)->writeCursor - 2 * A);
        ASSERT_EQ(RefillStreamSound(h), 0);
      }
      EXPECT_EQ(GetSoundStatus(h), 1);
      const int32_t written = Record(h)->writeCursor;
      EXPECT_TRUE(RingHolds(h, (written - A) % RingBytes, source, 0, A));
    } else {
      // Played once: past its end the sound stops.
      SetCursor(h, A + A / 2);
      ProcessStreamSounds();
      SetCursor(h, 2 * A);
      ProcessStreamSounds();
      EXPECT_EQ(GetSoundStatus(h), 0);
    }
    EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
  }
}

// A file cut inside its last sample frame, streamed from memory and from the open file:
// the partial frame is never written, so a looped play starts every turn on a frame
// boundary of the ring instead of shifting every later sample by the stray bytes.
TEST_F(StreamSoundTest, AFileCutInsideAFrameLoopsOnFrameBoundaries) {
  constexpr int32_t Frame = 4;  // 16-bit stereo
  constexpr int32_t Frames = 1000;
  std::vector<uint8_t> samples(Frames * Frame);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 13 + i / 251);
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", PcmFormatBody(2, Rate, 16, true));
  PutChunk(chunks, "data", samples);
  std::vector<uint8_t> wave = RiffWave(chunks);
  constexpr int32_t Whole = (Frames - 1) * Frame;  // the frames the cut file holds whole
  wave.resize(wave.size() - Frame + 1);            // one byte of the last frame stays
  const char* path = "stream_cut_frame.wav";
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(wave.data(), 1, wave.size(), f);
  std::fclose(f);
  for (const int32_t type : {2, 3}) {
    SetSoundCreateType(type);
    const int32_t h = type == 3 ? LoadSoundFile(path, 1, -1)
                                : LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1);
    SetSoundCreateType(0);
    ASSERT_NE(h, -1) << type;
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    const uint8_t* ring = RingData(h);
    for (int32_t turn = 0; turn < 4; ++turn) {
      EXPECT_EQ(std::memcmp(ring + turn * Whole, samples.data(), Whole), 0) << "type " << type << " turn " << turn;
    }
    EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
  }
  std::remove(path);
}

// Reads of a file kept open that stop short at a byte offset (a file cut while it streams,
// an archive member damaged on disk).
int64_t LiveCut = -1;
FileAccessTable LiveCutBase{};
int32_t LiveCutRead(void* dest, int32_t itemSize, int32_t count, FileHandle file) {
  if (LiveCut >= 0 && itemSize > 0 && count > 0) {
    const int64_t at = LiveCutBase.tell(file);
    const int64_t room = at >= LiveCut ? 0 : (LiveCut - at) / itemSize;
    if (room < count) {
      return room > 0 ? LiveCutBase.read(dest, itemSize, static_cast<int32_t>(room), file) : 0;
    }
  }
  return LiveCutBase.read(dest, itemSize, count, file);
}

// A streamed file whose reads stop inside a sample frame: the stray bytes are not written,
// so the looped play goes on at a frame boundary of the ring instead of shifting every later
// sample by them.
TEST_F(StreamSoundTest, AFileReadShortInsideAFrameLoopsOnFrameBoundaries) {
  constexpr int32_t Frame = 4;  // 16-bit stereo
  constexpr int32_t Bytes = 2 * Rate * Frame;
  constexpr int32_t Header = 46;
  std::vector<uint8_t> samples(Bytes);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 13 + i / 251);
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", PcmFormatBody(2, Rate, 16, true));
  PutChunk(chunks, "data", samples);
  const std::vector<uint8_t> wave = RiffWave(chunks);
  ASSERT_EQ(wave.size(), static_cast<size_t>(Header + Bytes));
  const char* path = "stream_read_short.wav";
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(wave.data(), 1, wave.size(), f);
  std::fclose(f);
  LiveCutBase = FileAccess;
  FileAccessTable cut = FileAccess;
  cut.read = LiveCutRead;
  SetFileAccessTable(&cut);
  SetSoundCreateType(3);
  const int32_t h = LoadSoundFile(path, 1, -1);
  SetSoundCreateType(0);
  ASSERT_NE(h, -1);
  constexpr int32_t Whole = Rate * Frame + 3 * Frame;  // the frames read whole before the cut
  LiveCut = Header + Whole + 3;
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
  LiveCut = -1;
  // Each turn ends at the cut, and the next starts right after the last whole frame.
  const uint8_t* ring = RingData(h);
  for (int32_t turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(std::memcmp(ring + turn * Whole, samples.data(), Whole), 0) << "turn " << turn << " starts off its frame";
  }
  EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
  SetFileAccessTable(nullptr);
  std::remove(path);
}

// A WAV whose header states fewer bytes per second than one sample frame (the field is only
// informative for PCM) streams its samples as its plain load plays them.
TEST_F(StreamSoundTest, BytesPerSecondBelowOneFrameStillStream) {
  constexpr int32_t Frame = 4;  // 16-bit stereo
  std::vector<uint8_t> samples(2 * Rate * Frame);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 13 + i / 251);
  for (const uint32_t stated : {1u, 2u, 3u}) {
    std::vector<uint8_t> format = PcmFormatBody(2, Rate, 16, true);
    for (int i = 0; i < 4; ++i) format[4 + 4 + i] = static_cast<uint8_t>(stated >> (8 * i));
    std::vector<uint8_t> chunks;
    PutChunk(chunks, "fmt ", format);
    PutChunk(chunks, "data", samples);
    const std::vector<uint8_t> wave = RiffWave(chunks);
    for (const int32_t type : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "stated " << stated << ", type " << type);
      const int32_t h = LoadStream(wave, type);
      ASSERT_NE(h, -1);
      EXPECT_EQ(GetSoundTotalTimeMs(h), 2000);
      EXPECT_EQ(std::memcmp(RingData(h), samples.data(), samples.size()), 0);
      EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
    }
  }
}

// An Ogg Vorbis stream counts exactly the samples its decode gives, from a file kept open.
TEST_F(StreamSoundTest, OggFileTotalIsTheExactDecodedLength) {
  const char* folder = std::getenv("QUELT_BINARY_DIR");
  ASSERT_NE(folder, nullptr);
  const std::string files = std::string(folder) + "/testwork/sound_files/";
  const int32_t reference = LoadSoundFile((files + "tone_ogg_ref.wav").c_str(), 1, -1);
  ASSERT_NE(reference, -1);
  SetSoundCreateType(3);
  const int32_t ogg = LoadSoundFile((files + "tone.ogg").c_str(), 1, -1);
  SetSoundCreateType(0);
  ASSERT_NE(ogg, -1);
  EXPECT_EQ(Record(ogg)->closeStream[0], 1);
  EXPECT_EQ(GetSoundTotalSamples(ogg), GetSoundTotalSamples(reference));
  EXPECT_EQ(GetSoundTotalTimeMs(ogg), GetSoundTotalTimeMs(reference));
  EXPECT_EQ(DeleteSoundHandle(ogg, 0), 0);
}

// Ten seconds of MP3 (intact and damaged) and of Ogg Vorbis streamed in refills of uneven
// sizes, past the ring's wrap, and ADPCM cut inside a block: what the ring receives is
// exactly the file decoded whole, then silence. Nothing is lost or doubled where a refill
// ends inside a decoder's block.
TEST_F(StreamSoundTest, CodedFilesStreamExactlyTheirWholeDecode) {
  const char* folder = std::getenv("QUELT_BINARY_DIR");
  ASSERT_NE(folder, nullptr);
  const std::string files = std::string(folder) + "/testwork/sound_files/";
  // The coded files also cut inside a packet or a frame, past their middle.
  for (const char* name : {"stream10.mp3", "stream10.ogg"}) {
    FILE* in = std::fopen((files + name).c_str(), "rb");
    ASSERT_NE(in, nullptr) << name;
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    bytes.resize(bytes.size() * 3 / 5 + 17);
    FILE* out = std::fopen((std::string("cut_") + name).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  for (const char* name : {"stream10.mp3", "stream10.ogg", "damaged.mp3", "tone_ima_cut.wav", "cut_stream10.mp3",
                           "cut_stream10.ogg"}) {
    const std::string path = std::strncmp(name, "cut_", 4) == 0 ? std::string(name) : files + name;
    const int32_t whole = LoadSoundFile(path.c_str(), 1, -1);
    ASSERT_NE(whole, -1) << name;
    const std::vector<uint8_t> expected(Record(whole)->pcm, Record(whole)->pcm + Record(whole)->pcmSize);
    for (int32_t type : {2, 3}) {
      SetSoundCreateType(type);
      const int32_t h = LoadSoundFile(path.c_str(), 1, -1);
      SetSoundCreateType(0);
      ASSERT_NE(h, -1) << name << " " << type;
      SoundRecord* s = Record(h);
      const int32_t a = static_cast<int32_t>(s->format.avgBytesPerSec);
      const int32_t block = s->format.blockAlign;
      const int32_t ring = s->ringSize;
      std::vector<uint8_t> heard(RingData(h), RingData(h) + 4 * a);
      ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
      uint32_t random = 12345;
      while (s->ending == 0 && heard.size() < expected.size() + 2 * static_cast<size_t>(a)) {
        const int32_t before = s->writeCursor;
        random = random * 1103515245u + 12345u;
        // Two to nearly four seconds behind: refills from nothing to a second, at any block.
        const int32_t behind = 2 * a + static_cast<int32_t>((random >> 8) % static_cast<uint32_t>(19 * a / 10)) / block * block;
        SetCursor(h, before - behind);
        ASSERT_EQ(RefillStreamSound(h), 0);
        const int32_t step = (s->writeCursor - before + ring) % ring;
        for (int32_t i = 0; i < step; ++i) heard.push_back(RingData(h)[(before + i) % ring]);
      }
      ASSERT_GE(heard.size(), expected.size()) << name << " " << type;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin())) << name << " " << type;
      EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(expected.size()), heard.end(),
                              [](uint8_t b) { return b == 0; }))
          << name << " " << type;
      // At each damaged stretch the frame walk may count a frame that the decoder drops, and
      // it counts the frame the cut runs through.
      const int64_t slack = std::string(name) == "damaged.mp3"        ? 2 * 1152
                            : std::string(name) == "cut_stream10.mp3" ? 1152
                                                                     : 0;
      EXPECT_LE(std::abs(GetSoundTotalSamples(h) - static_cast<int64_t>(expected.size()) / block), slack)
          << name << " " << type;
      EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
    }
    EXPECT_EQ(DeleteSoundHandle(whole, 0), 0);
  }
}

}  // namespace
}  // namespace quelt
