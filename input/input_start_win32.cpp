// Starting and ending the input layer: DirectInput 7, else 8, else the multimedia joystick
// count; the system mouse and keyboard devices.
#include "input/input_device_set_win32.h"

#include <objbase.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/core_state.h"
#include "core/fatal_exit.h"
#include "core/log.h"
#include "core/window_hooks.h"
#include "input/input_devices.h"

namespace quelt {

// StartInputSystem zeroes this except for noDirectInput. A null directInput means the layer is not
// started.
InputDeviceSet InputDevices{};

namespace {

// This is the default creator in InputPlatform; it makes the object in-process through COM.
HRESULT CreateInProcess(REFCLSID class_id, REFIID interface_id, void** object) {
  return CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER, interface_id, object);
}

MMRESULT ReadJoystickCaps(UINT id, JOYCAPSA* caps, UINT size) { return joyGetDevCapsA(id, caps, size); }

// This is the size handed to the joystick query, and the assertion keeps it equal to the size of
// JOYCAPSA.
constexpr DWORD JoyCapsSize = 404;
static_assert(sizeof(JOYCAPSA) == JoyCapsSize);

HWND MainWindow() { return static_cast<HWND>(MainWindowHandle); }

void ReleaseObject(IUnknown* object) {
  if (object != nullptr) object->Release();
}

// Version 7 first. true when it is in use.
bool TryDirectInput7(HINSTANCE module) {
  WriteLog("DirectInput7 の取得中... ");
  IDirectInput7A* object = nullptr;
  // Creation goes through InputPlatform, so a replaced table decides what is made.
  const HRESULT created =
      InputPlatform.createInstance(CLSID_DirectInput, IID_IDirectInput7A, reinterpret_cast<void**>(&object));
  if (FAILED(created) || object == nullptr) {
    WriteLog("取得に失敗。\n");
    WriteLogFormatAsIs("エラーコード 0x%x\n", static_cast<unsigned>(created));
    return false;
  }
  WriteLog("成功\n");
  IncreaseLogIndent();
  WriteLog("引き続き初期化処理... ");
  // The argument 0x700 asks for the version 7 interface. On success the indent raised above stays
  // raised, and StartInputSystem lowers it later.
  if (SUCCEEDED(object->Initialize(module, 0x700))) {
    WriteLog("初期化成功\n");
    InputDevices.directInput = object;
    return true;
  }
  WriteLog("初期化に失敗。");
  // The indent raised for the initialisation goes back with it, or the log stays one
  // level too deep from here on.
  DecreaseLogIndent();
  // A failed initialisation releases the object, and directInput stays null, as StartInputSystem
  // zeroed it.
  object->Release();
  return false;
}

bool TryDirectInput8(HINSTANCE module) {
  WriteLog("DirectInput8 の取得を試みます...");
  IDirectInput8A* object = nullptr;
  const HRESULT created =
      InputPlatform.createInstance(CLSID_DirectInput8, IID_IDirectInput8A, reinterpret_cast<void**>(&object));
  if (FAILED(created) || object == nullptr) {
    WriteLog("取得に失敗。");
    return false;
  }
  WriteLog("成功\n");
  IncreaseLogIndent();
  WriteLog("引き続き初期化処理... ");
  // These are the same steps as for version 7. directInput8 records which interface directInput
  // holds, and OpenSystemDevice chooses its creation call by it.
  if (SUCCEEDED(object->Initialize(module, 0x800))) {
    WriteLog("初期化成功\n");
    InputDevices.directInput = object;
    InputDevices.directInput8 = 1;
    return true;
  }
  WriteLog("初期化に失敗。");
  DecreaseLogIndent();
  object->Release();
  return false;
}

// A system device (mouse or keyboard) with its data format and a background,
// non-exclusive cooperative level; each failure is fatal with its message.
InputDevice* OpenSystemDevice(REFGUID guid, const DIDATAFORMAT* format, const char* create_failed,
                              const char* format_failed, const char* level_failed) {
  InputDevice* device = nullptr;
  HRESULT result;
  if (InputDevices.directInput8 != 0) {
    IDirectInputDevice8A* device8 = nullptr;
    // Version 8 devices come from CreateDevice and version 7 ones from CreateDeviceEx with the
    // version 7 device interface; both are stored as InputDevice.
    result = DirectInput8()->CreateDevice(guid, &device8, nullptr);
    device = device8;
  } else {
    result = DirectInput7()->CreateDeviceEx(guid, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&device),
                                            nullptr);
  }
  // A failed creation ends the process; after the two later failures the device is released before
  // the exit.
  if (FAILED(result) || device == nullptr) FatalExit(create_failed);
  if (FAILED(device->SetDataFormat(format))) {
    device->Release();
    FatalExit(format_failed);
  }
  // Non-exclusive and background mean the device is shared with other programs and reads input
  // while the window is not in the foreground.
  if (FAILED(device->SetCooperativeLevel(MainWindow(), DISCL_NONEXCLUSIVE | DISCL_BACKGROUND))) {
    device->Release();
    FatalExit(level_failed);
  }
  return device;
}

