/*
 * Tests the font setup in three layers: the static glyph-range table is checked for shape and
 * coverage without any toolkit state, the candidate lists are checked against an overridden
 * executable path, and LoadFonts runs against a fresh Dear ImGui context for each test. The
 * LoadFonts tests build the atlas and check font names, glyphs and the Oblique face, so they pass
 * only where the DejaVu files are found in the candidate folders; the built-in fallback font would
 * fail them.
 */
#include "ui/fonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/paths.h"
#include "base/utf8.h"

namespace ui {
namespace {

// Every code point of the program's texts that is not a Cyrillic letter or ASCII.
constexpr char kPunctuation[] = "— – … • « » № · × − ≠ → ← ● ‐ ‹ › \u00A0";

// Linear scan over the zero-terminated pairs, stopping at the first entry that is 0, the same end
// marker Dear ImGui reads.
bool Covered(const ImWchar* ranges, char32_t c) {
  for (; ranges[0] != 0; ranges += 2) {
    if (c >= ranges[0] && c <= ranges[1]) return true;
  }
  return false;
}

TEST(ProgramGlyphRanges, WellFormedAndCoverTheProgramsTexts) {
  const ImWchar* ranges = ProgramGlyphRanges();
  ImWchar previous_last = 0;
  for (const ImWchar* r = ranges; r[0] != 0; r += 2) {
    ASSERT_NE(r[1], 0) << "odd number of entries";
    EXPECT_LE(r[0], r[1]);
    // Each start must exceed the previous end, so the table is sorted and no code point is in two
    // ranges: for (0x20,0x7E) then (0xA0,0xFF) this compares 0xA0 with 0x7E.
    EXPECT_GT(r[0], previous_last);  // sorted, not overlapping
    previous_last = r[1];
  }
  for (char32_t c = 0x20; c <= 0x7E; ++c) EXPECT_TRUE(Covered(ranges, c)) << int(c);
  for (char32_t c = 0x400; c <= 0x52F; ++c) EXPECT_TRUE(Covered(ranges, c)) << int(c);
  for (char32_t c = 0x2000; c <= 0x206F; ++c) EXPECT_TRUE(Covered(ranges, c)) << int(c);
  std::string_view s = kPunctuation;
  while (!s.empty()) {
    // DecodeRune reads one UTF-8 sequence from the front, and its size says how many bytes to
    // drop, so a three-byte dash advances by three.
    base::Rune r = base::DecodeRune(s);
    EXPECT_TRUE(Covered(ranges, r.rune)) << std::hex << int(r.rune);
    s.remove_prefix(size_t(r.size));
  }
  EXPECT_FALSE(Covered(ranges, 0x4E00));  // CJK stays out: the atlas would grow for nothing
}

TEST(FontCandidates, NextToTheProgramFirstThenTheSystem) {
  base::testing::OverrideExecutablePath("/opt/velmira/velmira");
  auto regular = RegularFontCandidates();
  auto bold = BoldFontCandidates();
  // Reset before the assertions, so a failing check does not leave the override in place for later
  // tests.
  base::testing::OverrideExecutablePath(std::nullopt);
  ASSERT_GE(regular.size(), 2u);
  EXPECT_EQ(regular[0], "/opt/velmira/DejaVuSans.ttf");
  EXPECT_EQ(regular[1], "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_EQ(bold[0], "/opt/velmira/DejaVuSans-Bold.ttf");
}

class LoadFontsTest : public ::testing::Test {
 protected:
  // Each test gets its own context and atlas, so fonts added in one test do not carry into the
  // next.
  void SetUp() override { ctx_ = ImGui::CreateContext(); }
  void TearDown() override { ImGui::DestroyContext(ctx_); }
  ImGuiContext* ctx_ = nullptr;
};

TEST_F(LoadFontsTest, DejaVuAtTheThemeSizesWithCyrillicAndPunctuation) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  Fonts fonts = LoadFonts(atlas, 1.0f);
  ASSERT_TRUE(atlas->Build());
  EXPECT_EQ(ImGui::GetIO().FontDefault, fonts.text);
  EXPECT_FLOAT_EQ(fonts.text->FontSize, kTextSize);
  EXPECT_FLOAT_EQ(fonts.text_bold->FontSize, kTextSize);
  EXPECT_FLOAT_EQ(fonts.sub_heading->FontSize, kSubHeadingSize);
  EXPECT_FLOAT_EQ(fonts.heading->FontSize, kHeadingSize);
  EXPECT_EQ(kTextSize, 13);
  EXPECT_EQ(kSubHeadingSize, 14);
  EXPECT_EQ(kHeadingSize, 16);
  ASSERT_NE(fonts.text->ConfigData, nullptr);
  EXPECT_STRNE(fonts.text->GetDebugName(), "ProggyClean.ttf, 13px");

  EXPECT_FLOAT_EQ(fonts.italic->FontSize, kTextSize);
  EXPECT_NE(fonts.italic, fonts.text);
  EXPECT_NE(std::string(fonts.italic->GetDebugName()).find("Oblique"), std::string::npos)
      << fonts.italic->GetDebugName();
  for (ImFont* font :
       {fonts.text, fonts.text_bold, fonts.sub_heading, fonts.heading, fonts.italic}) {
    for (ImWchar c : {ImWchar(u'Ж'), ImWchar(u'ё'), ImWchar(u'№'), ImWchar(u'—'), ImWchar(u'…'),
                      ImWchar(u'«'), ImWchar(u'»'), ImWchar(u'•'), ImWchar(u'A')}) {
      EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << font->GetDebugName() << " " << int(c);
    }
  }
  // Bold glyphs are wider than regular ones at the same size.
  EXPECT_GT(fonts.text_bold->FindGlyph(u'Ж')->AdvanceX, fonts.text->FindGlyph(u'Ж')->AdvanceX);
}

TEST_F(LoadFontsTest, ScalesWithTheContentScale) {
  Fonts fonts = LoadFonts(ImGui::GetIO().Fonts, 2.0f);
  ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
  EXPECT_FLOAT_EQ(fonts.text->FontSize, 26);
  EXPECT_FLOAT_EQ(fonts.heading->FontSize, 32);
}

}  // namespace
}  // namespace ui
