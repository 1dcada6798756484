// Graphics on Wine's Direct3D 9 device and on the software screen: start-up roads and
// their log lines, a cleared and presented frame read back, the format table, window and
// full-screen switching and screen-mode changes at the X server's own size.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/core_state.h"
#include "core/entry/api_entry.h"
#include "core/entry/window_modes.h"
#include "core/log.h"
#include "core/window_hooks.h"
#include "graphics/d3d_values.h"
#include "graphics/device_state.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_front.h"
#include "graphics/draw_settings.h"
#include "graphics/mask.h"
#include "graphics/graphics_start.h"
#include "graphics/screen_mode.h"
#include "softrender/memimg_draw.h"
#include "support/screen_capture_win32.h"
#include "tests/graphics/engine_session.h"

namespace {

using namespace quelt;
using quelt_test::ErasePresentAndReadBack;
using quelt_test::ReadEngineLog;
using quelt_test::SessionOptions;
using quelt_test::StartEngineSession;
using quelt_test::StopEngineSession;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Every pixel of the frame is the colour.
::testing::AssertionResult FrameIs(const std::vector<uint32_t>& pixels, uint32_t colour) {
  if (pixels.empty()) return ::testing::AssertionFailure() << "no read-back";
  const auto wrong = std::find_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != colour; });
  if (wrong == pixels.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel " << (wrong - pixels.begin()) << " is " << std::hex << *wrong
                                       << ", expected " << colour;
}

TEST(GraphicsDevice, Direct3DRoadPresentsTheClearedFrame) {
  ASSERT_EQ(StartEngineSession({"quelt graphics d3d road"}), 0);
  EXPECT_EQ(ScreenState.hardware, 1);
  EXPECT_EQ(ScreenState.started, 1);
  EXPECT_EQ(ScreenState.colourDepth, 32);  // the desktop's depth in window mode
  EXPECT_EQ(QueryDrawScreen(), DrawScreenFront);
  EXPECT_EQ(SetHardwareDrawFlag(0), -1);
  EXPECT_EQ(GetHardwareDrawFlag(), 1);
  // The start-up clears blanked the chain (the target alone: there is no depth surface then).
  std::vector<uint32_t> start(600 * 600, 0xDEADBEEF);
  ASSERT_EQ(ReadBackDrawScreen(start.data(), 600, 600), 0);
  EXPECT_TRUE(FrameIs(start, 0));

  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(FrameIs(ErasePresentAndReadBack(0x2050A0, &width, &height), 0x2050A0));
  EXPECT_EQ(width, 600);
  EXPECT_TRUE(FrameIs(ErasePresentAndReadBack(0xFF00FF, &width, &height), 0xFF00FF));
  EXPECT_EQ(GetPresentCounter(), 2u);

  // A filled rectangle through the batch lands on exactly its pixels.
  BackgroundColour = 0;
  EraseDrawScreen();
  SetDrawClipRect(0, 0, 600, 600);
  FillRectDirect3D(10, 10, 20, 20, MakeScreenColourCode(255, 255, 255));
  std::vector<uint32_t> pixels(600 * 600);
  ASSERT_EQ(ReadBackDrawScreen(pixels.data(), 600, 600), 0);
  EXPECT_EQ(pixels[10 * 600 + 10], 0xFFFFFFu);
  EXPECT_EQ(pixels[19 * 600 + 19], 0xFFFFFFu);
  EXPECT_EQ(pixels[20 * 600 + 20], 0u);
  EXPECT_EQ(pixels[9 * 600 + 10], 0u);

  // The format table as Wine's device reports it.
  EXPECT_EQ(GraphicsDevice.screenFormat, static_cast<uint32_t>(d3d::FmtX8R8G8B8));
  EXPECT_EQ(DeviceFormatTable[FormatDepth], static_cast<uint32_t>(d3d::FmtD16));
  EXPECT_EQ(DeviceFormatTable[FormatColour16], static_cast<uint32_t>(d3d::FmtR5G6B5));
  EXPECT_EQ(DeviceFormatTable[FormatColour32], static_cast<uint32_t>(d3d::FmtX8R8G8B8));
  EXPECT_EQ(DeviceFormatTable[FormatAlpha32], static_cast<uint32_t>(d3d::FmtA8R8G8B8));
  EXPECT_EQ(DeviceFormatTable[FormatDxt1], static_cast<uint32_t>(d3d::FmtDxt1));
  EXPECT_EQ(DeviceFormatTable[FormatDxt5], static_cast<uint32_t>(d3d::FmtDxt5));
  EXPECT_EQ(DeviceFormatTable[FormatTargetScreen], static_cast<uint32_t>(d3d::FmtX8R8G8B8));
  EXPECT_EQ(GraphicsDevice.facts.reverseSubtract, 1);
  EXPECT_GE(GraphicsDevice.facts.maxTextureSize, 8192);
  EXPECT_EQ(GraphicsDevice.zBufferWidth, 1024);
  StopEngineSession();

  const std::string log = ReadEngineLog();
  EXPECT_TRUE(Contains(log, "DirectDraw オブジェクトの取得を行います....  成功"));
  EXPECT_TRUE(Contains(log, "IDirect3D9 オブジェクトを取得します.... 成功"));
  EXPECT_TRUE(Contains(log, "IDirect3DDevice9 オブジェクトを取得します.... "));
  EXPECT_TRUE(Contains(log, "ハードウエア頂点演算を使用します"));
  EXPECT_TRUE(Contains(log, "画面のフォーマットは D3DFMT_X8R8G8B8 です"));
  EXPECT_TRUE(Contains(log, "Ｚバッファのフォーマットは D3DFMT_D16 です"));
  EXPECT_TRUE(Contains(log, "ＤＸＴ１テクスチャフォーマットは D_D3DFMT_DXT1 です"));
  EXPECT_TRUE(Contains(log, "Ｚバッファを作成します.... 成功"));
  // Wine's device offers shader model 2.0 with hardware vertex processing: the embedded
  // pack is used.
  EXPECT_TRUE(Contains(log, "プログラマブルシェーダーを使用します"));
  EXPECT_FALSE(Contains(log, "プログラマブルシェーダーを使用しません"));
}

