// The engine driven from more than one thread: its work handed from thread to thread, its
// start and stop on other threads than the window's, pumps and stops that meet, and files
// read asynchronously while they are closed or the engine ends. Every risky step runs on a
// thread of its own with a time limit, so a deadlock fails the test instead of holding it.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/core_state.h"
#include "core/engine_state.h"
#include "core/entry/api_entry.h"
#include "core/entry/api_lock.h"
#include "core/tracked_alloc.h"
#include "file/file_access.h"
#include "font/font_table.h"
#include "graphics/draw_front.h"
#include "graphics/graph_table.h"
#include "sound/sound.h"
#include "tests/graphics/engine_session.h"

namespace {

using namespace quelt;
using quelt_test::SessionOptions;
using quelt_test::StartEngineSession;
using quelt_test::StopEngineSession;

// Generous for a loaded host: each step takes well under a second alone.
constexpr DWORD kStepLimitMs = 60000;

DWORD WINAPI RunFunction(void* parameter) {
  (*static_cast<std::function<void()>*>(parameter))();
  return 0;
}

// Runs `work` on a new thread; true when it ended within the limit. A thread that did not
// is left running (the test has failed; the process ends with it).
bool RunOnThread(std::function<void()> work, DWORD limit = kStepLimitMs) {
  auto* copy = new std::function<void()>(std::move(work));
  const HANDLE thread = CreateThread(nullptr, 0, RunFunction, copy, 0, nullptr);
  if (thread == nullptr) return false;
  const bool ended = WaitForSingleObject(thread, limit) == WAIT_OBJECT_0;
  CloseHandle(thread);
  if (ended) delete copy;
  return ended;
}

void WriteBytes(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* out = std::fopen(path, "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// A 10 ms mono 16-bit PCM wave.
std::vector<uint8_t> ShortWave() {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                            16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                            'd', 'a', 't', 'a', 0, 0, 0, 0};
  const uint32_t data = 441 * 2;
  w.resize(w.size() + data, 0);
  const uint32_t riff = static_cast<uint32_t>(w.size() - 8);
  for (int i = 0; i < 4; ++i) {
    w[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    w[40 + i] = static_cast<uint8_t>(data >> (8 * i));
  }
  return w;
}

// A 4 x 4 24-bit BMP.
std::vector<uint8_t> SmallBmp() {
  std::vector<uint8_t> b(54 + 4 * 4 * 3, 0x40);
  auto put = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<uint32_t>(b.size()));
  put(6, 0);
  put(10, 54);
  put(14, 40);
  put(18, 4);
  put(22, 4);
  put(26, 1 | 24u << 16);
  for (size_t at = 30; at < 54; at += 4) put(at, 0);
  return b;
}

std::vector<uint8_t> CountingBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// One round of engine work of each kind: graphs, sounds, fonts, files.
void EngineWorkRound(int round) {
  const int32_t graph = ApiOpenGraphFile("threads.bmp", 1);
  EXPECT_GE(graph, 0) << round;
  EXPECT_EQ(ApiDrawGraphAtPoint(round % 8, 0, graph, 1), 0);
  EXPECT_EQ(ReleaseGraphHandle(graph), 0);
  const int32_t sound = ApiLoadSoundFile("threads.wav", 1, -1);
  EXPECT_GE(sound, 0) << round;
  EXPECT_EQ(DeleteSoundHandle(sound, 0), 0);
  const int32_t font = CreateFontToHandle(nullptr, 12, -1, 0, -1, -1, 0, -1, -1);
  EXPECT_GE(font, 0) << round;
  EXPECT_EQ(DrawTextWithFont(0, 0, "abc", 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(ReleaseFontHandle(font), 0);
  const FileHandle file = FileAccessOpen("threads.dat", 0, 0, 0);
  EXPECT_NE(file, 0);
  uint8_t bytes[64] = {};
  EXPECT_EQ(FileAccessRead(bytes, 1, sizeof bytes, file), static_cast<int32_t>(sizeof bytes));
  EXPECT_EQ(FileAccessClose(file), 0);
}

struct Pumpers {
  volatile LONG stop = 0;
  volatile LONG pumps = 0;
};

DWORD WINAPI PumpUntilStopped(void* parameter) {
  auto* pumpers = static_cast<Pumpers*>(parameter);
  while (pumpers->stop == 0) {
    ApiPumpMessages();
    InterlockedIncrement(&pumpers->pumps);
  }
  return 0;
}

class EngineThreadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WriteBytes("threads.bmp", SmallBmp());
    WriteBytes("threads.wav", ShortWave());
    WriteBytes("threads.dat", CountingBytes(300000));
  }
  void TearDown() override {
    if (EngineInitialised != 0) StopEngineSession();
  }
  static SessionOptions Options(const char* caption) {
    SessionOptions options{caption};
    options.hardware = 0;
    options.width = 64;
    options.height = 64;
    return options;
  }
};

TEST_F(EngineThreadsTest, WorkHandedToAnotherThreadAndBackLeavesEveryTableAsItWas) {
  ASSERT_EQ(StartEngineSession(Options("threads-handoff")), 0);
  const int32_t blocks = TrackedAllocator.blockCount;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(RunOnThread([round] { EngineWorkRound(round); })) << "worker round " << round << " hung";
    EXPECT_EQ(ApiPumpMessages(), 0);
    EngineWorkRound(round);
  }
  EXPECT_EQ(TrackedAllocator.blockCount, blocks);
}

TEST_F(EngineThreadsTest, AnEngineStartedAndStoppedOnAWorkerStartsAgainOnTheMainThread) {
  ASSERT_TRUE(RunOnThread([] {
    ASSERT_EQ(StartEngineSession(Options("threads-worker-run")), 0);
    EngineWorkRound(0);
    EXPECT_EQ(ApiPumpMessages(), 0);
    StopEngineSession();
    EXPECT_EQ(EngineInitialised, 0);
  }));
  ASSERT_EQ(StartEngineSession(Options("threads-main-run")), 0);
  EngineWorkRound(1);
  EXPECT_EQ(ApiPumpMessages(), 0);
  StopEngineSession();
  EXPECT_EQ(EngineInitialised, 0);
  EXPECT_EQ(ReadApiLockSnapshot().created, 0);
}

// COM belongs to a thread: the engine ends its own initialisation only on the thread that
// made it, never one the program made on the thread that stops the engine.
TEST_F(EngineThreadsTest, AStopOnAnotherThreadThanTheStartLeavesThatThreadsComAlone) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);  // the program's own, on this thread
  ASSERT_TRUE(RunOnThread([] { ASSERT_EQ(StartEngineSession(Options("threads-com")), 0); }));
  ASSERT_EQ(ComInitialised, 1);
  StopEngineSession();
  EXPECT_EQ(EngineInitialised, 0);
  EXPECT_EQ(ComInitialised, 0);
  // Still initialised here: another initialisation only counts up.
  const HRESULT again = CoInitialize(nullptr);
  EXPECT_EQ(again, S_FALSE);
  if (SUCCEEDED(again)) CoUninitialize();
  CoUninitialize();
}

