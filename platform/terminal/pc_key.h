// A key as the PC keyboard service delivered it, and the three key
// combinations that the keyboard watch turns into events. The terminal's byte
// sequences are decoded into these by the key decoder.
#pragma once

#include <cstdint>

namespace zel::platform {

// Shift state bits, as the BIOS data area keeps them.
enum ShiftBits : std::uint8_t {
  kRightShift = 0x01,
  kLeftShift = 0x02,
  kCtrl = 0x04,
  kAlt = 0x08,
};

// `ascii` is the character code (0 for an extended key such as F1 or Left),
// `scan` the PC scan code (0 where a terminal gives none: a plain typed
// character), `shifts` the ShiftBits held with it.
struct PcKey {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  std::uint8_t shifts = 0;
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

// PC scan codes of the extended keys that this system knows.
namespace scan {
inline constexpr std::uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr std::uint8_t kF11 = 0x85;
inline constexpr std::uint8_t kF12 = 0x86;
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPgUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPgDn = 0x51;
inline constexpr std::uint8_t kIns = 0x52;
inline constexpr std::uint8_t kDel = 0x53;
inline constexpr std::uint8_t kShiftTab = 0x0F;
inline constexpr std::uint8_t kCtrlLeft = 0x73;
inline constexpr std::uint8_t kCtrlRight = 0x74;
inline constexpr std::uint8_t kCtrlEnd = 0x75;
inline constexpr std::uint8_t kCtrlPgDn = 0x76;
inline constexpr std::uint8_t kCtrlHome = 0x77;
inline constexpr std::uint8_t kCtrlPgUp = 0x84;
inline constexpr std::uint8_t kAlt1 = 0x78;  // Alt+1..Alt+0, Alt+-, Alt+= are 0x78..0x83
inline constexpr std::uint8_t kCtrl2 = 0x03;
}  // namespace scan

// The combinations that never reach the keyboard buffer as keys.
enum class KeyboardEvent : std::uint8_t {
  CtrlBreak,    // end the program with the break report
  CtrlNumLock,  // pause (also the Pause key)
  CtrlPrtSc,    // printer echo on or off
};

}  // namespace zel::platform