// A windowed Direct3D present must not invalidate the window: every repaint presents once
// more, and a present that invalidated would double each frame and keep the pump busy.
// The DirectDraw object is still there for the vertical-blank questions.
TEST(GraphicsDevice, Direct3DPresentsLeaveTheWindowValid) {
  ASSERT_EQ(StartEngineSession({"quelt graphics present repaint"}), 0);
  ASSERT_EQ(ScreenState.hardware, 1);
  EXPECT_NE(GraphicsDevice.directDraw, nullptr);
  SelectDrawScreen(DrawScreenBack);
  for (int i = 0; i < 5; ++i) {
    EraseDrawScreen();
    PresentScreen();
    ApiPumpMessages();
  }
  constexpr int frames = 30;
  const uint64_t before = GetPresentCounter();
  for (int i = 0; i < frames; ++i) {
    BackgroundColour = static_cast<uint32_t>(i * 0x030507) & 0xFFFFFF;
    EraseDrawScreen();
    PresentScreen();
    Sleep(2);
    ApiPumpMessages();
  }
  EXPECT_LE(GetPresentCounter() - before, static_cast<uint64_t>(frames + 2));
  WaitVerticalBlank();
  StopEngineSession();
}

TEST(GraphicsDevice, SoftwareRoadWhenDirect3DIsRefused) {
  ASSERT_EQ(StartEngineSession({"quelt graphics soft road", 0}), 0);
  EXPECT_EQ(ScreenState.hardware, 0);
  EXPECT_EQ(GetHardwareDrawFlag(), 0);
  EXPECT_NE(GetDirectDrawObject(), nullptr);  // made on both back ends
  EXPECT_TRUE(IsValidMemImg(&ScreenMemImg));
  EXPECT_EQ(ScreenState.colourDepth, 32);
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(FrameIs(ErasePresentAndReadBack(0x2050A0, &width, &height), 0x2050A0));
  EXPECT_EQ(height, 600);
  StopEngineSession();
  const std::string log = ReadEngineLog();
  EXPECT_TRUE(Contains(log, "DirectDraw オブジェクトの取得を行います....  成功"));
  EXPECT_TRUE(Contains(log, "初期化に成功しました"));
  EXPECT_FALSE(Contains(log, "IDirect3D9 オブジェクトを取得します"));
  EXPECT_FALSE(IsValidMemImg(&ScreenMemImg));
}

