// Stream sounds on the software buffer: the tests move the play cursor by hand and compare
// what the refills wrote into the ring with the sources, byte for byte; and a stream kept
// refilled while the engine's window is inactive. Streams from files: stream_sound_files_test_win32.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/core_state.h"
#include "core/engine_state.h"
#include "core/entry/api_entry.h"
#include "core/log.h"
#include "sound/stream_sound_fixture_win32.h"

namespace quelt {
namespace {

using namespace quelt_test;
using namespace stream_test;

TEST_F(StreamSoundTest, PrimesFourSecondsAndKeepsThreeAheadAcrossTheWrapUntilTheEnd) {
  for (int32_t type : {0, 2, 3}) {
    const auto source = Pattern(15 * A);
    const int32_t h = LoadStream(Wave8(source), type);
    ASSERT_NE(h, -1) << type;
    SoundRecord* s = Record(h);
    EXPECT_EQ(s->writeCursor, 4 * A);
    EXPECT_EQ(s->windowStart, 0);
    EXPECT_TRUE(RingHolds(h, 0, source, 0, 4 * A));
    EXPECT_EQ(GetSoundTotalSamples(h), 15 * A);
    EXPECT_EQ(GetSoundTotalTimeMs(h), 15000);

    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    EXPECT_EQ(GetSoundStatus(h), 1);
    // Two seconds behind the writer: one second restores the three-second lead.
    SetCursor(h, 2 * A);
    ASSERT_EQ(ProcessStreamSounds(), 0);
    EXPECT_EQ(s->writeCursor, 5 * A);
    EXPECT_EQ(s->windowStart, A);
    EXPECT_TRUE(RingHolds(h, 4 * A, source, 4 * A, A));
    EXPECT_EQ(GetStreamSoundPositionMs(h), 2000);
    // Three and a half seconds behind: an eighth of a second.
    SetCursor(h, A + A / 2);
    ASSERT_EQ(RefillStreamSound(h), 0);
    EXPECT_EQ(s->writeCursor, 5 * A + A / 8);
    EXPECT_TRUE(RingHolds(h, 5 * A, source, 5 * A, A / 8));
    // A cursor behind the window writes nothing.
    SetCursor(h, A / 2);
    EXPECT_EQ(RefillStreamSound(h), -1);
    EXPECT_EQ(s->writeCursor, 5 * A + A / 8);
    // Back inside, the writer goes on past the ring's end with the source's bytes in order.
    int64_t written = 5 * A + A / 8;
    SetCursor(h, s->writeCursor - 3 * A);
    RefillStreamSound(h);
    written += A / 8;
    while (s->ending == 0) {
      const int32_t before = s->writeCursor;
      SetCursor(h, before - 2 * A);
      ASSERT_EQ(RefillStreamSound(h), 0);
      const int32_t step = (s->writeCursor - before + RingBytes) % RingBytes;
      ASSERT_EQ(step, A);
      const int32_t real = static_cast<int32_t>(std::min<int64_t>(step, 15 * A - written));
      ASSERT_TRUE(RingHolds(h, before, source, static_cast<int32_t>(written), real)) << written;
      for (int32_t i = real; i < step; ++i) ASSERT_EQ(RingData(h)[(before + i) % RingBytes], 0x7F);
      written += step;
      EXPECT_LT(written, 30 * A);
    }
    // Not when its last byte is written, but once the cursor has played it.
    const int32_t end = s->endPosition;
    SetCursor(h, end - 1);
    RefillStreamSound(h);
    EXPECT_EQ(GetSoundStatus(h), 1);
    SetCursor(h, end + 1);
    RefillStreamSound(h);
    EXPECT_EQ(GetSoundStatus(h), 0);
    EXPECT_EQ(GetStreamSoundPositionMs(h), 15000);
    // From the start again: primed anew from the first byte.
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    EXPECT_EQ(s->writeCursor, 4 * A);
    EXPECT_TRUE(RingHolds(h, 0, source, 0, 4 * A));
    EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
  }
}

// The data ends just before the ring's end, and between two refills the cursor passes that
// end and wraps: the sound has been played out and stops, rather than play six more seconds
// of silence as if the end were still ahead.
TEST_F(StreamSoundTest, StopsWhenTheCursorPassesTheEndAndWrapsBetweenRefills) {
  const auto source = Pattern(RingBytes - 100);
  const int32_t h = LoadStream(Wave8(source), 2);
  ASSERT_NE(h, -1);
  SoundRecord* s = Record(h);
  ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
  SetCursor(h, 2 * A);
  ASSERT_EQ(RefillStreamSound(h), 0);
  SetCursor(h, 3 * A);
  ASSERT_EQ(RefillStreamSound(h), 0);
  ASSERT_EQ(s->ending, 1);
  ASSERT_EQ(s->endPosition, RingBytes - 100);
  SetCursor(h, RingBytes - 200);
  RefillStreamSound(h);
  EXPECT_EQ(GetSoundStatus(h), 1);
  SetCursor(h, 200);
  RefillStreamSound(h);
  EXPECT_EQ(GetSoundStatus(h), 0);
  // Nor must it play on when the data ran out exactly where the cursor stood.
  const auto exact = Pattern(5 * A);
  const int32_t e = LoadStream(Wave8(exact), 2);
  ASSERT_NE(e, -1);
  ASSERT_EQ(PlaySoundHandle(e, 1, 0), 0);
  SetCursor(e, 2 * A);
  ASSERT_EQ(RefillStreamSound(e), 0);
  ASSERT_EQ(Record(e)->ending, 0);
  SetCursor(e, 5 * A);
  ASSERT_EQ(RefillStreamSound(e), 0);
  ASSERT_EQ(Record(e)->ending, 1);
  ASSERT_EQ(Record(e)->endCursor, Record(e)->endPosition);
  SetCursor(e, 5 * A + 50);
  RefillStreamSound(e);
  EXPECT_EQ(GetSoundStatus(e), 0);
}

// With frames a second or more apart (a pump held up by a load), a sound whose end is written
// keeps its lead in silence: what the cursor plays past the end is silence, not what the ring
// held before, until the refill that sees the end passed stops it.
TEST_F(StreamSoundTest, SlowFramesPastTheEndPlaySilenceUntilTheStop) {
  const int32_t h = LoadStream(Wave8(Pattern(4 * A)), 2);
  ASSERT_NE(h, -1);
  std::memset(RingData(h) + 4 * A, 0x55, 2 * A);  // an earlier sound's samples
  ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
  for (int32_t at = A; at <= 3 * A; at += A) ASSERT_EQ(MoveAndRefill(h, at), 0) << at;
  ASSERT_EQ(Record(h)->ending, 1);
  for (int32_t i = 4 * A; i < 4 * A + 3 * A / 2; ++i) ASSERT_EQ(RingData(h)[i], 0x7F) << i;
  MoveAndRefill(h, 4 * A + 3 * A / 2);
  EXPECT_EQ(GetSoundStatus(h), 0);
}

// Frames three seconds apart, as far as the lead reaches: the cursor that has passed the end
// and come round past where it stood when the data ended is seen to have played it out.
TEST_F(StreamSoundTest, AFrameGapAsLongAsTheLeadPastTheEndStopsIt) {
  const int32_t h = LoadStream(Wave8(Pattern(4 * A)), 2);
  ASSERT_NE(h, -1);
  ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
  ASSERT_EQ(MoveAndRefill(h, A / 10), 0);
  ASSERT_EQ(Record(h)->ending, 1);
  ASSERT_EQ(MoveAndRefill(h, 32 * A / 10), 0);
  EXPECT_EQ(GetSoundStatus(h), 1);
  MoveAndRefill(h, 6 * A + 15 * A / 100);
  EXPECT_EQ(GetSoundStatus(h), 0);
  EXPECT_EQ(GetStreamSoundPositionMs(h), 4000);
}

// Played out, a stream played again with the from-start flag 0 starts from its beginning, as
// a plain sound's buffer does, rather than sound four seconds of silence reported as playing.
// Stopped while its tail still plays, it goes on with the tail.
TEST_F(StreamSoundTest, PlayedOutItPlaysAgainFromTheStart) {
  const auto source = Pattern(5 * A);
  const int32_t h = LoadStream(Wave8(source), 2);
  ASSERT_NE(h, -1);
  SoundRecord* s = Record(h);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    EXPECT_EQ(GetSoundStatus(h), 1);
    EXPECT_EQ(RingRead(h), 0);
    EXPECT_EQ(GetStreamSoundPositionMs(h), 0);
    EXPECT_TRUE(RingHolds(h, 0, source, 0, 4 * A));
    ASSERT_EQ(MoveAndRefill(h, 2 * A), 0);
    EXPECT_EQ(GetStreamSoundPositionMs(h), 2000);
    ASSERT_EQ(MoveAndRefill(h, 4 * A), 0);
    EXPECT_TRUE(RingHolds(h, 4 * A, source, 4 * A, A));
    ASSERT_EQ(s->ending, 1);
    if (round == 0) {
      ASSERT_EQ(StopSoundHandle(h), 0);
      ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
      EXPECT_EQ(RingRead(h), 4 * A);
      EXPECT_EQ(GetStreamSoundPositionMs(h), 4000);
    }
    MoveAndRefill(h, 5 * A + 8);
    ASSERT_EQ(GetSoundStatus(h), 0);
    EXPECT_EQ(GetStreamSoundPositionMs(h), 5000);
  }
}

// A sound whose cursor reached its end, or passed it, before a refill saw it, has its ring
// taken over by another: played again with the from-start flag 0 it goes on with its end and
// stops, as it does after a stop, instead of sounding its samples once more.
TEST_F(StreamSoundTest, ItsRingTakenOverAtItsEndItResumesWithTheEnd) {
  const auto source = Pattern(2 * A);
  const auto other = Wave8(std::vector<uint8_t>(10 * A, 0x40));
  for (const int32_t cursor : {2 * A, 2 * A + A / 2}) {
    SCOPED_TRACE(cursor);
    const int32_t h = LoadStream(Wave8(source), 2);
    ASSERT_NE(h, -1);
    const int32_t o = AddSoundData(-1);
    ASSERT_EQ(AddStreamSoundImage(other.data(), static_cast<int32_t>(other.size()), 0, o, 2, h), 0);
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    ASSERT_EQ(Record(h)->ending, 1);
    SetCursor(h, cursor);
    ASSERT_EQ(PlaySoundHandle(o, 1, 0), 0);
    ASSERT_EQ(StopSoundHandle(o), 0);
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    EXPECT_EQ(GetSoundPositionMs(h), 2000);
    for (int32_t i = 0; i < A / 8; ++i) ASSERT_EQ(RingData(h)[(RingRead(h) + i) % RingBytes], 0x7F) << i;
    MoveAndRefill(h, RingRead(h) + 8);
    EXPECT_EQ(GetSoundStatus(h), 0);
    EXPECT_EQ(DeleteSoundHandle(o, 0), 0);
    EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
  }
}

// Stopped, then played with the from-start flag 0, a stream goes on where it stopped: the ring
// and the writer as they were, the played time counted on.
TEST_F(StreamSoundTest, ResumesWhereItStopped) {
  const auto source = Pattern(15 * A);
  const int32_t h = LoadStream(Wave8(source), 2);
  ASSERT_NE(h, -1);
  SoundRecord* s = Record(h);
  ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
  SetCursor(h, 2 * A);
  ASSERT_EQ(RefillStreamSound(h), 0);
  SetCursor(h, 3 * A);
  ASSERT_EQ(StopSoundHandle(h), 0);
  EXPECT_EQ(GetSoundStatus(h), 0);
  EXPECT_EQ(GetStreamSoundPositionMs(h), 3000);
  const int32_t writer = s->writeCursor;
  ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
  EXPECT_EQ(GetSoundStatus(h), 1);
  EXPECT_EQ(s->writeCursor, writer);
  EXPECT_EQ(RingRead(h), 3 * A);
  SetCursor(h, 4 * A);
  ASSERT_EQ(RefillStreamSound(h), 0);
  EXPECT_EQ(s->writeCursor, A);  // seven seconds in, past the ring's end
  EXPECT_TRUE(RingHolds(h, 5 * A, source, 5 * A, A));
  EXPECT_TRUE(RingHolds(h, 0, source, 6 * A, A));
  EXPECT_EQ(GetStreamSoundPositionMs(h), 4000);
}

TEST_F(StreamSoundTest, RepeatsASourceThenPlaysTheNextAndRefusesMore) {
  const auto first = Wave8(std::vector<uint8_t>(A / 2, 0x30));
  const auto second = Wave8(std::vector<uint8_t>(A, 0x60));
  const int32_t h = AddSoundData(-1);
  ASSERT_EQ(AddStreamSoundImage(first.data(), static_cast<int32_t>(first.size()), 2, h, 2, -1), 0);
  ASSERT_EQ(AddStreamSoundImage(second.data(), static_cast<int32_t>(second.size()), 0, h, 0, -1), 0);
  // The first source counts each of its three plays.
  EXPECT_EQ(GetSoundTotalSamples(h), 3 * A / 2 + A);
  // Another format (16-bit) is refused; so is a fourth source.
  const auto other = ToneWave(Rate, 1, 0.5, 440);
  EXPECT_EQ(AddStreamSoundImage(other.data(), static_cast<int32_t>(other.size()), 0, h, 2, -1), -1);
  ASSERT_EQ(AddStreamSoundImage(first.data(), static_cast<int32_t>(first.size()), 0, h, 2, -1), 0);
  EXPECT_EQ(AddStreamSoundImage(first.data(), static_cast<int32_t>(first.size()), 0, h, 2, -1), -1);
  EXPECT_EQ(Record(h)->sourceCount, 3);
  ASSERT_EQ(PrimeStreamSound(h), 0);
  const uint8_t* ring = RingData(h);
  // Three times the first, once the second, once the third, then silence (8-bit: 0x7F).
  for (int32_t i = 0; i < 4 * A; ++i) {
    const uint8_t want = i < 3 * A / 2 ? 0x30 : i < 5 * A / 2 ? 0x60 : i < 3 * A ? 0x30 : 0x7F;
    ASSERT_EQ(ring[i], want) << i;
  }
  EXPECT_EQ(Record(h)->ending, 1);
  // A plain sound takes no sources.
  const auto plain = ToneWave(Rate, 1, 0.2, 440);
  const int32_t p = LoadSoundFromMemory(plain.data(), static_cast<int32_t>(plain.size()), 1, -1);
  ASSERT_NE(p, -1);
  EXPECT_EQ(AddStreamSoundImage(first.data(), static_cast<int32_t>(first.size()), 0, p, 2, -1), -1);
}

// A source added to a loaded sound whose priming already wrote its end (or a loop of the
// sources it had) plays after them: the ring is primed again with it, from where the sound
// had played to.
TEST_F(StreamSoundTest, ASourceAddedAfterThePrimingPlays) {
  const auto first = Pattern(A);
  std::vector<uint8_t> second(A / 2, 0x30);
  const auto second_wave = Wave8(second);
  for (const int32_t playType : {1, 3}) {
    SCOPED_TRACE(playType);
    const int32_t h = LoadStream(Wave8(first), 2);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, playType, 1), 0);
    ASSERT_EQ(MoveAndRefill(h, A / 4), 0);
    ASSERT_EQ(StopSoundHandle(h), 0);
    ASSERT_EQ(AddStreamSoundImage(second_wave.data(), static_cast<int32_t>(second_wave.size()), 0, h, 2, -1), 0);
    ASSERT_EQ(PlaySoundHandle(h, playType, 0), 0);
    EXPECT_EQ(GetStreamSoundPositionMs(h), 250);
    const int32_t at = RingRead(h);
    EXPECT_TRUE(RingHolds(h, at, first, A / 4, 3 * A / 4));
    EXPECT_TRUE(RingHolds(h, at + 3 * A / 4, second, 0, A / 2));
    EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
  }
}

