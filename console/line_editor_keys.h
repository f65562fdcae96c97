// The line editor's key table: what each PC key does in the edit line. A
// Ctrl+letter key counts as the control code that it gives (Ctrl+H as
// Backspace, Ctrl+M as Enter, and so on).
#pragma once

#include <cstdint>

#include "platform/terminal/pc_key.h"

namespace zel::console {

enum class EditKey {
  Text,            // goes into the line at the cursor
  Enter,           // Enter, Ctrl+M
  Backspace,       // Backspace, Ctrl+H
  Delete,          // Del
  Tab,             // Tab, Ctrl+I
  Insert,          // Ins, Ctrl+R
  EraseLine,       // Esc, Ctrl+U
  EraseToEnd,      // Ctrl+End, Ctrl+E
  Home,            // Home, Ctrl+K
  End,             // End, Ctrl+N
  Left,            // Left, Ctrl+]
  Right,           // Right, Ctrl+Backslash
  WordLeft,        // Ctrl+Left, Ctrl+B
  WordRight,       // Ctrl+Right, Ctrl+F
  EndInsert,       // Ctrl+J (and Ctrl+Enter): nothing but the end of insert mode
  FunctionKeyRow,  // Ctrl+T
  Break,           // Ctrl+C
  Refused,         // the bell, the line unchanged
  Ignored,         // nothing, no sound
};

// What `key` does in the edit line.
EditKey ClassifyEditKey(const platform::PcKey& key);

// What a byte of standard input that is not the console does: bytes 1 to 31
// act as the Ctrl keys that give them, every other byte is a text character
// (224 and 240 too: no grey keys come from a file).
EditKey ClassifyInputByte(std::uint8_t byte);

// Insert mode ends before these keys act.
bool EndsInsertMode(EditKey action);

}  // namespace zel::console
