// The pieces drawn in a real Dear ImGui frame with the program's fonts (nothing is rendered).
#include "ui/layout_panels.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "peerid/peerid_format.h"
#include "ui/app.h"
#include "ui/fixed_width_layout.h"
#include "ui/fonts.h"

namespace ui {
namespace {

// Builds a real context with the program fonts and the "aerial" theme, then opens a frame and a
// full-size undecorated window, so each test draws as the main window does. The assertions take
// the theme padding as 8 pixels and toolkit units as pixels. TearDown closes in reverse order.
class HeadlessFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No ini file, so the tests neither read nor write window settings on disk.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(980, 660);
    fonts_ = LoadFonts(io.Fonts, 1);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the texture data builds the font atlas, which NewFrame needs before it runs.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    SetProgramFonts(fonts_);
    ApplyAppTheme(app_, "aerial");
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration);
  }
  void TearDown() override {
    ImGui::End();
    ImGui::EndFrame();
    // The program fonts are cleared before the context that owns their atlas is destroyed.
    SetProgramFonts(Fonts{});
    ImGui::DestroyContext(ctx_);
  }
  // Measures in the text font, the same font the entry-width functions push.
  float TextWidth(const char* s) {
    ImGui::PushFont(fonts_.text);
    float w = ImGui::CalcTextSize(s).x;
    ImGui::PopFont();
    return w;
  }

  ImGuiContext* ctx_ = nullptr;
  Fonts fonts_;
  App app_{"ru.velmira.test"};
};

TEST_F(HeadlessFrame, TheCodeEntryFitsSixOfTheWidestCapitals) {
  float digits = TextWidth("000000"), capitals = TextWidth("ШШШШШШ");
  // The rule matters only when the capitals are the wider text; if not, the test stops here.
  ASSERT_GT(capitals, digits);  // the case the rule is for
  // Four theme paddings of 8 each.
  EXPECT_FLOAT_EQ(accessCodeEntryWidth(), capitals + 4 * 8);
  EXPECT_FLOAT_EQ(remotePeerIDEntryWidth(), (TextWidth("999 999 999") + 4 * 8) * 2);
  EXPECT_EQ(peerid::FormatPeerIDDisplay("999999999"), "999 999 999");
}

TEST_F(HeadlessFrame, FixedWidthLayoutPinsItsFirstChild) {
  fixedWidthLayout layout{123};
  // With no children the minimum size is zero.
  EXPECT_EQ(layout.MinSize({}).x, 0);
  EXPECT_EQ(layout.MinSize({}).y, 0);
  std::vector<ImVec2> children = {ImVec2(40, 22), ImVec2(500, 90)};
  // With children the width is the pinned 123 and the height is the first child's 22; the second
  // child's 500 by 90 is ignored.
  EXPECT_EQ(layout.MinSize(children).x, 123);
  EXPECT_EQ(layout.MinSize(children).y, 22);

  float given = 0;
  ImVec2 start = ImGui::GetCursorScreenPos();
  layout.Draw([&](float w) {
    given = w;
    ImGui::Button("коротко");
  });
  EXPECT_EQ(given, 123);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 123);  // exactly W, whatever the child drew
  // SameLine(0, 0) puts the cursor right at the end of the laid-out item, showing the layout took
  // exactly 123.
  ImGui::SameLine(0, 0);
  EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().x, start.x + 123);
}

TEST_F(HeadlessFrame, PanelsInsetTheirContentAndGrowToIt) {
  float inner_seen = 0;
  ImVec2 content_at;
  Panel panel = panelBlock([&](float inner) {
    inner_seen = inner;
    content_at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(10, 100));
  });
  ImVec2 start = ImGui::GetCursorScreenPos();
  // 300 wide with padding 8: inner 284, content inset by 8 at top and left, natural height 100
  // plus 16 = 116.
  float natural = panel.Draw(aerialPalette(), 300);
  EXPECT_FLOAT_EQ(inner_seen, 300 - 2 * 8);
  EXPECT_FLOAT_EQ(content_at.x, start.x + 8);
  EXPECT_FLOAT_EQ(content_at.y, start.y + 8);
  EXPECT_FLOAT_EQ(natural, 100 + 2 * 8);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 300);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 116);
  // A minimum height makes it taller, and the natural height is still reported.
  EXPECT_FLOAT_EQ(panel.Draw(aerialPalette(), 300, 200), 116);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 200);
}