// A sound whose end is written, played once and stopped before it got there, then played
// looped: it loops at its end instead of stopping there as the once-play would have.
TEST_F(StreamSoundTest, PlayedLoopedAfterAStoppedOncePlayItLoops) {
  const auto source = Pattern(A);
  const int32_t h = LoadStream(Wave8(source), 2);
  ASSERT_NE(h, -1);
  ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
  ASSERT_EQ(MoveAndRefill(h, A / 4), 0);
  ASSERT_EQ(StopSoundHandle(h), 0);
  ASSERT_EQ(PlaySoundHandle(h, 3, 0), 0);
  for (int64_t played = A / 2; played <= 3 * A; played += A / 4) {
    MoveAndRefill(h, static_cast<int32_t>(played % RingBytes));
    ASSERT_EQ(GetSoundStatus(h), 1) << played;
  }
  EXPECT_TRUE(RingHolds(h, RingRead(h) - RingRead(h) % A, source, 0, A));
}

// A looped sound shorter than the writer's four-second lead has several loops written ahead
// of the cursor at once: each is kept, and the position starts again at each as the cursor
// passes it. A sixteenth of a second loops more often than the queue holds.
TEST_F(StreamSoundTest, ShortLoopsReportThePositionWithinTheLoop) {
  for (const int32_t length : {2 * A, 7 * A / 2, A / 2, 9 * A / 2, A / 16}) {
    SCOPED_TRACE(length);
    const int32_t h = LoadStream(Wave8(Pattern(length)), 2);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    // Twelve seconds, the cursor moved a fifth of a second at a time and the ring refilled
    // after each move, as the pump does.
    for (int64_t played = A / 5; played <= 12 * A; played += A / 5) {
      SetCursor(h, static_cast<int32_t>(played % RingBytes));
      ASSERT_EQ(RefillStreamSound(h), 0) << played;
      ASSERT_EQ(GetStreamSoundPositionMs(h), (played % length) * 1000 / A) << played;
    }
    EXPECT_EQ(GetSoundStatus(h), 1);
    EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
  }
}

