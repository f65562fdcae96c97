// Keys with a character code act by that code; extended keys (character code
// 0, or the grey keys' prefix 224) act by their scan code.
#include "console/line_editor_keys.h"

namespace zel::console {
namespace {

namespace scan = platform::scan;

// The action of a key that gives a character code.
EditKey ByCode(std::uint8_t code) {
  switch (code) {
    case 13: return EditKey::Enter;
    case 8: return EditKey::Backspace;
    case 9: return EditKey::Tab;
    case 18: return EditKey::Insert;
    case 27:
    case 21: return EditKey::EraseLine;
    case 5: return EditKey::EraseToEnd;
    case 11: return EditKey::Home;
    case 14: return EditKey::End;
    case 29: return EditKey::Left;
    case 28: return EditKey::Right;
    case 2: return EditKey::WordLeft;
    case 6: return EditKey::WordRight;
    case 10: return EditKey::EndInsert;
    case 20: return EditKey::FunctionKeyRow;
    case 3: return EditKey::Break;
    case 7:   // Ctrl+G
    case 12:  // Ctrl+L
    case 30:  // Ctrl+^
    case 31:  // Ctrl+_
      return EditKey::Refused;
    case 1: case 4: case 15: case 16: case 17: case 19:
    case 22: case 23: case 24: case 25: case 26:
      return EditKey::Text;
    case 224:
    case 240:  // the grey keys' prefix on a 101-key keyboard
      return EditKey::Ignored;
    default:
      break;
  }
  return code >= 32 ? EditKey::Text : EditKey::Ignored;
}

// The action of an extended key, by its scan code.
EditKey ByScan(std::uint8_t code) {
  switch (code) {
    case scan::kDel: return EditKey::Delete;
    case scan::kIns: return EditKey::Insert;
    case scan::kCtrlEnd: return EditKey::EraseToEnd;
    case scan::kHome: return EditKey::Home;
    case scan::kEnd: return EditKey::End;
    case scan::kLeft: return EditKey::Left;
    case scan::kRight: return EditKey::Right;
    case scan::kCtrlLeft: return EditKey::WordLeft;
    case scan::kCtrlRight: return EditKey::WordRight;
    case scan::kUp:
    case scan::kDown:
    case scan::kPgUp:
    case scan::kPgDn:
    case scan::kCtrlHome:
    case scan::kCtrlPgUp:
    case scan::kCtrlPgDn:
    case scan::kShiftTab:
    case scan::kCtrl2:
    case 0x72:  // Ctrl+PrtSc
      return EditKey::Refused;
    default:
      break;
  }
  if (code >= scan::kF1 && code <= scan::kF1 + 9) return EditKey::Ignored;   // F1..F10
  if (code == scan::kF11 || code == scan::kF12) return EditKey::Ignored;
  if (code >= 0x54 && code <= 0x71) return EditKey::Refused;                  // Shift, Ctrl, Alt + F1..F10
  if (code >= 0x87 && code <= 0x8C) return EditKey::Refused;                  // Shift, Ctrl, Alt + F11, F12
  if (code >= scan::kAlt1 && code <= scan::kAlt1 + 11) return EditKey::Refused;  // Alt+1..Alt+0, Alt+-, Alt+=
  const bool alt_letter = (code >= 0x10 && code <= 0x19) || (code >= 0x1E && code <= 0x26) ||
                          (code >= 0x2C && code <= 0x32);
  if (alt_letter) return EditKey::Refused;
  return EditKey::Ignored;
}

}  // namespace

// The action of a key, by its character code or its scan code.
EditKey ClassifyEditKey(const platform::PcKey& key) {
  if (key.ascii == 0 || (key.ascii == 224 && key.scan != 0)) return ByScan(key.scan);
  return ByCode(key.ascii);
}

// The action of a byte of standard input.
EditKey ClassifyInputByte(std::uint8_t byte) { return byte >= 1 && byte <= 31 ? ByCode(byte) : EditKey::Text; }

// Whether insert mode ends before `action` acts.
bool EndsInsertMode(EditKey action) {
  switch (action) {
    case EditKey::Enter:
    case EditKey::Break:
    case EditKey::EraseLine:
    case EditKey::EraseToEnd:
    case EditKey::Home:
    case EditKey::End:
    case EditKey::Left:
    case EditKey::Right:
    case EditKey::WordLeft:
    case EditKey::WordRight:
    case EditKey::EndInsert:
      return true;
    default:
      return false;
  }
}

}  // namespace zel::console