TEST(GraphicsDevice, FailingDeviceCreationFallsBackToSoftware) {
  GraphicsTestSeams.failDeviceCreation = 1;
  ASSERT_EQ(StartEngineSession({"quelt graphics failing device"}), 0);
  GraphicsTestSeams.failDeviceCreation = 0;
  EXPECT_EQ(ScreenState.hardware, 0);
  EXPECT_EQ(GraphicsDevice.direct3D, nullptr);
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(FrameIs(ErasePresentAndReadBack(0x123456, &width, &height), 0x123456));
  StopEngineSession();
  const std::string log = ReadEngineLog();
  EXPECT_TRUE(Contains(log, "IDirect3D9 オブジェクトを取得します.... 成功"));
  EXPECT_TRUE(Contains(log, "Direct3DDevice9 の作成に失敗しました"));
}

// A window's Direct3D back buffer takes the desktop's depth; a software screen that runs
// because the device could not be made keeps the depth asked for, as it does when Direct3D
// is refused.
TEST(GraphicsDevice, FailingDeviceCreationKeepsTheRequestedDepth) {
  GraphicsTestSeams.failDeviceCreation = 1;
  ASSERT_EQ(StartEngineSession({"quelt graphics failing device 16", 1, 640, 480, 16}), 0);
  EXPECT_EQ(ScreenState.hardware, 0);
  EXPECT_EQ(GetScreenColourDepth(), 16);
  EXPECT_EQ(RequestScreenMode(640, 480, 16, 0), 0);
  EXPECT_EQ(RequestScreenMode(640, 480, 32, 0), 0);
  EXPECT_EQ(GetScreenColourDepth(), 32);
  GraphicsTestSeams.failDeviceCreation = 0;
  StopEngineSession();
}

TEST(GraphicsDevice, CapabilityOverridesReachTheDeviceFacts) {
  const DeviceCapsSubset small{0, 0, 0, d3d::PTextureCapsSquareOnly, 256, 0};
  GraphicsTestSeams.capsOverride = &small;
  ASSERT_EQ(StartEngineSession({"quelt graphics small caps"}), 0);
  GraphicsTestSeams.capsOverride = nullptr;
  EXPECT_EQ(ScreenState.hardware, 1);
  EXPECT_EQ(GraphicsDevice.facts.maxTextureSize, 256);
  EXPECT_EQ(GraphicsDevice.facts.squareTexturesOnly, 1);
  EXPECT_EQ(GraphicsDevice.facts.reverseSubtract, 0);
  StopEngineSession();
  const std::string log = ReadEngineLog();
  // Without shader model 2.0 only the fixed-function line is written.
  EXPECT_FALSE(Contains(log, "シェーダーコードを展開するメモリ領域の確保に失敗しました"));
  EXPECT_TRUE(Contains(log, "プログラマブルシェーダーを使用しません"));
}

TEST(GraphicsDevice, FailedStartGivesBackTheLibraryAndDirectDraw) {
  ASSERT_EQ(StartEngineSession({"quelt graphics failed start", 0}), 0);
  ShutdownGraphics();
  // Full screen on the software road at a depth it cannot run: the start fails after
  // d3d9.dll and DirectDraw were taken.
  SetWindowModeFlag(0);
  ScreenState.colourDepth = 8;
  EXPECT_EQ(StartGraphics(), -1);
  EXPECT_EQ(GraphicsDevice.d3d9Module, nullptr);
  EXPECT_EQ(GraphicsDevice.directDraw, nullptr);
  EXPECT_EQ(ScreenState.started, 0);
  SetWindowModeFlag(1);
  ScreenState.colourDepth = 32;
  EXPECT_EQ(StartGraphics(), 0);
  StopEngineSession();
}

