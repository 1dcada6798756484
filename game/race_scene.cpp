/*
 * Loads the game's images and sounds, sets up the player and rivals for a race, and draws the race
 * and title scenes from shared runner and profile state. The player runs toward smaller world y,
 * and the camera follows the player's y until the finish, then holds on the goal. Screen rows are
 * computed from world rows in 64-bit arithmetic and clamped into 32 bits. DrawRaceHud also pays
 * the win award, once per race, guarded by GoalBonusArmed, which StartRace sets.
 */
#include "game/race_scene.h"

#include <cstdint>

#include "core/numbers.h"
#include "game/crt_random.h"
#include "game/entry_layer.h"
#include "game/game_state.h"
#include "game/runner.h"

namespace quelt::game {

namespace {

// The camera keeps the y it follows on this screen row.
constexpr int32_t CameraScreenY = 300;
// The line image (start and goal) is drawn this far above the y of the line it marks.
constexpr int32_t LineImageRise = 40;

// Runners and lines far from the camera (2^31 rows apart at most) lie past the 32-bit range
// of screen rows: they are placed at its end, on their own side of the screen.
constexpr int32_t ScreenYFrom(int32_t world_y, int32_t camera_y) {
  return ClampToInt32(int64_t{world_y} - camera_y + CameraScreenY);
}
constexpr int32_t LineImageY(int32_t line_y, int32_t camera_y) {
  return ClampToInt32(int64_t{line_y} - camera_y + CameraScreenY - LineImageRise);
}
// The goal line's row at the goal, and its and the start line's offsets from the player's
// y during the race (a camera at y 0).
static_assert(LineImageY(GoalY, GoalY) == 260);
// These values fix GoalY at -40375 and StartY at 1820, so the goal lies 42195 rows past the start,
// toward falling y.
static_assert(LineImageY(GoalY, 0) == -40115);
static_assert(LineImageY(StartY, 0) == 2080);

int32_t LoadGraph(const char* path) { return Engine.ApiOpenGraphFile(path, 0); }
int32_t LoadSound(const char* path) { return Engine.ApiLoadSoundFile(path, 3, -1); }

// "mod" with a result in 0..n-1.
int32_t Wrap(int32_t value, int32_t n) {
  // C++ % keeps the sign of value. Wrap(-7, 5) gets m = -2 and returns 3.
  const int32_t m = value % n;
  return m < 0 ? m + n : m;
}

// The image turns about the pivot and is scaled by radius / 80, so the base radius of 80 draws at
// scale 1. The angle is given in degrees.
void DrawRunner(const RunnerRecord& r, int32_t graph, int32_t screen_y, bool turned) {
  Engine.ApiDrawGraphRotated(TruncateToInt32(r.pivotX), screen_y, r.radius / 80.0, Radians(r.angle), graph, 1,
                             turned ? 1 : 0);
}

// The sliding image is never mirrored; the standing image is mirrored when the runner faces back
// (direction -1).
int32_t PlayerImage(const RunnerRecord& r, bool& turned) {
  if (r.sliding) {
    turned = false;
    return GameAssetHandles.playerSliding;
  }
  turned = r.direction == -1;
  return GameAssetHandles.player;
}

}  // namespace

void LoadGameAssets() {
  GameAssetHandleSet& a = GameAssetHandles;
  a.rival = LoadGraph("dat/enemy.bmp");
  a.player = LoadGraph("dat/player.bmp");
  a.playerSliding = LoadGraph("dat/player_d.bmp");
  a.farLayer = LoadGraph("dat/back1.bmp");
  a.middleLayer = LoadGraph("dat/back2.bmp");
  a.nearLayer = LoadGraph("dat/back3.bmp");
  a.line = LoadGraph("dat/start.bmp");
  a.logo = LoadGraph("dat/logo.bmp");
  a.pause = LoadGraph("dat/pause.bmp");
  a.titleMusic = LoadSound("dat/top.mp3");
  a.raceMusic = LoadSound("dat/race.mp3");
  a.moveSound = LoadSound("dat/select1.mp3");
  a.decideSound = LoadSound("dat/select2.mp3");
}

// Title-screen pose: angle 90 puts the foot one radius left of the pivot. Pivot (380, 300) with
// radius 80 gives the foot at (300, 300) in PlaceFromPivot.
void ResetPlayer() {
  RunnerRecord& p = PlayerRunner;
  p.angle = 90;
  p.x = 300;
  p.y = 300;
  p.pivotX = 380;
  p.pivotY = 300;
  p.racePosition = 1;
  p.frictionDivisor = 1;
  p.direction = 1;
  p.angularSpeed = 2;
  p.radius = 80;
  p.lowerLimit = 270;
  p.upperLimit = 90;
  p.sliding = 0;
  p.finished = 0;
}

// Course 0 gives c = 60, radius 80 and limits 150 and 210. Each course up lowers c by 2 and adds
// 20 to the radius.
void StartRace(int32_t course) {
  Engine.ApiStopSoundHandle(GameAssetHandles.titleMusic);
  Engine.ApiPlaySoundHandle(GameAssetHandles.raceMusic, 3, 1);
  Course = course;
  const int32_t c = 60 - 2 * course;
  RivalSteeringBase = c;
  // The generator is reseeded at each start, so every race draws the same sequence.
  SeedGameRandom(0);
  const int32_t radius = 20 * course + 80;
  for (int32_t i = 0; i < RivalCount; ++i) {
    RunnerRecord& r = RivalTable[i];
    r = {};
    r.x = 10 * i;
    r.y = StartY;
    r.radius = radius;
    r.angle = 90;
    // The foot is at x = 10 i, with the pivot one radius to its right, as angle 90 requires.
    r.pivotX = 10 * i + radius;
    r.pivotY = StartY;
    r.angularSpeed = 2;
    r.direction = 1;
    r.upperLimit = c + 90;
    r.lowerLimit = 270 - c;
  }
  RunnerRecord& p = PlayerRunner;
  p.angle = 90;
  // The player's radius is not set here; it keeps the value UpdateDemoRunner last derived from
  // physique.
  p.pivotX = p.radius + 300;
  p.pivotY = StartY;
  p.racePosition = 1;
  p.direction = 1;
  // The race opens in a slide.
  p.sliding = 1;
  GoalBonusArmed = 1;
  p.angularSpeed = 2;
  p.x = 300;
  p.y = StartY;
  p.upperLimit = 90;
  p.lowerLimit = 270;
  p.finished = 0;
}

// After the finish, the camera holds on the goal line while the player keeps moving.
int32_t CameraY() { return PlayerRunner.finished ? GoalY : PlayerRunner.y; }

int32_t ScreenY(int32_t world_y) { return ScreenYFrom(world_y, CameraY()); }

// Layers scroll at a quarter, half and full camera speed. The near two are tiled with a second
// copy 600 rows above. For v = -1000, the far layer sits at Wrap(250, 1055) - 550 = -300.
void DrawRaceBackground() {
  const int32_t v = CameraY();
  const GameAssetHandleSet& a = GameAssetHandles;
  Engine.ApiDrawGraphAtPoint(0, Wrap(-(v / 4), 1055) - 550, a.farLayer, 0);
  const int32_t y2 = Wrap(-(v / 2), 600);
  Engine.ApiDrawGraphAtPoint(0, y2 - 600, a.middleLayer, 1);
  Engine.ApiDrawGraphAtPoint(0, y2, a.middleLayer, 1);
  const int32_t y3 = Wrap(-v, 600);
  Engine.ApiDrawGraphAtPoint(0, y3 - 600, a.nearLayer, 1);
  Engine.ApiDrawGraphAtPoint(0, y3, a.nearLayer, 1);
}

// The sum is taken in 64 bits and clamped, so a large award cannot wrap virtue negative.
int32_t AddVirtue(int32_t virtue, int64_t amount) {
  return ClampToInt32(static_cast<int64_t>(virtue) + amount);
}

void DrawRaceHud() {
  RunnerRecord& p = PlayerRunner;
  const uint32_t colour = HudTextColour;
  const bool goal = p.finished != 0;
  // The same line image marks both lines; only the goal line is drawn after the finish.
  Engine.ApiDrawGraphAtPoint(0, LineImageY(GoalY, CameraY()), GameAssetHandles.line, 1);
  if (!goal) Engine.ApiDrawGraphAtPoint(0, LineImageY(StartY, CameraY()), GameAssetHandles.line, 1);
  Engine.ApiDrawTextFormatted(0, 0, colour, "【%s】", CourseNames[Course]);
  Engine.ApiDrawTextFormatted(0, 20, colour, "走破距離：%05dpx", goal ? GoalDistance : StartY - p.y);
  // The caption ends in a percent sign of its own, drawn as it reads.
  Engine.ApiDrawTextFormatted(0, 40, colour, "走行速度：%05.2fpx/f%%", p.angularSpeed * GamePi / 180 * p.radius);
  if (!goal) {
    // Rank is 1 plus the number of rivals at smaller y, that is, further along. It stops updating
    // at the finish.
    int32_t position = 1;
    for (const RunnerRecord& r : RivalTable) {
      if (r.y < p.y) ++position;
    }
    p.racePosition = position;
  }
  Engine.ApiDrawTextFormatted(0, 60, colour, "Ｒａｎｋ：%02d位", p.racePosition);
  if (!goal) return;
  Engine.ApiDrawTextDefaultFont(0, 80, "ＧＯＡＬ！！！！", colour, 0);
  if (p.racePosition == 1) {
    // The win pays 4 to the power Course + 1: 4 on course 0, 64 on course 2.
    const int64_t award = int64_t{1} << (2 * (Course + 1));
    Engine.ApiDrawTextFormatted(0, 100, colour, "Ｙｏｕ　Ｇｏｔ　%d徳！！！！", static_cast<int32_t>(award));
    // The HUD is redrawn every frame after the goal, so this flag limits the award to one payment.
    if (GoalBonusArmed) {
      PlayerProfile.virtue = AddVirtue(PlayerProfile.virtue, award);
      PlayerProfile.previousLife = Course;
      GoalBonusArmed = 0;
    }
  }
  Engine.ApiDrawTextDefaultFont(0, 120, "Ｐｕｓｈ　ＳＰＡＣＥ　Ｋｅｙ", colour, 0);
}

void DrawRivals() {
  for (const RunnerRecord& r : RivalTable) {
    DrawRunner(r, GameAssetHandles.rival, ScreenY(TruncateToInt32(r.pivotY)), r.direction == -1);
  }
}

void DrawPlayer() {
  const RunnerRecord& p = PlayerRunner;
  const int32_t screen_y = ScreenY(TruncateToInt32(p.pivotY));
  if (p.finished) {
    DrawRunner(p, GameAssetHandles.player, screen_y, p.direction == -1);
    return;
  }
  bool turned = false;
  const int32_t graph = PlayerImage(p, turned);
  DrawRunner(p, graph, screen_y, turned);
}

// The pivotY is used as the screen row with no camera; ClampY bounds it to 0..FieldWidth.
void DrawDemoRunner() {
  const RunnerRecord& p = PlayerRunner;
  bool turned = false;
  const int32_t graph = PlayerImage(p, turned);
  DrawRunner(p, graph, TruncateToInt32(p.pivotY), turned);
}

// Each call advances the title animation one step and moves the demo runner, so menus that redraw
// it every frame keep the scene moving.
void DrawTitleScreen() {
  const GameAssetHandleSet& a = GameAssetHandles;
  const int32_t t = TitleCounter;
  Engine.ApiDrawGraphAtPoint(0, 0, a.farLayer, 0);
  Engine.ApiDrawGraphAtPoint(t / 2, 0, a.middleLayer, 1);
  Engine.ApiDrawGraphAtPoint(t / 2 - 600, 0, a.middleLayer, 1);
  Engine.ApiDrawGraphAtPoint(t % 600, 0, a.nearLayer, 1);
  Engine.ApiDrawGraphAtPoint(t % 600 - 600, 0, a.nearLayer, 1);
  // At 1200, both t / 2 and t % 600 return to 0 together, so the wrap causes no jump.
  TitleCounter = (t + 1) % 1200;
  UpdateDemoRunner();
  DrawDemoRunner();
  Engine.ApiDrawGraphAtPoint(100, 200, a.logo, 1);
  const uint32_t colour = MenuTextColour;
  const PlayerProfileRecord& pr = PlayerProfile;
  Engine.ApiDrawTextFormatted(450, 20, colour, "人徳：%d", pr.virtue);
  Engine.ApiDrawTextFormatted(450, 40, colour, "体格：%d", pr.physique);
  Engine.ApiDrawTextFormatted(450, 60, colour, "脱力：%d", pr.relaxation);
  Engine.ApiDrawTextFormatted(450, 80, colour, "総レベル：%d", pr.totalLevel);
  Engine.ApiDrawTextFormatted(450, 100, colour, "前世：%s", PreviousLifeName(pr.previousLife));
}

}  // namespace quelt::game