// The cursor stands exactly at the writer when the written loops end there: the loop written
// next begins where the cursor stands, and the position counts from it once the cursor moves
// on, also a ring's turn later (the ring holds no whole number of these loops).
TEST_F(StreamSoundTest, ALoopBeginningAtTheCursorCountsOnceItMovesOn) {
  constexpr int32_t Loop = 256;  // 4 s hold a whole number of loops, 6 s do not
  const int32_t h = LoadStream(Wave8(Pattern(Loop)), 2);
  ASSERT_NE(h, -1);
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
  ASSERT_EQ(Record(h)->writeCursor, 4 * A);
  for (int64_t played = 4 * A; played <= 13 * A; played += A / 2) {
    ASSERT_EQ(MoveAndRefill(h, static_cast<int32_t>(played % RingBytes)), 0) << played;
    ASSERT_EQ(GetStreamSoundPositionMs(h), played % Loop * 1000 / A) << played;
  }
}

// A source played three times counts each play: the position runs on through the repeats to
// the end of the sound, where it stops.
TEST_F(StreamSoundTest, RepeatedSourcesCountInThePositionAndTheTotal) {
  const auto first = Wave8(Pattern(A / 2));
  const auto second = Wave8(Pattern(A));
  const int32_t h = AddSoundData(-1);
  ASSERT_EQ(AddStreamSoundImage(first.data(), static_cast<int32_t>(first.size()), 2, h, 2, -1), 0);
  ASSERT_EQ(AddStreamSoundImage(second.data(), static_cast<int32_t>(second.size()), 0, h, 2, -1), 0);
  EXPECT_EQ(GetSoundTotalTimeMs(h), 2500);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  for (int64_t played = A / 4; played <= 2 * A + A / 4; played += A / 4) {
    SetCursor(h, static_cast<int32_t>(played));
    RefillStreamSound(h);
    ASSERT_EQ(GetStreamSoundPositionMs(h), played * 1000 / A) << played;
  }
  SetCursor(h, 5 * A / 2 + 8);
  RefillStreamSound(h);
  EXPECT_EQ(GetSoundStatus(h), 0);
  EXPECT_EQ(GetStreamSoundPositionMs(h), 2500);
}

