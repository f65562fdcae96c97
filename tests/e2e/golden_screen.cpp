// Golden screens. The layers are first turned into an expected grid of
// (glyph, code) per cell, padded to the screen's size; the comparison walks
// the grid once and keeps the differing cells; the message is built only
// when the comparison fails.
#include "tests/e2e/golden_screen.h"

#include <cstdio>
#include <optional>
#include <sstream>

#include "tests/e2e/cp437.h"

namespace zel::e2e {
namespace {

// At most this many differing cells are listed in words.
constexpr int kListedDiffs = 20;

// Splits UTF-8 into code points; nullopt for a malformed sequence.
std::optional<std::vector<char32_t>> DecodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07;
    } else {
      return std::nullopt;
    }
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Whether a cell shows `look`.
bool Matches(const Look& look, const Cell& cell) {
  return look.any || (look.fg == cell.fg && look.bg == cell.bg && look.blink == cell.blink);
}

// "12 on 0, blinking" for a cell or a look.
std::string Describe(int fg, int bg, bool blink) {
  std::string s = std::to_string(fg) + " on " + std::to_string(bg);
  if (blink) s += ", blinking";
  return s;
}

// The legend's code for what a cell shows: the expected one when it fits,
// else the first code that fits, else '?'.
char CodeFor(const Legend& legend, const Cell& cell, char expected) {
  const auto it = legend.codes.find(expected);
  if (it != legend.codes.end() && !it->second.any && Matches(it->second, cell)) return expected;
  for (const auto& [code, look] : legend.codes) {
    if (!look.any && Matches(look, cell)) return code;
  }
  return '?';
}

// The expectation for one cell.
struct ExpectedCell {
  char32_t ch = U' ';
  char code = '.';
};

// One differing cell.
struct Diff {
  int row = 0;
  int col = 0;
  bool text = false;
  bool attr = false;
};

// The layers turned into a grid, or why they cannot be.
struct Expectation {
  std::vector<std::vector<ExpectedCell>> cells;
  std::string error;
};

// Builds the expected grid for a screen of cols x rows; attrs may be absent.
Expectation Build(int cols, int rows, const std::vector<std::string>& text_layer,
                  const std::vector<std::string>* attr_layer, const Legend& legend) {
  Expectation e;
  e.cells.assign(static_cast<std::size_t>(rows),
                 std::vector<ExpectedCell>(static_cast<std::size_t>(cols), ExpectedCell{U' ', legend.pad}));
  if (static_cast<int>(text_layer.size()) > rows) {
    e.error = "the text layer has " + std::to_string(text_layer.size()) + " rows, the screen " +
              std::to_string(rows);
    return e;
  }
  for (std::size_t r = 0; r < text_layer.size(); ++r) {
    const auto glyphs = DecodeUtf8(text_layer[r]);
    if (!glyphs) {
      e.error = "text layer row " + std::to_string(r + 1) + " is not UTF-8";
      return e;
    }
    if (static_cast<int>(glyphs->size()) > cols) {
      e.error = "text layer row " + std::to_string(r + 1) + " has " + std::to_string(glyphs->size()) +
                " glyphs, the screen " + std::to_string(cols) + " columns";
      return e;
    }
    for (std::size_t c = 0; c < glyphs->size(); ++c) e.cells[r][c].ch = (*glyphs)[c];
  }
  if (attr_layer == nullptr) return e;
  if (legend.codes.find(legend.pad) == legend.codes.end()) {
    e.error = std::string("the legend has no entry for its pad code '") + legend.pad + "'";
    return e;
  }
  if (static_cast<int>(attr_layer->size()) > rows) {
    e.error = "the attribute layer has " + std::to_string(attr_layer->size()) + " rows, the screen " +
              std::to_string(rows);
    return e;
  }
  for (std::size_t r = 0; r < attr_layer->size(); ++r) {
    const std::string& line = (*attr_layer)[r];
    if (static_cast<int>(line.size()) > cols) {
      e.error = "attribute layer row " + std::to_string(r + 1) + " has " + std::to_string(line.size()) +
                " codes, the screen " + std::to_string(cols) + " columns";
      return e;
    }
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (legend.codes.find(line[c]) == legend.codes.end()) {
        e.error = std::string("attribute layer row ") + std::to_string(r + 1) + " column " +
                  std::to_string(c + 1) + ": code '" + line[c] + "' is not in the legend";
        return e;
      }
      e.cells[r][c].code = line[c];
    }
  }
  return e;
}