// The keyboard device, the last device of the start. 0, or 1 when the event notification
// failed.
int OpenKeyboard() {
  WriteLog("キーボードデバイスの初期化... ");
  InputDevice* keyboard =
      OpenSystemDevice(GUID_SysKeyboard, &c_dfDIKeyboard, "キーボードデバイスの取得に失敗しました",
                       "キーボードデバイスのデータ形式の設定に失敗しました",
                       "キーボードデバイスの協調レベルの設定に失敗しました");
  InputDevices.keyboard = keyboard;
  DIPROPDWORD buffer_size{};
  buffer_size.diph.dwSize = sizeof buffer_size;
  buffer_size.diph.dwHeaderSize = sizeof buffer_size.diph;
  buffer_size.diph.dwObj = 0;
  buffer_size.diph.dwHow = DIPH_DEVICE;
  // DirectInput keeps up to 100 buffered keyboard events; a failure to set this is only logged.
  buffer_size.dwData = 100;
  if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer_size.diph)))
    WriteLog("キーボードのプロパティ設定に失敗しました\n");
  // This is a manual-reset event, created unsignalled, which the device signals when its state
  // changes.
  const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const HRESULT notified = keyboard->SetEventNotification(event);
  // DI_POLLEDDEVICE is accepted as well as DI_OK.
  if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
    WriteLog("キーボードイベントのセットアップが失敗しました\n");
    // The event is nobody's once the device refused it.
    if (event != nullptr) CloseHandle(event);
    // The start ends here; the indent of the start goes back all the same.
    DecreaseLogIndent();
    return 1;
  }
  InputDevices.keyboardEvent = event;
  // A second Acquire is tried only when the first one fails. After two failures the keyboard, its
  // event and the mouse are all undone before the fatal exit.
  if (FAILED(keyboard->Acquire()) && FAILED(keyboard->Acquire())) {
    InputDevices.keyboard = nullptr;
    keyboard->SetEventNotification(nullptr);
    keyboard->Release();
    if (InputDevices.mouse != nullptr) {
      InputDevices.mouse->Release();
      InputDevices.mouse = nullptr;
    }
    if (event != nullptr) CloseHandle(event);
    InputDevices.keyboardEvent = nullptr;
    FatalExit("キーボードデバイスの取得に失敗しました");
  }
  WriteLog("初期化成功\n");
  InputDevices.lastPoll = timeGetTime();
  return 0;
}

void CountJoysticks() {
  IncreaseLogIndent();
  int32_t count = 0;
  // Ids are queried from 0 up to PadCapacity. The first id whose query fails ends the count, so
  // pads after a gap are not seen.
  for (UINT id = 0; id < static_cast<UINT>(PadCapacity); ++id) {
    JOYCAPSA caps{};
    if (InputPlatform.joyGetDevCaps(id, &caps, JoyCapsSize) != JOYERR_NOERROR) break;
    constexpr UINT z_and_r = JOYCAPS_HASZ | JOYCAPS_HASR;
    // This is 1 only when the pad reports both the Z and the R axis.
    InputDevices.pads[id].hasZAndR = (caps.wCaps & z_and_r) == z_and_r ? 1 : 0;
    ++count;
  }
  WriteLogFormatAsIs("パッドの数は %d 個です\n", count);
  DecreaseLogIndent();
  // This is a non-null sentinel: StartInputSystem then treats the layer as started, and
  // EndInputSystem knows there is no COM object to release.
  InputDevices.directInput = NoDirectInputObject;
  WriteLog("入力関連の初期化をしました\n");
  InputDevices.padCount = PadCapacity;
}

}  // namespace

// These are replaceable entry points for COM creation and the joystick query; ResetInputPlatform
// puts the defaults back.
InputPlatformTable InputPlatform = {CreateInProcess, ReadJoystickCaps};

