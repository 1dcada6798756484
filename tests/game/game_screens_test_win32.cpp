// The title, races and the pause dialog drawn by the game on the real engine, read back on
// both back ends, kept as pictures in the test's folder and compared with each other.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/crt_random.h"
#include "game/entry_layer.h"
#include "game/game_keys.h"
#include "game/game_main.h"
#include "game/game_session.h"
#include "game/game_state.h"
#include "game/menus.h"
#include "game/race_scene.h"
#include "game/runner.h"
#include "tests/graphics/engine_session.h"

namespace quelt::game {
namespace {

using testing::Session;

struct Screens {
  std::vector<uint32_t> title, race, pause, raceFarOn;
};

// Every scene starts from a fixed generator state and frame count, so both back ends draw
// the same picture.
Screens DrawScreens(int32_t hardware) {
  Screens out;
  if (testing::StartGameSession(hardware, hardware ? "Tarn Vale screens d3d" : "Tarn Vale screens soft") != 0) {
    ADD_FAILURE() << "engine did not start";
    return out;
  }
  EXPECT_EQ(testing::SessionHardware(), hardware);

  // Title: one frame of the menu with the scroll a little way in.
  SeedGameRandom(0);
  TitleCounter = 240;
  Session.captureAtPresent = Session.presents;
  Session.quitAtPump = Session.pumps + 2;
  EXPECT_EQ(RunTitleMenu(), 0);
  out.title = Session.captured;

  // Race: 40 frames of course 3 without a key (the player slides from the start).
  Session.quitAtPump = 1 << 30;
  StartRace(3);
  bool running = true;
  for (int frame = 0; frame < 40; ++frame) {
    if (frame == 39) Session.captureAtPresent = Session.presents;
    Engine.ApiPumpMessages();
    RunRaceFrame(running);
  }
  out.race = Session.captured;

  // Pause: space in the next frame opens the dialog over the scene; its first frame is kept,
  // then the pump's quit closes it.
  const int space_read = Session.keyReads;
  Session.keysAt = [space_read](int n) { return n == space_read ? std::vector<int>{KeySpace} : std::vector<int>{}; };
  Session.captureAtPresent = Session.presents;
  Session.quitAtPump = Session.pumps + 2;
  RunRaceFrame(running);
  out.pause = Session.captured;

  // Far on in the last course: the rivals, near the start and turned after their first
  // strides, lie some 16,400 rows below the screen (past what a 32-bit 14.18 position
  // holds) and are drawn nowhere on it.
  Session.keysAt = nullptr;
  Session.quitAtPump = 1 << 30;
  StartRace(11);
  PlayerRunner.pivotY -= 16384;
  for (int frame = 0; frame < 40; ++frame) {
    if (frame == 39) Session.captureAtPresent = Session.presents;
    Engine.ApiPumpMessages();
    RunRaceFrame(running);
  }
  out.raceFarOn = Session.captured;
  testing::StopGameSession();
  return out;
}

struct Difference {
  double farPixels;  // share of pixels with a channel more than 64 apart
  double mean;       // mean absolute channel difference
};

Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  Difference d{1, 255};
  if (a.size() != b.size() || a.empty()) return d;
  size_t apart = 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int delta = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
      sum += delta;
      if (delta > worst) worst = delta;
    }
    if (worst > 64) ++apart;
  }
  d.farPixels = static_cast<double>(apart) / static_cast<double>(a.size());
  d.mean = sum / (3.0 * static_cast<double>(a.size()));
  return d;
}

// Pixels that are neither the erase colour nor one flat colour: the scene was drawn.
size_t DistinctColours(const std::vector<uint32_t>& p) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < p.size() && seen.size() < 64; i += 97) {
    bool known = false;
    for (uint32_t s : seen) known |= s == p[i];
    if (!known) seen.push_back(p[i]);
  }
  return seen.size();
}

