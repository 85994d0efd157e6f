// The glyphs the screens use, out to the terminal and back, and what a
// terminal's typed characters become.
#include <gtest/gtest.h>

#include "runtime/screen/glyphs.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/term/terminal_backend.h"

namespace vtl::screen {
namespace {

TEST(Cp437, ScreenGlyphsRoundTrip) {
  struct Case {
    std::uint8_t byte;
    const char* glyph;
  } cases[] = {
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xC8, "╚"}, {0xBC, "╝"},
      {0xDA, "┌"}, {0xC4, "─"}, {0xBF, "┐"}, {0xB3, "│"}, {0xC0, "└"}, {0xD9, "┘"},
      {0xC2, "┬"}, {0xC1, "┴"}, {0xB2, "▓"}, {0xB1, "▒"}, {0xB0, "░"}, {0xDB, "█"},
      {0xDF, "▀"}, {0xDC, "▄"}, {0x04, "♦"}, {0x07, "•"}, {0x18, "↑"}, {0x19, "↓"},
      {0x00, " "}, {0x82, "é"}, {0xE1, "ß"}, {0x9C, "£"},
  };
  for (const auto& c : cases) {
    // Built from a count and a character, the string keeps byte 0x00 as one character; a C string
    // would end up empty.
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(glyphs_utf8(byte), c.glyph) << "byte " << int{c.byte};
    if (c.byte == 0x00) continue;  // shown as a blank, which reads back as 0x20
    EXPECT_EQ(cp437_from_utf8(c.glyph), byte) << c.glyph;
  }
}

TEST(Cp437, EveryByteShowsAsOnePrintableCharacter) {
  for (int b = 0; b < 256; ++b) {
    const std::string g = glyphs_utf8(std::string(1, static_cast<char>(b)));
    char32_t c = 0;
    // Decoding from position 0 must consume the whole string, which proves that the byte became
    // exactly one character. ASSERT is used because c means nothing otherwise.
    ASSERT_EQ(decode_utf8(g, 0, c), g.size()) << b;
    EXPECT_GE(c, U' ') << "byte " << b << " would reach the terminal as a control character";
    EXPECT_NE(c, U'\x7F') << b;
  }
}

TEST(Cp437, ProgramTextsWithCharactersTheCodePageLacksAreRefused) {
  std::string error;
  // The strict conversion refuses the whole text and names the code point, while the lenient one
  // puts a single question mark in place of the three-byte character and keeps the rest.
  EXPECT_FALSE(cp437_from_utf8("cost: 5 €", &error));
  EXPECT_NE(error.find("U+20AC"), std::string::npos) << error;
  EXPECT_EQ(cp437_from_utf8_lenient("5 € ok"), "5 ? ok");
}

TEST(TerminalInput, TypedCharactersBecomeCodePageBytesOrTheKeyOfACharacterItLacks) {
  struct Case {
    char32_t typed;
    // There are three outcomes: a code page byte, a special key for characters that cannot be
    // entered, and no key for control characters. The diamond converts to byte 0x04 in the round
    // trip above, yet typing it gives the special key, since that byte is a control code as input.
    std::optional<int> code;
  } cases[] = {
      {U'a', 'a'},         {U'Z', 'Z'},       {U' ', ' '},       {U'~', '~'},
      {U'é', 0x82},        {U'ñ', 0xA4},      {U'£', 0x9C},      {U'½', 0xAB},
      {U'€', keys::kNotInCodePage},  // not in the code page: accept says so
      {U'中', keys::kNotInCodePage}, {U'😀', keys::kNotInCodePage},
      {U'☺', keys::kNotInCodePage},  // the picture of a control byte: not text
      {U'♦', keys::kNotInCodePage},
      {U'\x01', std::nullopt},       {U'\x1B', std::nullopt},     {U'\x7F', std::nullopt},
      {U'\u0085', std::nullopt},  // a control character of Latin-1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(term::key_for_typed(c.typed), c.code) << "U+" << std::hex << static_cast<unsigned>(c.typed);
    if (c.code && *c.code != keys::kNotInCodePage) {
      EXPECT_TRUE(keys::is_char(*c.code));
    }
  }
  // If this key passed as a character, an unsupported one could be taken for text.
  EXPECT_FALSE(keys::is_char(keys::kNotInCodePage));
}

TEST(Keys, CodesOfAltKeys) {
  // An Alt code is 1024 plus the upper-case character: N is 78, giving 1102, and the digit 1 is
  // 49, giving 1073. Lower case is folded first, or n would give 1134.
  EXPECT_EQ(keys::alt('N'), 1102);
  EXPECT_EQ(keys::alt('n'), 1102);
  EXPECT_EQ(keys::alt('1'), 1073);
  EXPECT_EQ(keys::alt('9'), 1081);
  EXPECT_EQ(keys::alt('0'), 1072);
  // Function keys count from 2048, so F10 is 2058 and lies apart from the Alt codes.
  EXPECT_EQ(keys::f(10), 2058);
  EXPECT_TRUE(keys::is_alt(1102));
  EXPECT_FALSE(keys::is_alt(keys::kF1));
}

}  // namespace
}  // namespace vtl::screen
