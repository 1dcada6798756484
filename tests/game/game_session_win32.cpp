/*
 * Gives the game the real engine's entry table, except for the pump, presentation and key read,
 * which follow the shared `Session` script and count each call. Starting a session clears
 * `Session` and the game's globals and installs that table. It then starts the engine in the
 * current folder, which takes its log, and moves into the game folder so the game's relative
 * `dat/` paths resolve there. Finally it loads the assets. `StopGameSession` stops the engine and
 * returns to the folder recorded at start.
 */
#include "game/game_session.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/entry/api_entry.h"
#include "game/entry_layer.h"
#include "game/game_keys.h"
#include "game/game_state.h"
#include "game/menus.h"
#include "game/race_scene.h"
#include "graphics/graphics_start.h"
#include "graphics/screen_mode.h"
#include "tests/graphics/engine_session.h"

namespace quelt::game::testing {

GameSessionScript Session;

namespace {

int ScriptedPump() {
  // The count rises before the check, so `quitAtPump = pumps + 2` reports quit on the second call
  // from now; the real pump is then skipped and -1 returned.
  if (++Session.pumps >= Session.quitAtPump) return -1;
  return quelt::ApiPumpMessages();
}

// The screen is read before it is shown: the Direct3D back buffer is undefined afterwards.
int WatchedPresent() {
  // The post-increment compares the count from before this call, so `captureAtPresent = presents`
  // captures the very next present; a failed read-back leaves `captured` empty.
  if (Session.presents++ == Session.captureAtPresent) {
    Session.captured.assign(600 * 600, 0);
    if (ReadBackDrawScreen(Session.captured.data(), 600, 600) != 0) Session.captured.clear();
  }
  return quelt::ApiPresentScreen();
}

int ScriptedKeys(uint8_t* keys) {
  std::memset(keys, 0, 256);
  if (Session.keysAt) {
    // Each scripted key gets 0x80 in its slot of the 256-byte table; `keyReads` still rises when
    // `keysAt` is empty.
    for (int k : Session.keysAt(Session.keyReads)) keys[k] = 0x80;
  }
  ++Session.keyReads;
  return 0;
}

// The initialiser is positional, so this order must follow the fields of `GameEntryLayer`.
constexpr GameEntryLayer SessionEntries = {
    quelt::ApiStartEngine,          quelt::ApiStopEngine,         ScriptedPump,
    quelt::ApiSetWindowCaption,     quelt::ApiEnableLogFile,      quelt::ApiSetWindowIcon,
    quelt::ApiChangeWindowMode,     quelt::ApiRequestScreenMode,  quelt::ApiSelectDrawScreen,
    quelt::ApiOpenGraphFile,        WatchedPresent,               quelt::ApiEraseDrawScreen,
    quelt::ApiDrawGraphAtPoint,     quelt::ApiDrawGraphRotated,   quelt::ApiSelectBlendMode,
    quelt::ApiMakeScreenColourCode, quelt::ApiDrawTextFormatted,  quelt::ApiDrawTextDefaultFont,
    ScriptedKeys,                   quelt::ApiLoadSoundFile,      quelt::ApiPlaySoundHandle,
    quelt::ApiStopSoundHandle,
};

std::string StartFolder;

double FileTimeSeconds(const FILETIME& t) {
  // A `FILETIME` counts 100-nanosecond units, hence the factor 1e-7.
  return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
}

}  // namespace

int StartGameSession(int32_t hardware, const char* caption) {
  std::string game = QUELT_GAME_DIR;
  // A path starting with '/' gets the `Z:` drive prefix.
  if (!game.empty() && game[0] == '/') game = "Z:" + game;
  return StartGameSessionIn(hardware, caption, game);
}

int StartGameSessionIn(int32_t hardware, const char* caption, const std::string& game) {
  char here[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof here, here);
  StartFolder = here;
  // Clearing the script here makes `pumps`, `presents` and `keyReads` start from 0 for each
  // session.
  Session = {};
  ResetGameGlobals();
  TitleMenuCursor = 0;
  KeyHeldFrames.fill(0);
  Engine = SessionEntries;
  quelt_test::SessionOptions options{caption};
  options.hardware = hardware;
  // The engine starts in the test's own folder, which takes its log; the game folder, which
  // players play from, is left as it was built.
  if (quelt_test::StartEngineSession(options) != 0) return -1;
  // The game reads "dat/..." from its working folder.
  if (!SetCurrentDirectoryA(game.c_str())) {
    // The engine is stopped and the folder restored, so a failed start leaves nothing running and
    // nothing moved.
    quelt_test::StopEngineSession();
    SetCurrentDirectoryA(StartFolder.c_str());
    return -1;
  }
  InitialiseTextColours();
  Engine.ApiSelectDrawScreen(DrawScreenBack);
  LoadGameAssets();
  ResetPlayer();
  return 0;
}

void StopGameSession() {
  quelt_test::StopEngineSession();
  SetCurrentDirectoryA(StartFolder.c_str());
}

int32_t SessionHardware() { return ScreenState.hardware; }

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

double ThreadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

}  // namespace quelt::game::testing
