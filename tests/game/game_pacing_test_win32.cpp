// The game's frame rate on the real engine: the title screen and a race keep to the 60 Hz
// of the game's screen mode on both back ends although nothing under Wine paces a present,
// without keeping a processor busy; with the vertical-blank wait off nothing waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.h"
#include "game/entry_layer.h"
#include "game/game_main.h"
#include "game/game_session.h"
#include "game/game_state.h"
#include "game/menus.h"
#include "game/race_scene.h"
#include "graphics/draw_screen.h"

namespace quelt::game {
namespace {

using testing::Session;

struct FrameRate {
  double perSecond = 0;        // the game's frames a second
  double presentsPerSecond = 0;  // presents counted by the engine over the whole run
  double medianInterval = 0;   // milliseconds between the key reads of successive frames
  double threadCpuShare = 0;   // CPU time of the game's thread over the run's wall time
};

// Every frame reads the keys once: the scripted key reader stamps the frames' times and
// makes the pump report quit once `seconds` have passed.
FrameRate RunFramesFor(double seconds, void (*run)()) {
  std::vector<int64_t> stamps;
  const int64_t start = ReadMicrosecondClock(0);
  const int64_t end = start + static_cast<int64_t>(seconds * 1e6);
  Session.keysAt = [&stamps, end](int) {
    const int64_t now = ReadMicrosecondClock(0);
    stamps.push_back(now);
    if (now >= end && Session.quitAtPump > Session.pumps + 1) Session.quitAtPump = Session.pumps + 1;
    return std::vector<int>{};
  };
  Session.quitAtPump = 1 << 30;
  const uint64_t presents = GetPresentCounter();
  const double cpu = testing::ThreadCpuSeconds();
  run();
  const double wall = static_cast<double>(ReadMicrosecondClock(0) - start) / 1e6;
  FrameRate rate;
  // The game's frames, one key read each; the engine's presents also count the window's
  // paint repairs, which are not frames.
  rate.perSecond = stamps.size() > 1 ? static_cast<double>(stamps.size() - 1) * 1e6 /
                                           static_cast<double>(stamps.back() - stamps.front())
                                     : 0;
  rate.presentsPerSecond = static_cast<double>(GetPresentCounter() - presents) / wall;
  rate.threadCpuShare = (testing::ThreadCpuSeconds() - cpu) / wall;
  std::vector<double> intervals;
  for (size_t i = 1; i < stamps.size(); ++i) intervals.push_back(static_cast<double>(stamps[i] - stamps[i - 1]) / 1e3);
  if (!intervals.empty()) {
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    rate.medianInterval = intervals[intervals.size() / 2];
  }
  Session.keysAt = nullptr;
  return rate;
}

void RunTitle() { RunTitleMenu(); }

void RunRace() {
  StartRace(0);
  bool running = true;
  while (Engine.ApiPumpMessages() == 0 && running) RunRaceFrame(running);
}

void Report(const char* what, const FrameRate& r) {
  std::printf("%s: %.1f frames a second (%.1f presents), median frame %.2f ms, game thread %.1f%% of a core\n",
              what, r.perSecond, r.presentsPerSecond, r.medianInterval, r.threadCpuShare * 100);
}

// What a plain loop reaches on this machine now: each frame busy for `workMs`, then asleep
// in whole milliseconds until its place on a 60 Hz grid. On a machine with every core busy
// the sleeps wake late and even this loop falls short of 60.
double PlainSixtyHertzRate(double workMs, double seconds) {
  const int64_t period = 16667, work = static_cast<int64_t>(workMs * 1e3);
  const int64_t start = ReadMicrosecondClock(0), end = start + static_cast<int64_t>(seconds * 1e6);
  int64_t next = start, frames = 0;
  for (int64_t now = start; now < end; now = ReadMicrosecondClock(0)) {
    for (const int64_t busyUntil = now + work; ReadMicrosecondClock(0) < busyUntil;) {
    }
    ++frames;
    next += period;
    now = ReadMicrosecondClock(0);
    if (now > next + period) next = now;  // far behind: a new grid, as the engine does
    while ((now = ReadMicrosecondClock(0)) + 500 < next) Sleep(static_cast<DWORD>((next - now + 999) / 1000));
  }
  return static_cast<double>(frames) / (static_cast<double>(ReadMicrosecondClock(0) - start) / 1e6);
}

// At 60 Hz a frame is 16.7 ms; unpaced, the game ran at 77-620 frames a second. A loaded
// host may not draw 60 frames a second at all (Direct3D under Wine draws on the processor),
// nor wake a sleeper on time: the paced rate is held against what the same frames reach
// unpaced and what a plain sleeping loop reaches, both measured in the same run.
void ExpectSixtyHertz(const FrameRate& paced, const FrameRate& unpaced) {
  constexpr double periodMs = 1000.0 / 60;
  const double plain = PlainSixtyHertzRate(unpaced.medianInterval, 2.0);
  std::printf("plain 60 Hz loop with the same work per frame: %.1f frames a second\n", plain);
  // Direct3D frames cost the game's thread almost nothing (Wine draws on a thread of its
  // own), so a frame follows a wait that woke a little early at once: each must still wait
  // for its own place.
  EXPECT_LE(paced.perSecond, 63.0);
  // A pacer that slept a whole period after each frame's work would reach 1 / (work +
  // period), the work being the unpaced frames' mean (a loaded host makes a few of them
  // very long); a right one what the frames reach unpaced, at most 60. The floor lies
  // halfway, lower still where a plain sleeping loop shows the host waking sleepers late.
  const double sleepAfterWork = 1000.0 / (1000.0 / unpaced.perSecond + periodMs);
  const double reachable = std::min(60.0, unpaced.perSecond);
  const double floor = std::min(sleepAfterWork + (reachable - sleepAfterWork) / 2, plain - 2.0);
  EXPECT_GE(paced.perSecond, floor) << "a whole period slept after the work would give " << sleepAfterWork;
  // Most frames wait for their place: never shorter than the period, and not longer by as
  // much as half the frame's own work.
  EXPECT_GE(paced.medianInterval, 15.5);
  EXPECT_LE(paced.medianInterval, periodMs + std::max(1.1, unpaced.medianInterval / 2));
}

FrameRate Unpaced(void (*run)()) {
  SetVSyncWait(0);
  const FrameRate rate = RunFramesFor(2.0, run);
  SetVSyncWait(1);
  return rate;
}

void CheckBackEnd(int32_t hardware) {
  const std::string name = hardware ? "direct3d" : "software";
  SCOPED_TRACE(name);
  ASSERT_EQ(testing::StartGameSession(hardware, hardware ? "Tarn Vale pacing d3d" : "Tarn Vale pacing soft"), 0);
  ASSERT_EQ(testing::SessionHardware(), hardware);
  ASSERT_EQ(GetVSyncWait(), 1);

  struct Scene {
    const char* name;
    void (*run)();
  };
  for (const Scene& s : {Scene{"title", RunTitle}, Scene{"race", RunRace}}) {
    const std::string scene = s.name;
    const auto run = s.run;
    SCOPED_TRACE(scene);
    // Without the wait the frames come as fast as they are drawn: what this machine can
    // draw now (on an idle one the software back end goes far past 60 a second).
    const FrameRate unpaced = Unpaced(run);
    Report((name + " " + scene + ", vertical-blank wait off").c_str(), unpaced);
    const FrameRate paced = RunFramesFor(10.0, run);
    Report((name + " " + scene).c_str(), paced);
    ExpectSixtyHertz(paced, unpaced);
    // Sleeping, not spinning: a spinning wait holds the core for the whole period, a
    // sleeping one costs the frame's own work (as measured unpaced just before, on this
    // machine under its present load) and the wake-ups.
    if (!hardware) {
      const double workShare = unpaced.threadCpuShare / unpaced.perSecond * paced.perSecond;
      EXPECT_LT(paced.threadCpuShare, std::min(0.7, 2 * workShare + 0.1)) << "the frames' own work: " << workShare;
    }
  }
  testing::StopGameSession();
}

TEST(GamePacing, TitleAndRaceRunAtSixtyFramesASecondOnBothBackEnds) {
  CheckBackEnd(1);
  CheckBackEnd(0);
}

}  // namespace
}  // namespace quelt::game