TEST(GraphicsDevice, GraphicsEndedMidFrameRefuseDrawingSafely) {
  for (int32_t hardware : {1, 0}) {
    SCOPED_TRACE(hardware);
    ASSERT_EQ(StartEngineSession({"quelt graphics ended mid frame", hardware}), 0);
    EraseDrawScreen();
    ShutdownGraphics();  // what the window's destruction does
    EXPECT_EQ(EraseDrawScreen(), -1);
    EXPECT_EQ(PresentScreen(), -1);
    EXPECT_EQ(SelectDrawScreen(DrawScreenBack), -1);
    EXPECT_EQ(FillRectDirect3D(0, 0, 10, 10, 0), -1);
    uint32_t pixel = 0;
    EXPECT_EQ(ReadBackDrawScreen(&pixel, 1, 1), -1);
    EXPECT_EQ(ShutdownGraphics(), 0);
    StopEngineSession();
  }
}

TEST(GraphicsModes, ChangeScreenModeBeforeStartUpStoresTheMode) {
  ScreenState = ScreenStateRecord{};
  EXPECT_EQ(ChangeScreenMode(800, 600, 32, 0, 0), 0);
  EXPECT_EQ(ScreenState.width, 800);
  EXPECT_EQ(ScreenState.height, 600);
  EXPECT_EQ(ScreenState.colourDepth, 32);
  EXPECT_EQ(ScreenState.started, 0);
  EXPECT_EQ(EngineLog.indentLevel, 0);
  EXPECT_EQ(ChangeScreenMode(-1, 480, -1, 0, -1), 0);
  EXPECT_EQ(ScreenState.width, 800);
  EXPECT_EQ(ScreenState.height, 480);
  ScreenState = ScreenStateRecord{};
}

// The X server's own size: full screen and back keep the back end.
TEST(GraphicsModes, WindowModeToFullScreenAndBack) {
  for (int32_t hardware : {1, 0}) {
    SCOPED_TRACE(hardware);
    ASSERT_EQ(StartEngineSession({"quelt graphics window mode", hardware, 1024, 768, 32}), 0);
    ASSERT_EQ(ScreenState.hardware, hardware);
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(WindowModeFlag, 0);
    EXPECT_EQ(ScreenState.started, 1);
    EXPECT_EQ(ScreenState.hardware, hardware);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(FrameIs(ErasePresentAndReadBack(0x406080, &width, &height), 0x406080));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(WindowModeFlag, 1);
    EXPECT_EQ(ScreenState.hardware, hardware);
    EXPECT_TRUE(FrameIs(ErasePresentAndReadBack(0x806040, &width, &height), 0x806040));
    StopEngineSession();
    EXPECT_TRUE(Contains(ReadEngineLog(), "画面モード変更処理は正常に終了しました"));
  }
}

TEST(GraphicsModes, SameSizeAt16And32BitsInFullScreen) {
  for (int32_t hardware : {1, 0}) {
    SCOPED_TRACE(hardware);
    SessionOptions options{"quelt graphics depth change", hardware, 1024, 768, 32, 0};
    ASSERT_EQ(StartEngineSession(options), 0);
    EXPECT_EQ(RequestScreenMode(1024, 768, 24, 0), -1);
    // A depth no back end runs in full screen: refused, the mode before comes back and the
    // log indent is where it was.
    const int32_t indent = EngineLog.indentLevel;
    EXPECT_EQ(RequestScreenMode(1024, 768, 8, 0), -1);
    EXPECT_EQ(EngineLog.indentLevel, indent);
    EXPECT_EQ(GetScreenColourDepth(), 32);
    EXPECT_EQ(ScreenState.hardware, hardware);
    EXPECT_EQ(RequestScreenMode(1024, 768, 16, 0), 0);
    EXPECT_EQ(GetScreenColourDepth(), 16);
    EXPECT_EQ(ScreenState.hardware, hardware);
    if (hardware) {
      EXPECT_EQ(GraphicsDevice.screenFormat, static_cast<uint32_t>(d3d::FmtR5G6B5));
    }
    EXPECT_EQ(MakeScreenColourCode(255, 255, 255), 0xFFFFu);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(FrameIs(ErasePresentAndReadBack(0xFF00FF, &width, &height), 0xFF00FF));
    EXPECT_EQ(RequestScreenMode(1024, 768, 32, 0), 0);
    EXPECT_EQ(GetScreenColourDepth(), 32);
    EXPECT_TRUE(FrameIs(ErasePresentAndReadBack(0x102030, &width, &height), 0x102030));
    EXPECT_EQ(RequestScreenMode(1024, 768, 32, 0), 0);  // unchanged: nothing rebuilt
    StopEngineSession();
    SetWindowModeFlag(1);
  }
}