TEST_F(StreamSoundTest, LoopsForeverAndRefusesSourcesWhilePlaying) {
  const auto source = Pattern(A);
  const int32_t h = LoadStream(Wave8(source), 2);
  ASSERT_NE(h, -1);
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
  for (int32_t k = 0; k < 4; ++k) EXPECT_TRUE(RingHolds(h, k * A, source, 0, A)) << k;
  const auto more = Wave8(source);
  EXPECT_EQ(AddStreamSoundImage(more.data(), static_cast<int32_t>(more.size()), 0, h, 2, -1), -1);
  // The played position wraps back to the loop start as the cursor crosses each loop.
  for (int32_t step = 1; step <= 9; ++step) {
    SetCursor(h, Record(h)->writeCursor - 2 * A);
    ASSERT_EQ(RefillStreamSound(h), 0);
  }
  EXPECT_EQ(Record(h)->ending, 0);
  EXPECT_LE(GetStreamSoundPositionMs(h), 1000);
  EXPECT_EQ(GetSoundStatus(h), 1);
}

TEST_F(StreamSoundTest, SharedRingPlaysForOneSoundAtATime) {
  const auto a_wave = Wave8(std::vector<uint8_t>(5 * A, 0x20));
  const auto b_wave = Wave8(std::vector<uint8_t>(5 * A, 0x40));
  const int32_t a = LoadStream(a_wave, 2);
  ASSERT_NE(a, -1);
  const int32_t b = AddSoundData(-1);
  ASSERT_EQ(AddStreamSoundImage(b_wave.data(), static_cast<int32_t>(b_wave.size()), 0, b, 2, a), 0);
  EXPECT_EQ(Record(b)->sharedSource, a);
  EXPECT_EQ(Record(a)->useCount, 1);
  ASSERT_EQ(PlaySoundHandle(a, 1, 0), 0);
  EXPECT_EQ(GetSoundStatus(a), 1);
  EXPECT_EQ(GetSoundStatus(b), 0);
  // The take-over stops the first; both must write their own four seconds before playing.
  ASSERT_EQ(PlaySoundHandle(b, 1, 0), 0);
  EXPECT_EQ(GetSoundStatus(a), 0);
  EXPECT_EQ(GetSoundStatus(b), 1);
  EXPECT_EQ(Record(a)->primed, 0);
  EXPECT_EQ(RingData(a)[0], 0x40);
  ASSERT_EQ(PlaySoundHandle(a, 1, 0), 0);
  EXPECT_EQ(GetSoundStatus(b), 0);
  EXPECT_EQ(RingData(a)[0], 0x20);
  // The owner stays while the other still plays on its ring, and goes with it.
  EXPECT_EQ(DeleteSoundHandle(a, 0), 0);
  EXPECT_NE(Record(a), nullptr);
  EXPECT_EQ(DeleteSoundHandle(b, 0), 0);
  EXPECT_EQ(Record(a), nullptr);
  EXPECT_EQ(Record(b), nullptr);
}