TEST(GameScreens, TitleRaceAndPauseLookAlikeOnBothBackEnds) {
  // The engine's log goes to the test's own folder; the folder the game is played from is
  // left as it was built (a log of an older run there is cleared first).
  const std::string game_log = std::string(QUELT_GAME_DIR[0] == '/' ? "Z:" : "") + QUELT_GAME_DIR + "\\Log.txt";
  DeleteFileA(game_log.c_str());
  DeleteFileA("Log.txt");
  const Screens d3d = DrawScreens(1);
  const Screens soft = DrawScreens(0);
  EXPECT_EQ(GetFileAttributesA(game_log.c_str()), INVALID_FILE_ATTRIBUTES) << game_log;
  EXPECT_NE(GetFileAttributesA("Log.txt"), INVALID_FILE_ATTRIBUTES);
  const std::array<const char*, 4> names = {"title", "race", "pause", "race_far_on"};
  const std::array<const std::vector<uint32_t>*, 4> hard_shots = {&d3d.title, &d3d.race, &d3d.pause, &d3d.raceFarOn};
  const std::array<const std::vector<uint32_t>*, 4> soft_shots = {&soft.title, &soft.race, &soft.pause,
                                                                  &soft.raceFarOn};
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_EQ(hard_shots[i]->size(), 600u * 600u);
    ASSERT_EQ(soft_shots[i]->size(), 600u * 600u);
    EXPECT_TRUE(quelt::testing::WriteBmp(std::string(names[i]) + "_direct3d.bmp", *hard_shots[i], 600, 600));
    EXPECT_TRUE(quelt::testing::WriteBmp(std::string(names[i]) + "_software.bmp", *soft_shots[i], 600, 600));
    EXPECT_GE(DistinctColours(*hard_shots[i]), 32u);
    const Difference d = Compare(*hard_shots[i], *soft_shots[i]);
    std::printf("%s: %.2f%% of pixels far apart, mean difference %.2f\n", names[i], d.farPixels * 100, d.mean);
    EXPECT_LT(d.farPixels, 0.04);
    EXPECT_LT(d.mean, 6.0);
  }
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A BMP file and information header: 54 bytes, then `tail`.
std::string BmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t offset, uint32_t colours,
                      const std::string& tail) {
  std::string h(54, '\0');
  h[0] = 'B';
  h[1] = 'M';
  PutLe32(h, 2, static_cast<uint32_t>(54 + tail.size()));
  PutLe32(h, 10, offset);
  PutLe32(h, 14, 40);
  PutLe32(h, 18, static_cast<uint32_t>(width));
  PutLe32(h, 22, static_cast<uint32_t>(height));
  h[26] = 1;
  h[28] = static_cast<char>(bits);
  PutLe32(h, 46, colours);
  return h + tail;
}

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// Every data file of the game damaged, or missing: the game runs its title, a race and the
// pause dialog on both back ends without the pictures and sounds it could not load.
TEST(GameScreens, DamagedOrMissingDataFilesAreRefusedWithoutEndingTheGame) {
  std::string source = QUELT_GAME_DIR;
  if (!source.empty() && source[0] == '/') source = "Z:" + source;
  source += "\\dat\\";
  char here[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof here, here);
  const std::string folder = std::string(here) + "\\damaged_data";
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "\\dat").c_str(), nullptr);
  const std::string dat = folder + "\\dat\\";
  const std::string picture = ReadWhole(source + "enemy.bmp");
  const std::string music = ReadWhole(source + "top.mp3");
  ASSERT_GT(picture.size(), 1000u);
  ASSERT_GT(music.size(), 2000u);
  WriteWhole(dat + "enemy.bmp", picture.substr(0, 30));
  WriteWhole(dat + "player.bmp", "");
  DeleteFileA((dat + "player_d.bmp").c_str());
  WriteWhole(dat + "back1.bmp", BmpHeader(30000, 30000, 24, 54, 0, Noise(100, 1)));
  WriteWhole(dat + "back2.bmp", BmpHeader(600, INT32_MIN, 24, 54, 0, Noise(600, 2)));
  WriteWhole(dat + "back3.bmp", BmpHeader(600, 600, 32, 0x7FFFFFF0u, 0, Noise(600, 3)));
  WriteWhole(dat + "start.bmp", "BM" + Noise(4096, 4));
  WriteWhole(dat + "logo.bmp", music);
  WriteWhole(dat + "pause.bmp", BmpHeader(200, 200, 8, 54, 0xFFFFFFFFu, Noise(300, 5)));
  // The first frames of the title music: a short piece that still plays.
  WriteWhole(dat + "top.mp3", music.substr(0, 1000));
  WriteWhole(dat + "race.mp3", Noise(20000, 6));
  WriteWhole(dat + "select1.mp3", "");
  WriteWhole(dat + "select2.mp3", picture);

  for (int32_t hardware : {1, 0}) {
    SCOPED_TRACE(hardware);
    ASSERT_EQ(testing::StartGameSessionIn(hardware, "Tarn Vale damaged data", folder), 0);
    for (int32_t handle : {GameAssetHandles.rival, GameAssetHandles.player, GameAssetHandles.playerSliding,
                           GameAssetHandles.farLayer, GameAssetHandles.middleLayer, GameAssetHandles.nearLayer,
                           GameAssetHandles.line, GameAssetHandles.logo, GameAssetHandles.pause,
                           GameAssetHandles.raceMusic, GameAssetHandles.moveSound, GameAssetHandles.decideSound})
      EXPECT_EQ(handle, -1);
    // Title with a cursor move, then the first course: a race with strides, and its pause.
    Session.keysAt = [](int n) {
      switch (n) {
        case 1: return std::vector<int>{KeyDown};
        case 3: return std::vector<int>{KeyUp};
        case 5: return std::vector<int>{KeySpace};
        default: return std::vector<int>{};
      }
    };
    Session.quitAtPump = Session.pumps + 10;
    RunTitleMenu();
    Session.quitAtPump = 1 << 30;
    StartRace(0);
    const int first = Session.keyReads;
    Session.keysAt = [first](int n) {
      if (n == first + 30) return std::vector<int>{KeySpace};
      return n % 2 == 0 ? std::vector<int>{KeyRight} : std::vector<int>{KeyLeft};
    };
    bool running = true;
    for (int frame = 0; frame < 29; ++frame) {
      Engine.ApiPumpMessages();
      RunRaceFrame(running);
    }
    Session.quitAtPump = Session.pumps + 5;
    RunRaceFrame(running);
    EXPECT_LT(PlayerRunner.y, StartY);
    testing::StopGameSession();
    const std::string log = quelt_test::ReadEngineLog();
    for (const char* name : {"enemy.bmp", "player.bmp", "player_d.bmp", "back1.bmp", "back2.bmp", "back3.bmp",
                             "start.bmp", "logo.bmp", "pause.bmp"})
      EXPECT_NE(log.find(std::string("dat/") + name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace quelt::game