// Full screen at a size the display cannot show is refused and the program goes on in its
// window: every fall-back of the mode change would fail there too, which ends the program.
TEST(GraphicsModes, FullScreenAtASizeTheDisplayLacksStaysInTheWindow) {
  for (int32_t hardware : {1, 0}) {
    SCOPED_TRACE(hardware);
    ASSERT_EQ(StartEngineSession({"quelt graphics no such full screen", hardware, 1024, 768, 32}), 0);
    ASSERT_EQ(RequestScreenMode(1000, 700, 32, 0), 0);
    EXPECT_EQ(ChangeWindowMode(0), -1);
    EXPECT_EQ(WindowModeFlag, 1);
    EXPECT_EQ(ScreenState.started, 1);
    EXPECT_EQ(ScreenState.hardware, hardware);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(FrameIs(ErasePresentAndReadBack(0x305070, &width, &height), 0x305070));
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 700);
    // The display's own size still switches.
    ASSERT_EQ(RequestScreenMode(1024, 768, 32, 0), 0);
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(WindowModeFlag, 0);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    StopEngineSession();
    SetWindowModeFlag(1);
  }
}

// In full screen the front screen's first tick makes the sub back buffer; drawing that goes
// to the mask screen at that moment stays there, so what the mask protects stays protected.
TEST(GraphicsModes, FullScreenFrontTickLeavesTheMaskScreenAsTheTarget) {
  SessionOptions options{"quelt graphics full screen mask", 1, 1024, 768, 32, 0};
  ASSERT_EQ(StartEngineSession(options), 0);
  ASSERT_EQ(GraphicsDevice.subBackBuffer, nullptr);
  const int32_t sprite = quelt_test::MakeSolidGraph(16, 16, 0xFFFFFFFF);
  SelectDrawScreen(DrawScreenFront);
  BackgroundColour = 0x203040;
  EraseDrawScreen();
  ASSERT_EQ(CreateMaskScreen(1), 0);
  for (int32_t y = 0; y < MaskState.mapHeight; ++y)
    std::fill_n(MaskState.map + static_cast<size_t>(y) * MaskState.mapPitch, MaskState.mapWidth, uint8_t{1});
  ASSERT_EQ(SetMaskDrawFlag(1), 0);
  DrawGraphAtPoint(0, 0, sprite, 0);
  for (int i = 0; i < 10 && GraphicsDevice.subBackBuffer == nullptr; ++i) {
    ApiPumpMessages();
    Sleep(15);
  }
  EXPECT_NE(GraphicsDevice.subBackBuffer, nullptr);
  DrawGraphAtPoint(100, 100, sprite, 0);
  SetMaskDrawFlag(0);
  std::vector<uint32_t> pixels(1024 * 768, 0);
  ASSERT_EQ(ReadBackDrawScreen(pixels.data(), 1024, 768), 0);
  EXPECT_EQ(pixels[0], 0x203040u);                // masked before the tick
  EXPECT_EQ(pixels[100 * 1024 + 100], 0x203040u);  // and after it
  DrawGraphAtPoint(200, 200, sprite, 0);
  ASSERT_EQ(ReadBackDrawScreen(pixels.data(), 1024, 768), 0);
  EXPECT_EQ(pixels[200 * 1024 + 200], 0xFFFFFFu);  // unmasked drawing reaches the screen
  EndMasks();
  StopEngineSession();
  SetWindowModeFlag(1);
}