// The cells where the screen differs from the expectation.
std::vector<Diff> Compare(const VtScreen& screen, const Expectation& e, const Legend* legend) {
  std::vector<Diff> diffs;
  for (int r = 1; r <= screen.Rows(); ++r) {
    for (int c = 1; c <= screen.Cols(); ++c) {
      const ExpectedCell& want = e.cells[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      const Cell got = screen.At(r, c);
      Diff d{r, c, got.ch != want.ch, false};
      if (legend != nullptr) d.attr = !Matches(legend->codes.at(want.code), got);
      if (d.text || d.attr) diffs.push_back(d);
    }
  }
  return diffs;
}

// The two layers side by side, expected | shown, with ^ under differing cells.
std::string SideBySide(const VtScreen& screen, const Expectation& e, const Legend* legend,
                       const std::vector<Diff>& diffs) {
  const int rows = screen.Rows(), cols = screen.Cols();
  std::vector<std::string> marks_text(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), ' '));
  std::vector<std::string> marks_attr = marks_text;
  for (const Diff& d : diffs) {
    if (d.text) marks_text[static_cast<std::size_t>(d.row - 1)][static_cast<std::size_t>(d.col - 1)] = '^';
    if (d.attr) marks_attr[static_cast<std::size_t>(d.row - 1)][static_cast<std::size_t>(d.col - 1)] = '^';
  }
  std::ostringstream out;
  auto number = [](int r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%3d", r);
    return std::string(buf);
  };
  out << "text, expected | shown:\n";
  for (int r = 1; r <= rows; ++r) {
    std::string want;
    for (const ExpectedCell& cell : e.cells[static_cast<std::size_t>(r - 1)]) want += Utf8(cell.ch);
    out << number(r) << "|" << want << "|" << screen.Row(r) << "|\n";
    const std::string& m = marks_text[static_cast<std::size_t>(r - 1)];
    if (m.find('^') != std::string::npos) out << "   |" << m << "|" << m << "|\n";
  }
  if (legend == nullptr) return out.str();
  out << "attributes, expected | shown ('?' = a look the legend does not name):\n";
  for (int r = 1; r <= rows; ++r) {
    std::string want, got;
    for (int c = 1; c <= cols; ++c) {
      const char code = e.cells[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)].code;
      want += code;
      got += CodeFor(*legend, screen.At(r, c), code);
    }
    out << number(r) << "|" << want << "|" << got << "|\n";
    const std::string& m = marks_attr[static_cast<std::size_t>(r - 1)];
    if (m.find('^') != std::string::npos) out << "   |" << m << "|" << m << "|\n";
  }
  return out.str();
}

// The failure message: the differing cells in words, then both layers.
std::string Report(const VtScreen& screen, const Expectation& e, const Legend* legend,
                   const std::vector<Diff>& diffs) {
  std::ostringstream out;
  out << "the screen differs from the expectation in " << diffs.size() << " cell(s):\n";
  int listed = 0;
  for (const Diff& d : diffs) {
    if (listed++ == kListedDiffs) {
      out << "  ...\n";
      break;
    }
    const ExpectedCell& want = e.cells[static_cast<std::size_t>(d.row - 1)][static_cast<std::size_t>(d.col - 1)];
    const Cell got = screen.At(d.row, d.col);
    out << "  row " << d.row << ", column " << d.col << ": expected '" << Utf8(want.ch) << "'";
    if (legend != nullptr) {
      const Look& look = legend->codes.at(want.code);
      out << " as " << want.code << " (" << (look.any ? std::string("any") : Describe(look.fg, look.bg, look.blink))
          << ")";
    }
    out << ", shown '" << got.text << "'";
    if (legend != nullptr) out << " as " << Describe(got.fg, got.bg, got.blink);
    out << "\n";
  }
  out << SideBySide(screen, e, legend, diffs);
  const ScreenPos cursor = screen.CursorPos();
  out << "cursor at row " << cursor.row << " column " << cursor.col << "\n";
  return out.str();
}

// The comparison behind ExpectScreen and ExpectText.
::testing::AssertionResult Check(const VtScreen& screen, const std::vector<std::string>& text_layer,
                                 const std::vector<std::string>* attr_layer, const Legend& legend) {
  const Expectation e = Build(screen.Cols(), screen.Rows(), text_layer, attr_layer, legend);
  if (!e.error.empty()) return ::testing::AssertionFailure() << "bad golden screen: " << e.error;
  const Legend* used = attr_layer != nullptr ? &legend : nullptr;
  const std::vector<Diff> diffs = Compare(screen, e, used);
  if (diffs.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Report(screen, e, used, diffs);
}

}  // namespace

// Compares the whole screen with a text layer and an attribute layer.
::testing::AssertionResult ExpectScreen(const VtScreen& screen, const std::vector<std::string>& text_layer,
                                        const std::vector<std::string>& attr_layer, const Legend& legend) {
  return Check(screen, text_layer, &attr_layer, legend);
}

// The same for a session's screen as it stands.
::testing::AssertionResult ExpectScreen(const PtySession& session, const std::vector<std::string>& text_layer,
                                        const std::vector<std::string>& attr_layer, const Legend& legend) {
  return Check(session.Screen(), text_layer, &attr_layer, legend);
}

// Compares only the text of the whole screen.
::testing::AssertionResult ExpectText(const VtScreen& screen, const std::vector<std::string>& text_layer) {
  return Check(screen, text_layer, nullptr, Legend{});
}

// Reads the session until its screen matches both layers.
::testing::AssertionResult AwaitScreen(PtySession& session, const std::vector<std::string>& text_layer,
                                       const std::vector<std::string>& attr_layer, const Legend& legend,
                                       Millis timeout) {
  const VtScreen& now = session.Screen();
  const Expectation first = Build(now.Cols(), now.Rows(), text_layer, &attr_layer, legend);
  if (!first.error.empty()) return ::testing::AssertionFailure() << "bad golden screen: " << first.error;
  const auto matches = [&](const VtScreen& s) {
    const Expectation e = Build(s.Cols(), s.Rows(), text_layer, &attr_layer, legend);
    return e.error.empty() && Compare(s, e, &legend).empty();
  };
  if (session.WaitUntil(matches, "the expected screen", timeout)) return ::testing::AssertionSuccess();
  const std::string why = session.Ended() ? "the program ended (" + session.Status().Describe() + ") first; "
                                          : "no match within " + std::to_string(timeout.count()) + " ms; ";
  return ::testing::AssertionFailure() << why
                                       << Check(session.Screen(), text_layer, &attr_layer, legend).message();
}

}  // namespace zel::e2e