// A ring's owner deleted while another sound plays on it stays until that one goes, but its
// handle is gone at once: it neither plays (taking the ring over), stops, deletes nor
// lends its ring again.
TEST_F(StreamSoundTest, ARingOwnerDeletedWhileSharedIsGoneForTheProgram) {
  const auto wave = Wave8(std::vector<uint8_t>(5 * A, 0x20));
  const int32_t a = LoadStream(wave, 2);
  ASSERT_NE(a, -1);
  const int32_t b = AddSoundData(-1);
  ASSERT_EQ(AddStreamSoundImage(wave.data(), static_cast<int32_t>(wave.size()), 0, b, 2, a), 0);
  ASSERT_EQ(PlaySoundHandle(b, 1, 0), 0);
  ASSERT_EQ(DeleteSoundHandle(a, 0), 0);
  EXPECT_EQ(PlaySoundHandle(a, 1, 1), -1);
  EXPECT_EQ(GetSoundStatus(b), 1);
  EXPECT_EQ(StopSoundHandle(a), -1);
  EXPECT_EQ(GetSoundStatus(a), -1);
  EXPECT_EQ(GetSoundPositionMs(a), -1);
  EXPECT_EQ(GetSoundTotalSamples(a), -1);
  EXPECT_EQ(AddStreamSoundImage(wave.data(), static_cast<int32_t>(wave.size()), 0, a, 2, -1), -1);
  EXPECT_EQ(DeleteSoundHandle(a, 0), -1);
  const int32_t c = AddSoundData(-1);
  ASSERT_EQ(AddStreamSoundImage(wave.data(), static_cast<int32_t>(wave.size()), 0, c, 2, a), 0);
  EXPECT_EQ(Record(c)->sharedSource, -1);
  EXPECT_EQ(GetSoundStatus(b), 1);
  EXPECT_EQ(DeleteSoundHandle(b, 0), 0);
  EXPECT_EQ(Record(a), nullptr);
  EXPECT_EQ(DeleteSoundHandle(c, 0), 0);
  EXPECT_EQ(Sounds.count, 0);
}

