#pragma once
// The fixture of the stream sound tests: stream sounds on the software buffer, whose play
// cursor the tests move by hand, and the ring compared with the sources byte for byte.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "file/file_access.h"
#include "sound/sound.h"
#include "sound/wave_builder.h"

namespace quelt::stream_test {

using namespace quelt_test;

constexpr int32_t Rate = 8000;  // 8-bit mono: one byte per sample, A = 8000
constexpr int32_t A = Rate;
constexpr int32_t RingBytes = 6 * A;

inline std::vector<uint8_t> Wave8(const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", PcmFormatBody(1, Rate, 8, true));
  PutChunk(chunks, "data", samples);
  return RiffWave(chunks);
}

// A pattern that never repeats within 255 seconds at one-second granularity.
inline std::vector<uint8_t> Pattern(int32_t bytes) {
  std::vector<uint8_t> out(bytes);
  for (int32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>((i * 7 + i / A) % 251);
  return out;
}

class StreamSoundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitialize(nullptr);
    SetFileAccessTable(nullptr);
  }
  void SetUp() override {
    ASSERT_EQ(InitializeSound(), 0);
    SoftwareSoundBuffers = 1;
  }
  void TearDown() override {
    SoftwareSoundBuffers = 0;
    SetSoundCreateType(0);
    TerminateSound();
  }
  static SoundRecord* Record(int32_t h) { return Sounds.Find(h); }
  static uint8_t* RingData(int32_t h) { return static_cast<uint8_t*>(Record(h)->buffers[0].softData); }
  static void SetCursor(int32_t h, int32_t bytes) {
    SoundRecord* owner = Record(h)->sharedSource != -1 ? Record(Record(h)->sharedSource) : Record(h);
    // The software buffer keeps its cursor in sample frames.
    const int32_t ring = owner->ringSize;
    owner->buffers[0].softPosition = ((bytes % ring) + ring) % ring / owner->format.blockAlign;
  }
  static int32_t RingRead(int32_t h) {
    const SoundRecord* owner = Record(h)->sharedSource != -1 ? Record(Record(h)->sharedSource) : Record(h);
    return owner->buffers[0].softPosition * owner->format.blockAlign;
  }
  // The cursor moved to `bytes`, then the refill the pump would make.
  static int MoveAndRefill(int32_t h, int32_t bytes) {
    SetCursor(h, bytes);
    return RefillStreamSound(h);
  }
  // Whether the ring from `at` holds `bytes` of `source` from `from` (wrapping).
  static bool RingHolds(int32_t h, int32_t at, const std::vector<uint8_t>& source, int32_t from, int32_t bytes) {
    const uint8_t* ring = RingData(h);
    for (int32_t i = 0; i < bytes; ++i) {
      if (ring[(at + i) % RingBytes] != source[from + i]) return false;
    }
    return true;
  }
  // Create types 2 and 3 load a stream sound; source type 0 is only added by hand.
  int32_t LoadStream(const std::vector<uint8_t>& wave, int32_t type) {
    if (type == 0) {
      const int32_t h = AddSoundData(-1);
      if (AddStreamSoundImage(wave.data(), static_cast<int32_t>(wave.size()), 0, h, 0, -1) != 0) return -1;
      PrimeStreamSound(h);
      return h;
    }
    SetSoundCreateType(type);
    const int32_t h = LoadSoundFromMemory(wave.data(), static_cast<int32_t>(wave.size()), 1, -1);
    SetSoundCreateType(0);
    return h;
  }
};

}  // namespace quelt::stream_test