TEST_F(EngineThreadsTest, PumpsOfOtherThreadsDuringTheStopWaitAndFindTheEngineEnded) {
  ASSERT_EQ(StartEngineSession(Options("threads-pump-stop")), 0);
  Pumpers pumpers;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(CreateThread(nullptr, 0, PumpUntilStopped, &pumpers, 0, nullptr));
  while (pumpers.pumps < 20) Sleep(1);
  StopEngineSession();
  EXPECT_EQ(EngineInitialised, 0);
  InterlockedExchange(&pumpers.stop, 1);
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, kStepLimitMs), WAIT_OBJECT_0) << "a pump never returned";
    CloseHandle(thread);
  }
  const ApiLockSnapshot lock = ReadApiLockSnapshot();
  EXPECT_EQ(lock.owned, 0);
  EXPECT_EQ(lock.waiters, 0);
  // The engine starts again with the lock in order.
  ASSERT_EQ(StartEngineSession(Options("threads-pump-stop-2")), 0);
  EXPECT_EQ(ApiPumpMessages(), 0);
  StopEngineSession();
}

TEST_F(EngineThreadsTest, AsynchronousReadsInFlightWhenTheFileClosesOrTheEngineEnds) {
  ASSERT_EQ(StartEngineSession(Options("threads-async")), 0);
  const std::vector<uint8_t> expected = CountingBytes(300000);
  std::vector<uint8_t> bytes(expected.size());
  ASSERT_TRUE(RunOnThread([&] {
    for (int round = 0; round < 20; ++round) {
      const FileHandle file = FileAccessOpen("threads.dat", round % 2, 0, 1);
      ASSERT_NE(file, 0);
      std::fill(bytes.begin(), bytes.end(), 0);
      EXPECT_EQ(FileAccessRead(bytes.data(), 1, static_cast<int32_t>(bytes.size()), file),
                static_cast<int32_t>(bytes.size()));
      // Closed with the read in flight: the close waits for it.
      EXPECT_EQ(FileAccessClose(file), 0);
      EXPECT_EQ(bytes, expected) << round;
    }
  }));
  const FileHandle open = FileAccessOpen("threads.dat", 1, 0, 1);
  ASSERT_NE(open, 0);
  EXPECT_EQ(FileAccessRead(bytes.data(), 1, static_cast<int32_t>(bytes.size()), open),
            static_cast<int32_t>(bytes.size()));
  // Another thread cannot end the window's engine: refused, and the read goes on.
  int32_t refused = 0;
  ASSERT_TRUE(RunOnThread([&refused] { refused = ApiStopEngine(); }));
  EXPECT_EQ(refused, -1);
  EXPECT_EQ(EngineInitialised, 1);
  StopEngineSession();
  while (FileAccessIdle(open) == 0) Sleep(1);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(FileAccessClose(open), 0);
}

// A program whose engine thread ends without the stop: the window goes with its thread, and
// the engine can still be stopped from another and started again.
TEST_F(EngineThreadsTest, AnEngineWhoseWindowThreadEndedWithoutTheStopStopsFromAnother) {
  ASSERT_TRUE(RunOnThread([] {
    ASSERT_EQ(StartEngineSession(Options("threads-orphan")), 0);
    EXPECT_EQ(ApiPumpMessages(), 0);
  }));
  ASSERT_EQ(IsWindow(static_cast<HWND>(ApiQueryMainWindow())), FALSE);
  int32_t stopped = 1;
  ASSERT_TRUE(RunOnThread([&stopped] { stopped = ApiStopEngine(); })) << "the stop hung";
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(EngineInitialised, 0);
  EXPECT_EQ(ApiQueryMainWindow(), nullptr);
  EXPECT_EQ(ReadApiLockSnapshot().created, 0);
  EXPECT_EQ(ApiPumpMessages(), -1);
  ASSERT_EQ(StartEngineSession(Options("threads-after-orphan")), 0);
  EngineWorkRound(0);
  EXPECT_EQ(ApiPumpMessages(), 0);
  StopEngineSession();
  EXPECT_EQ(EngineInitialised, 0);
}

}  // namespace