// Sounds taking turns on one ring, stopped before the other plays (in one frame or with
// frames between): each resumes with its own samples from where it had played to.
TEST_F(StreamSoundTest, SharedRingTurnsResumeEachSoundWhereItWas) {
  const auto a_source = Pattern(15 * A);
  const auto b_wave = Wave8(std::vector<uint8_t>(10 * A, 0x40));
  for (const bool frames_between : {false, true}) {
    const int32_t a = LoadStream(Wave8(a_source), 2);
    ASSERT_NE(a, -1);
    const int32_t b = AddSoundData(-1);
    ASSERT_EQ(AddStreamSoundImage(b_wave.data(), static_cast<int32_t>(b_wave.size()), 0, b, 2, a), 0);
    ASSERT_EQ(PlaySoundHandle(a, 1, 0), 0);
    ASSERT_EQ(MoveAndRefill(a, A), 0);
    ASSERT_EQ(StopSoundHandle(a), 0);
    EXPECT_EQ(GetSoundPositionMs(a), 1000);
    if (frames_between) {
      ASSERT_EQ(ProcessStreamSounds(), 0);
    }
    ASSERT_EQ(PlaySoundHandle(b, 1, 0), 0);
    EXPECT_EQ(RingData(a)[0], 0x40);
    ASSERT_EQ(MoveAndRefill(b, 2 * A), 0);
    ASSERT_EQ(StopSoundHandle(b), 0);
    if (frames_between) {
      ASSERT_EQ(ProcessStreamSounds(), 0);
    }
    // B's cursor movement is not A's playing.
    EXPECT_EQ(GetSoundPositionMs(a), 1000) << frames_between;
    ASSERT_EQ(PlaySoundHandle(a, 1, 0), 0);
    EXPECT_EQ(GetSoundStatus(a), 1);
    EXPECT_EQ(GetSoundPositionMs(a), 1000) << frames_between;
    // What sounds next is A's own audio from one second on, four seconds of it.
    EXPECT_TRUE(RingHolds(a, RingRead(a), a_source, A, 4 * A)) << frames_between;
    ASSERT_EQ(StopSoundHandle(a), 0);
    EXPECT_EQ(DeleteSoundHandle(b, 0), 0);
    EXPECT_EQ(DeleteSoundHandle(a, 0), 0);
  }
}