// A white rotated draw far larger than the draw area (100, 100)-(200, 200), centred on it,
// over a 0x203040 screen of `width` x `height`: only the area takes it.
void ExpectRotatedDrawStaysInArea(int32_t sprite, int32_t width, int32_t height) {
  DrawGraphRotated(150.0f, 150.0f, 20.0, 0.5, sprite, 0, 0);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  ASSERT_EQ(ReadBackDrawScreen(pixels.data(), width, height), 0);
  EXPECT_EQ(pixels[150 * width + 150], 0xFFFFFFu);
  EXPECT_EQ(pixels[50 * width + 50], 0x203040u);
  EXPECT_EQ(pixels[150 * width + 250], 0x203040u);
}

// In full screen the sub back buffer, made at the first present of the screen, becomes the
// render target; the program's draw area still bounds every draw after it.
TEST(GraphicsModes, FullScreenSubBackBufferKeepsTheDrawArea) {
  SessionOptions options{"quelt graphics full screen draw area", 1, 1024, 768, 32, 0};
  ASSERT_EQ(StartEngineSession(options), 0);
  const int32_t sprite = quelt_test::MakeSolidGraph(64, 64, 0xFFFFFFFF);
  ASSERT_EQ(SelectDrawScreen(DrawScreenBack), 0);
  ASSERT_EQ(GraphicsDevice.subBackBuffer, nullptr);
  ASSERT_EQ(SetDrawClipRect(100, 100, 200, 200), 0);
  BackgroundColour = 0x203040;
  EraseDrawScreen();
  EXPECT_EQ(CopySubBackBufferAndPresent(), 0);
  ASSERT_NE(GraphicsDevice.subBackBuffer, nullptr);
  ExpectRotatedDrawStaysInArea(sprite, 1024, 768);
  StopEngineSession();
  SetWindowModeFlag(1);
}

// Mask drawing switched on and off again puts the screen back as the render target; the
// draw area still bounds the drawing after it.
TEST(GraphicsModes, MaskDrawingSwitchedOffKeepsTheDrawArea) {
  ASSERT_EQ(StartEngineSession({"quelt graphics mask draw area"}), 0);
  const int32_t sprite = quelt_test::MakeSolidGraph(64, 64, 0xFFFFFFFF);
  ASSERT_EQ(SelectDrawScreen(DrawScreenBack), 0);
  BackgroundColour = 0x203040;
  EraseDrawScreen();
  ASSERT_EQ(SetDrawClipRect(100, 100, 200, 200), 0);
  ASSERT_EQ(CreateMaskScreen(1), 0);
  ASSERT_EQ(SetMaskDrawFlag(1), 0);
  SetMaskDrawFlag(0);
  ExpectRotatedDrawStaysInArea(sprite, 600, 600);
  EndMasks();
  StopEngineSession();
}

// The 640 x 480 client area of the engine's window as the display shows it.
std::vector<uint32_t> CaptureScreen() {
  return quelt_test::CaptureClient(static_cast<HWND>(MainWindowHandle), 640, 480);
}

// Presents the back screen a few times, serving the window in between, so the display has
// caught up with it.
void PresentAndSettle() {
  for (int i = 0; i < 3; ++i) {
    PresentScreen();
    ApiPumpMessages();
    Sleep(50);
  }
}

// A 640 x 480 screen standing in for 320 x 240: its top-left quarter fills the display.
TEST(GraphicsModes, EmulatedQuarterScreenFillsTheWindow) {
  for (int32_t hardware : {1, 0}) {
    SCOPED_TRACE(hardware);
    ASSERT_EQ(StartEngineSession({"quelt graphics emulation", hardware, 640, 480, 32}), 0);
    SetEmulation320Flag(1);
    SelectDrawScreen(DrawScreenBack);
    quelt_test::DrawRedQuarterOnBlue(hardware);
    PresentAndSettle();
    const std::vector<uint32_t> shown = CaptureScreen();
    ASSERT_EQ(shown.size(), 640u * 480u);
    for (const auto& [x, y] : quelt_test::kStretchedQuarterPoints)
      EXPECT_EQ(shown[static_cast<size_t>(y) * 640 + x], 0xFF0000u) << x << "," << y;
    SetEmulation320Flag(0);
    StopEngineSession();
  }
}