void ResetInputPlatform() { InputPlatform = {CreateInProcess, ReadJoystickCaps}; }

int StartInputSystem() {
  // When the layer is already started, with DirectInput or with the sentinel, nothing is done.
  if (InputDevices.directInput != nullptr) return 0;
  const int32_t no_direct_input = InputDevices.noDirectInput;
  // Everything is cleared except noDirectInput. A choice to run without DirectInput therefore
  // survives a restart, and once a failure has set it to 1 it stays 1.
  std::memset(static_cast<void*>(&InputDevices), 0, sizeof InputDevices);
  InputDevices.noDirectInput = no_direct_input;

  if (InputDevices.noDirectInput != 1) {
    WriteLog("DirectInput関係初期化処理\n");
    // This indent and the one raised by a successful Try call are lowered at the two
    // DecreaseLogIndent calls below, or by OpenKeyboard when it returns 1.
    IncreaseLogIndent();
    const HINSTANCE module = GetModuleHandleA(nullptr);
    if (!TryDirectInput7(module) && !TryDirectInput8(module)) {
      WriteLog("DirectInput を使用しません。\n");
      DecreaseLogIndent();
      InputDevices.directInput = nullptr;
      InputDevices.noDirectInput = 1;
    }
  }
  if (InputDevices.noDirectInput == 1) {
    CountJoysticks();
  } else {
    DecreaseLogIndent();
    // The window is brought to the top and messages are pumped once before any device is bound to
    // it.
    BringWindowToTop(MainWindow());
    PumpFrameMessages();
    // A window switched away and back inside that pump may have ended input already.
    if (InputDevices.directInput == nullptr) return 0;
    EnumeratePads();

    WriteLog("マウスデバイスの初期化... ");
    InputDevices.mouse = OpenSystemDevice(GUID_SysMouse, &c_dfDIMouse, "マウスデバイスの取得に失敗しました",
                                          "マウスデバイスのデータ形式の設定に失敗しました",
                                          "マウスデバイスの協調レベルの設定に失敗しました");
    WriteLog("初期化成功\n");
    InputDevices.lastPoll = timeGetTime();

    // A non-zero keyboardDeviceSwitch skips the keyboard device. A return of 1 skips the indent
    // lowering below and the pad key map defaults.
    if (InputDevices.keyboardDeviceSwitch == 0 && OpenKeyboard() != 0) return 1;
    DecreaseLogIndent();
    WriteLog("DirectInput 関連の初期化は正常に終了しました\n");
  }
  // Both the sentinel path and the DirectInput path reach this line.
  FillPadKeyMapDefaults(&InputDevices.padKeyMap);
  return 0;
}

int EndInputSystem() {
  // When the layer was never started there is nothing to end.
  if (InputDevices.directInput == nullptr) return 0;
  if (InputDevices.directInput == NoDirectInputObject) {
    WriteLog("入力関連の終了処理... 完了\n");
  } else {
    WriteLog("DirectInput 関連の終了処理... 完了\n");
    // Pads, keyboard and mouse are released before the DirectInput object they were made from.
    ReleaseAllPads();
    if (InputDevices.keyboard != nullptr) {
      InputDevices.keyboard->Unacquire();
      // The device stops using the event before the event handle is closed below.
      InputDevices.keyboard->SetEventNotification(nullptr);
      InputDevices.keyboard->Release();
      InputDevices.keyboard = nullptr;
    }
    if (InputDevices.keyboardEvent != nullptr) {
      CloseHandle(InputDevices.keyboardEvent);
      InputDevices.keyboardEvent = nullptr;
    }
    if (InputDevices.mouse != nullptr) {
      InputDevices.mouse->Unacquire();
      InputDevices.mouse->Release();
      InputDevices.mouse = nullptr;
    }
    ReleaseObject(InputDevices.directInput);
  }
  // The field is reset in both cases so that StartInputSystem can run again.
  InputDevices.directInput = nullptr;
  return 0;
}

int SetInputFlagA() {
  InputDevices.flagA = 1;
  return 0;
}
int ClearInputFlagA() {
  InputDevices.flagA = 0;
  return 0;
}
int SetInputFlagB() {
  InputDevices.flagB = 1;
  return 0;
}
int ClearInputFlagB() {
  InputDevices.flagB = 0;
  return 0;
}

}  // namespace quelt