// A source of fewer than 16 bytes, looped: every turn starts again from its first byte.
TEST_F(StreamSoundTest, ATinyLoopedSourceReplaysFromItsStart) {
  const std::vector<uint8_t> source{1, 2, 3, 4, 5, 6, 7, 8};
  const int32_t h = LoadStream(Wave8(source), 2);
  ASSERT_NE(h, -1);
  ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
  for (int32_t turn = 0; turn < 4; ++turn) EXPECT_TRUE(RingHolds(h, turn * 8, source, 0, 8)) << turn;
}

// Played again from the start before a refill, a sound whose priming took only the first few
// bytes of its second source gives that source from its first byte, not from where it stood.
TEST_F(StreamSoundTest, ARestartPlaysALaterSourceFromItsFirstByte) {
  const auto first = Wave8(Pattern(4 * A - 8));
  std::vector<uint8_t> second(A);
  for (int32_t i = 0; i < A; ++i) second[i] = static_cast<uint8_t>(200 - i % 97);
  const auto second_wave = Wave8(second);
  const int32_t h = AddSoundData(-1);
  ASSERT_EQ(AddStreamSoundImage(first.data(), static_cast<int32_t>(first.size()), 0, h, 2, -1), 0);
  ASSERT_EQ(AddStreamSoundImage(second_wave.data(), static_cast<int32_t>(second_wave.size()), 0, h, 2, -1), 0);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  EXPECT_TRUE(RingHolds(h, 4 * A - 8, second, 0, 8));
  SetCursor(h, A / 2);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  EXPECT_EQ(RingRead(h), 0);
  EXPECT_TRUE(RingHolds(h, 4 * A - 8, second, 0, 8));
  ASSERT_EQ(MoveAndRefill(h, 2 * A), 0);
  EXPECT_TRUE(RingHolds(h, 4 * A - 8, second, 0, A));
}


TEST_F(StreamSoundTest, BadArgumentsFail) {
  const int32_t h = AddSoundData(-1);
  const std::vector<uint8_t> junk(100, 0x55);
  EXPECT_EQ(AddStreamSoundImage(junk.data(), 100, 0, h, 2, -1), -1);
  EXPECT_EQ(AddStreamSoundImage(junk.data(), 100, 0, h, 1, -1), -1);
  EXPECT_EQ(AddStreamSoundImage(nullptr, 100, 0, h, 2, -1), -1);
  EXPECT_EQ(AddStreamSoundFile("missing.wav", 0, h, 3, -1), -1);
  EXPECT_EQ(GetStreamSoundStatus(h), -1);
  EXPECT_EQ(RefillStreamSound(0x7777), -1);
  EXPECT_EQ(PlayStreamSound(h, 1, 0), -1);
  EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
}

std::string FailureLog;
void CaptureFailureLog(const char* text) { FailureLog += text; }