// In a window scaled by 1.5 the emulated quarter fills the whole client area on both back
// ends, as the plain screen does.
TEST(GraphicsModes, EmulatedQuarterScreenFillsAScaledWindow) {
  for (int32_t hardware : {1, 0}) {
    SCOPED_TRACE(hardware);
    ASSERT_EQ(StartEngineSession({"quelt graphics scaled window", hardware, 640, 480, 32}), 0);
    WindowSettings.windowScale = 1.5;
    ApplyWindowStyle();
    SetEmulation320Flag(1);
    SelectDrawScreen(DrawScreenBack);
    quelt_test::DrawRedQuarterOnBlue(hardware);
    PresentAndSettle();
    const std::vector<uint32_t> shown = quelt_test::CaptureClient(static_cast<HWND>(MainWindowHandle), 960, 720);
    ASSERT_EQ(shown.size(), 960u * 720u);
    for (const auto& [x, y] : {std::pair{5, 5}, {950, 5}, {5, 710}, {950, 710}, {480, 360}})
      EXPECT_EQ(shown[static_cast<size_t>(y) * 960 + x], 0xFF0000u) << x << "," << y;
    SetEmulation320Flag(0);
    WindowSettings.windowScale = 1.0;
    StopEngineSession();
  }
}

// Drawing on the front screen shows without a present, by the 32 ms timer; on the back
// screen nothing shows until the program presents.
TEST(GraphicsModes, FrontScreenShowsByItselfAndTheBackScreenOnlyWhenPresented) {
  for (int32_t hardware : {1, 0}) {
    SCOPED_TRACE(hardware);
    ASSERT_EQ(StartEngineSession({"quelt graphics front screen", hardware, 640, 480, 32}), 0);
    auto pumpFor = [](int milliseconds) {
      for (int waited = 0; waited < milliseconds; waited += 10) {
        ApiPumpMessages();
        Sleep(10);
      }
    };
    auto shownIs = [](uint32_t colour) {
      const std::vector<uint32_t> shown = CaptureScreen();
      return shown.size() == 640u * 480u && shown[0] == colour && shown[240 * 640 + 320] == colour &&
             shown.back() == colour;
    };
    ASSERT_EQ(QueryDrawScreen(), DrawScreenFront);
    BackgroundColour = 0xFF0000;
    EraseDrawScreen();
    pumpFor(200);
    EXPECT_TRUE(shownIs(0xFF0000));
    SelectDrawScreen(DrawScreenBack);
    BackgroundColour = 0x00FF00;
    EraseDrawScreen();
    pumpFor(200);
    EXPECT_TRUE(shownIs(0xFF0000));
    PresentScreen();
    pumpFor(50);
    EXPECT_TRUE(shownIs(0x00FF00));
    StopEngineSession();
  }
}


// A 16-bit request in window mode on a 32-bit desktop: Direct3D follows the desktop, the
// software screen keeps 16 bits and still shows its colours.
TEST(GraphicsModes, SixteenBitsInWindowModeOnA32BitDesktop) {
  for (int32_t hardware : {1, 0}) {
    SCOPED_TRACE(hardware);
    ASSERT_EQ(StartEngineSession({"quelt graphics window 16", hardware, 640, 480, 16}), 0);
    EXPECT_EQ(GetScreenColourDepth(), hardware ? 32 : 16);
    SelectDrawScreen(DrawScreenBack);
    BackgroundColour = 0xFF0000;
    EraseDrawScreen();
    PresentAndSettle();
    const std::vector<uint32_t> shown = CaptureScreen();
    ASSERT_EQ(shown.size(), 640u * 480u);
    EXPECT_EQ(shown[240 * 640 + 320], 0xFF0000u);
    StopEngineSession();
  }
}

}  // namespace