// The dot keeps its colours across a theme switch and occupies 9 by 9. The theme is put back to
// "aerial" at the end.
TEST_F(HeadlessFrame, StatusDotColoursAreFixed) {
  EXPECT_EQ(statusDot(true).color(), (RGBA{76, 175, 80, 255}));
  EXPECT_EQ(statusDot(false).color(), (RGBA{229, 115, 115, 255}));
  ApplyAppTheme(app_, "dark");
  EXPECT_EQ(statusDot(true).color(), (RGBA{76, 175, 80, 255}));
  statusDot(true).Draw();
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 9);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 9);
  ApplyAppTheme(app_, "aerial");
}

// The colours of the vertices `draw` adds to the window's draw list.
std::set<ImU32> ColoursDrawn(const std::function<void()>& draw) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Vertices before this index belong to earlier drawing; only those added by `draw` are
  // collected. This works because panels merge their split channels back into the same draw list.
  int from = dl->VtxBuffer.Size;
  draw();
  std::set<ImU32> out;
  for (int i = from; i < dl->VtxBuffer.Size; ++i) out.insert(dl->VtxBuffer[i].col);
  return out;
}

// Pieces built under "aerial" and drawn with the palette in force before and after a switch to
// "dusk".
TEST_F(HeadlessFrame, ASwitchRecoloursPanelsBannersAndBarsButNotBadges) {
  // Built while "aerial" is in force, as the window builds its pieces at start.
  const ThemePalette aerial = app_.Theme()->p;
  ASSERT_EQ(aerial.ID, "aerial");
  Panel card = panelBlock([](float) {});
  Panel nav = panelBlockNav([](float) {});
  Panel tip = tipBanner("совет");
  AccentBar bar = accentBar(28);
  StepHeader badge = stepHeader("1", "Шаг", "", aerial);
  auto drawn = [&](const ThemePalette& p) {
    struct {
      std::set<ImU32> card, nav, tip, bar, badge;
    } out;
    out.card = ColoursDrawn([&] { card.Draw(p, 300); });
    out.nav = ColoursDrawn([&] { nav.Draw(p, 300); });
    out.tip = ColoursDrawn([&] { tip.Draw(p, 300); });
    out.bar = ColoursDrawn([&] { bar.Draw(p); });
    out.badge = ColoursDrawn([&] { badge.Draw(); });
    return out;
  };
  // Every piece shows its aerial colour while aerial is in force.
  auto before = drawn(app_.Theme()->p);
  EXPECT_TRUE(before.card.count(aerial.Card.ToU32()));
  EXPECT_TRUE(before.card.count(aerial.Border.ToU32()));
  EXPECT_TRUE(before.nav.count(aerial.Nav.ToU32()));
  EXPECT_TRUE(before.tip.count(aerial.Hover.ToU32()));
  EXPECT_TRUE(before.bar.count(aerial.Focus.ToU32()));
  EXPECT_TRUE(before.badge.count(aerial.Primary.ToU32()));

  // After the switch the panels, banner and bar take the dusk palette they are handed.
  ApplyAppTheme(app_, "dusk");
  const ThemePalette dusk = ThemeByID("dusk");
  auto after = drawn(app_.Theme()->p);
  EXPECT_TRUE(after.card.count(dusk.Card.ToU32()));
  EXPECT_TRUE(after.card.count(dusk.Border.ToU32()));
  // The old card fill must be gone, not merely joined by the new one.
  EXPECT_FALSE(after.card.count(aerial.Card.ToU32()));
  EXPECT_TRUE(after.nav.count(dusk.Nav.ToU32()));
  EXPECT_TRUE(after.tip.count(dusk.Hover.ToU32()));
  EXPECT_TRUE(after.tip.count(dusk.Border.ToU32()));
  EXPECT_TRUE(after.bar.count(dusk.Focus.ToU32()));
  EXPECT_FALSE(after.bar.count(aerial.Focus.ToU32()));
  // The badge keeps the colours it was built with.
  EXPECT_TRUE(after.badge.count(aerial.Primary.ToU32()));
  EXPECT_FALSE(after.badge.count(dusk.Primary.ToU32()));
  EXPECT_EQ(badge.badgeFill(), aerial.Primary);
  EXPECT_EQ(badge.badgeText(), aerial.Text);
  // Pieces built now take the new colours.
  EXPECT_EQ(stepHeader("2", "Шаг", "", app_.Theme()->p).badgeFill(), dusk.Primary);
  // Restores the theme the fixture set up.
  ApplyAppTheme(app_, "aerial");
}

TEST_F(HeadlessFrame, SpacersAndBarsTakeTheirSizes) {
  float y0 = ImGui::GetCursorScreenPos().y;
  // The cursor moves exactly 8, item spacing included.
  vSpace(8);
  EXPECT_FLOAT_EQ(ImGui::GetCursorScreenPos().y, y0 + 8);
  accentBar(36).Draw(aerialPalette());
  // The bar is 3 wide whatever height is asked for.
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 3);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 36);
}

}  // namespace
}  // namespace ui