// A file that cannot be opened or set up is named on a line of its own, ended once.
TEST_F(StreamSoundTest, FailedFilesAreLoggedOnOneLineEach) {
  const char* junk_path = "stream_junk.wav";
  FILE* f = std::fopen(junk_path, "wb");
  ASSERT_NE(f, nullptr);
  const std::vector<uint8_t> junk(100, 0x55);
  std::fwrite(junk.data(), 1, junk.size(), f);
  std::fclose(f);
  const int32_t h = AddSoundData(-1);
  FailureLog.clear();
  LogTextSink = CaptureFailureLog;
  EXPECT_EQ(AddStreamSoundFile("missing.wav", 0, h, 3, -1), -1);
  const std::string missing = FailureLog;
  FailureLog.clear();
  EXPECT_EQ(AddStreamSoundFile(junk_path, 0, h, 3, -1), -1);
  LogTextSink = nullptr;
  EXPECT_EQ(missing, "右記のＷＡＶファイルのロードに失敗しました：missing.wav \n");
  EXPECT_EQ(FailureLog, "音声データのオープンに失敗しました\n右記のＷＡＶファイルのセットアップに失敗しました：stream_junk.wav \n");
  // A source of another format than the first.
  const auto eight = Wave8(Pattern(A));
  ASSERT_EQ(AddStreamSoundImage(eight.data(), static_cast<int32_t>(eight.size()), 0, h, 2, -1), 0);
  const auto sixteen = ToneWave(Rate, 1, 0.5, 440);
  FailureLog.clear();
  LogTextSink = CaptureFailureLog;
  EXPECT_EQ(AddStreamSoundImage(sixteen.data(), static_cast<int32_t>(sixteen.size()), 0, h, 2, -1), -1);
  LogTextSink = nullptr;
  EXPECT_EQ(FailureLog,
            "フォーマットの違う音声データは同時に使うことは出来ません\nＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
  EXPECT_EQ(DeleteSoundHandle(h, 0), 0);
  std::remove(junk_path);
}

// The whole engine with its window: the pump holds the game while the window is inactive.
class InactiveStreamTest : public StreamSoundTest {
 protected:
  void SetUp() override {
    ApiChangeWindowMode(1);
    ApiRequestScreenMode(320, 200, 32, 60);
    ApiSetWindowCaption("QueltInactiveStreamTest");
    ASSERT_EQ(ApiStartEngine(), 0);
    SoftwareSoundBuffers = 1;
  }
  void TearDown() override {
    SoftwareSoundBuffers = 0;
    ApiStopEngine();
  }
};

TEST_F(InactiveStreamTest, TheStreamIsRefilledWhileThePumpWaitsForActivation) {
  const auto source = Pattern(15 * A);
  const int32_t h = LoadStream(Wave8(source), 0);
  ASSERT_NE(h, -1);
  SoundRecord* s = Record(h);
  ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
  ASSERT_EQ(s->writeCursor, 4 * A);
  ASSERT_EQ(RunWhileInactiveFlag, 0);
  SetCursor(h, 2 * A);  // one second due, and only the wait's own work can write it
  WindowActiveFlag = 0;

  // Seen from beside the waiting pump: how far the source has been written after the
  // first cursor move, then after a second one made while the pump still waits; then the
  // window is activated.
  int64_t first = 0;
  int64_t second = 0;
  const auto* written = static_cast<volatile int64_t*>(&s->sourcePosition);
  std::thread beside([&] {
    Sleep(300);
    first = *written;
    SetCursor(h, 3 * A);
    Sleep(300);
    second = *written;
    PostMessageA(static_cast<HWND>(MainWindowHandle), WM_ACTIVATEAPP, 1, 0);
  });
  const DWORD start = GetTickCount();
  const int pumped = ApiPumpMessages();
  const DWORD waited = GetTickCount() - start;
  beside.join();
  EXPECT_EQ(pumped, 0);
  EXPECT_GE(waited, 550u);  // the pump returned only once the window was active again
  EXPECT_EQ(WindowActiveFlag, 1);
  EXPECT_GT(first, 4 * A);  // past what the ring held when the window went inactive
  EXPECT_GT(second, first);
  EXPECT_TRUE(RingHolds(h, 4 * A, source, 4 * A, static_cast<int32_t>(second) - 4 * A));
}

}  // namespace
}  // namespace quelt
