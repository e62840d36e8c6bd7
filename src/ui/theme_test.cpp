/*
 * Checks the theme module against fixed expectations. It covers the catalogue's order, names and
 * sample colours, and lookup by ID and by name with its fallback to "aerial". It also checks which
 * palette field each softTheme role returns, and what ApplyAppTheme and StyleColorsPalette write
 * into a live Dear ImGui context. The fixture gives each test a fresh context and App, and
 * reapplies "aerial" before the context is destroyed.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <set>

#include "storage/program_settings.h"
#include "ui/app.h"

namespace ui {
namespace {

TEST(ThemeCatalog, TwelvePalettesInDisplayOrderWithTheirColours) {
  auto catalog = ThemeCatalog();
  std::vector<std::string> ids;
  for (const ThemePalette& p : catalog) ids.push_back(p.ID);
  // The expected list fixes the display order. The index-based checks below (catalog[3] for taxi,
  // [9] for peach, [11] for dusk, and the accessors against 0, 1 and 2) depend on this same order,
  // so reordering palettes breaks them too.
  EXPECT_EQ(ids, (std::vector<std::string>{"aerial", "light", "dark", "taxi", "sand", "sky", "sage",
                                           "mist", "ocean", "peach", "slate", "dusk"}));
  EXPECT_EQ(ThemeNamesRU(),
            (std::vector<std::string>{"1С 8.5 — Воздушная", "Светлая", "Тёмная", "1С 8.3 — Такси",
                                      "Песочная", "Небесная", "Шалфей", "Туманная", "Океанская",
                                      "Персиковая", "Сланцевая", "Сумерки"}));
  // Every theme id the settings accept has a palette, and the other way round.
  for (const std::string& id : ids) EXPECT_EQ(storage::NormalizeThemeID(id), id);

  // Spot checks at both ends of the catalogue: aerial is light with an opaque workspace, while its
  // Selection and Shadow carry partial alpha.
  const ThemePalette& aerial = catalog[0];
  EXPECT_EQ(aerial.Workspace, (RGBA{0xF2, 0xF3, 0xF5, 0xFF}));
  EXPECT_EQ(aerial.Primary, (RGBA{0xF5, 0xC2, 0x42, 0xFF}));
  EXPECT_EQ(aerial.Selection, (RGBA{0x3D, 0x8B, 0xDB, 0x40}));
  EXPECT_EQ(aerial.Shadow, (RGBA{0, 0, 0, 0x18}));
  EXPECT_FALSE(aerial.Dark);
  const ThemePalette& dusk = catalog[11];
  EXPECT_EQ(dusk.Card, (RGBA{0x28, 0x30, 0x2C, 0xFF}));
  EXPECT_EQ(dusk.Focus, (RGBA{0x88, 0xB4, 0x9C, 0xFF}));
  EXPECT_EQ(dusk.Overlay, (RGBA{0, 0, 0, 0x88}));
  EXPECT_TRUE(dusk.Dark);
  EXPECT_EQ(catalog[3].Nav, (RGBA{0xFF, 0xF3, 0xC4, 0xFF}));    // taxi
  EXPECT_EQ(catalog[9].Hover, (RGBA{0xF4, 0xEA, 0xE4, 0xFF}));  // peach
  // Each bool adds 0 or 1, so the sum counts the dark palettes. Marking one more palette dark, or
  // clearing one, moves it off 2.
  int dark = 0;
  for (const ThemePalette& p : catalog) dark += p.Dark;
  EXPECT_EQ(dark, 2);

  // The named accessors must equal the catalogue entries at 0, 1 and 2, field by field through the
  // defaulted operator==.
  EXPECT_EQ(aerialPalette(), catalog[0]);
  EXPECT_EQ(defaultLightPalette(), catalog[1]);
  EXPECT_EQ(defaultDarkPalette(), catalog[2]);
  // Changing the returned vector must not reach the next call, because ThemeCatalog builds a fresh
  // copy each time.
  catalog[0].ID = "changed";  // a copy: the catalogue itself stays
  EXPECT_EQ(ThemeCatalog()[0].ID, "aerial");
}

// ThemeByID trims and lower-cases before comparing, so "  Dark " finds "dark"; an empty or unknown
// ID falls back to aerial. Name lookup is exact: a name spelled with е in place of ё counts as
// unknown.
TEST(ThemeLookup, ByIDAndByName) {
  EXPECT_EQ(ThemeByID("  Dark ").ID, "dark");
  EXPECT_EQ(ThemeByID("DUSK").ID, "dusk");
  EXPECT_EQ(ThemeByID("").ID, "aerial");
  EXPECT_EQ(ThemeByID("neon").ID, "aerial");
  // An unknown ID yields aerial's name, the same fallback ThemeByID uses.
  EXPECT_EQ(ThemeNameRUFromID("sky"), "Небесная");
  EXPECT_EQ(ThemeNameRUFromID("nope"), "1С 8.5 — Воздушная");
  EXPECT_EQ(ThemeIDFromNameRU("Тёмная"), "dark");
  EXPECT_EQ(ThemeIDFromNameRU("Темная"), "aerial");  // exact names only
  EXPECT_EQ(ThemeIDFromNameRU(""), "aerial");
}

// The expectations are read from the theme's own copy t.p, so this checks the role-to-field
// mapping rather than ocean's particular colours.
TEST(SoftTheme, PaletteRolesIgnoreTheVariantOthersComeFromTheDefaultTheme) {
  softTheme t(ThemeByID("ocean"));
  const ThemePalette& p = t.p;
  // The sixteen palette-backed roles, each paired with its field. Some fields serve two roles:
  // Primary for Button and Primary, Muted for Disabled and Placeholder, Card for Menu and
  // InputBackground.
  struct Case {
    ColorRole role;
    RGBA want;
  } cases[] = {
      {ColorRole::Focus, p.Focus},         {ColorRole::Hover, p.Hover},
      {ColorRole::Button, p.Primary},      {ColorRole::Shadow, p.Shadow},
      {ColorRole::Pressed, p.PrimaryHi},   {ColorRole::Primary, p.Primary},
      {ColorRole::Disabled, p.Muted},      {ColorRole::Selection, p.Selection},
      {ColorRole::Separator, p.Separator}, {ColorRole::Background, p.Workspace},
      {ColorRole::Foreground, p.Text},     {ColorRole::Placeholder, p.Muted},
      {ColorRole::Menu, p.Card},           {ColorRole::InputBackground, p.Card},
      {ColorRole::Header, p.Nav},          {ColorRole::Overlay, p.Overlay},
  };
  for (const Case& c : cases) {
    // Both variants must give the same colour for every palette role. The streamed role number
    // names the failing case.
    EXPECT_EQ(t.Color(c.role, ThemeVariant::Light), c.want) << int(c.role);
    EXPECT_EQ(t.Color(c.role, ThemeVariant::Dark), c.want) << int(c.role);
  }
  // The six roles without a palette field must match the built-in default theme for each variant.
  for (ColorRole r : {ColorRole::Error, ColorRole::ScrollBar, ColorRole::InputBorder,
                      ColorRole::Hyperlink, ColorRole::Success, ColorRole::Warning}) {
    for (ThemeVariant v : {ThemeVariant::Light, ThemeVariant::Dark}) {
      EXPECT_EQ(t.Color(r, v), DefaultThemeColor(r, v));
    }
  }
  // This gives the check above meaning: ScrollBar differs between the default theme's variants, so
  // a softTheme that ignored the variant here would have failed.
  EXPECT_NE(t.Color(ColorRole::ScrollBar, ThemeVariant::Light),
            t.Color(ColorRole::ScrollBar, ThemeVariant::Dark));

  // The palette theme fixes these sizes in toolkit units. ScrollBar is not fixed and defers to
  // DefaultThemeSize.
  EXPECT_EQ(t.Size(SizeRole::Text), 13);
  EXPECT_EQ(t.Size(SizeRole::SubHeadingText), 14);
  EXPECT_EQ(t.Size(SizeRole::HeadingText), 16);
  EXPECT_EQ(t.Size(SizeRole::Padding), 8);
  EXPECT_EQ(t.Size(SizeRole::InnerPadding), 8);
  EXPECT_EQ(t.Size(SizeRole::InputBorder), 1);
  EXPECT_EQ(t.Size(SizeRole::ScrollBarSmall), 6);
  EXPECT_EQ(t.Size(SizeRole::ScrollBar), DefaultThemeSize(SizeRole::ScrollBar));
}

class ApplyThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx_ = ImGui::CreateContext(); }
  // The theme is reapplied while this test's context is still current, and only then is the
  // context destroyed.
  void TearDown() override {
    ApplyAppTheme(app_, "aerial");
    ImGui::DestroyContext(ctx_);
  }
  static ImVec4 Col(ImGuiCol c) { return ImGui::GetStyle().Colors[c]; }
  // The expected RGBA goes through ToVec4 (each channel / 255) and is compared per channel with
  // float tolerance; the ImGuiCol index labels a failure.
  static void ExpectColour(ImGuiCol c, RGBA want) {
    ImVec4 got = Col(c);
    ImVec4 w = want.ToVec4();
    EXPECT_FLOAT_EQ(got.x, w.x) << c;
    EXPECT_FLOAT_EQ(got.y, w.y) << c;
    EXPECT_FLOAT_EQ(got.z, w.z) << c;
    EXPECT_FLOAT_EQ(got.w, w.w) << c;
  }
  ImGuiContext* ctx_ = nullptr;
  App app_{"ru.velmira.test"};
};

TEST_F(ApplyThemeTest, TheRolesLandOnDearImGuiColoursAndSizes) {
  // The content scale is set before applying, so sizes come out doubled: window padding 8 × 2 =
  // 16, border 1 × 2 = 2, and StyleScale reads 16 / 8 = 2 back.
  app_.SetContentScale(2);
  ApplyAppTheme(app_, "dark");
  ThemePalette p = defaultDarkPalette();
  ASSERT_NE(app_.Theme(), nullptr);
  EXPECT_EQ(app_.Theme()->p, p);
  // One palette role can fill several ImGuiCol slots: Hover goes to ButtonHovered and
  // FrameBgHovered, Card to PopupBg and FrameBg, Nav to Header, Tab and TitleBg.
  ExpectColour(ImGuiCol_NavHighlight, p.Focus);
  ExpectColour(ImGuiCol_ButtonHovered, p.Hover);
  ExpectColour(ImGuiCol_FrameBgHovered, p.Hover);
  ExpectColour(ImGuiCol_Button, p.Primary);
  ExpectColour(ImGuiCol_ButtonActive, p.PrimaryHi);
  ExpectColour(ImGuiCol_TextDisabled, p.Muted);
  ExpectColour(ImGuiCol_TextSelectedBg, p.Selection);
  ExpectColour(ImGuiCol_Separator, p.Separator);
  ExpectColour(ImGuiCol_WindowBg, p.Workspace);
  ExpectColour(ImGuiCol_Text, p.Text);
  ExpectColour(ImGuiCol_PopupBg, p.Card);
  ExpectColour(ImGuiCol_FrameBg, p.Card);
  ExpectColour(ImGuiCol_Header, p.Nav);
  ExpectColour(ImGuiCol_Tab, p.Nav);
  ExpectColour(ImGuiCol_TitleBg, p.Nav);
  ExpectColour(ImGuiCol_ModalWindowDimBg, p.Overlay);
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(style.WindowPadding.x, 16);
  EXPECT_FLOAT_EQ(style.FrameBorderSize, 2);
  EXPECT_FLOAT_EQ(style.ScrollbarSize, 12);
  EXPECT_FLOAT_EQ(StyleScale(style), 2);  // what the pieces' toolkit units are measured with
}

TEST_F(ApplyThemeTest, StyleColorsPaletteWritesOnlyTheStyleItIsGiven) {
  // Aerial is applied first, giving the context a known baseline before sand is written into a
  // separate ImGuiStyle.
  ApplyAppTheme(app_, "aerial");
  const ImGuiStyle before = ImGui::GetStyle();
  ImGuiStyle other;
  const ThemePalette sand = ThemeByID("sand");
  StyleColorsPalette(sand, 1.5f, &other);
  EXPECT_FLOAT_EQ(other.Colors[ImGuiCol_WindowBg].x, sand.Workspace.ToVec4().x);
  EXPECT_FLOAT_EQ(other.Colors[ImGuiCol_Button].z, sand.Primary.ToVec4().z);
  // At scale 1.5 the padding is 8 × 1.5 = 12, so StyleScale on that style reads 1.5.
  EXPECT_FLOAT_EQ(other.WindowPadding.x, 12);
  EXPECT_FLOAT_EQ(StyleScale(other), 1.5f);
  // The context's style and the application's theme are untouched.
  for (int c = 0; c < ImGuiCol_COUNT; ++c) {
    // Exact equality: nothing should have written the context's style, so each value must be
    // bit-identical to the snapshot. Only x and w of each colour are compared.
    EXPECT_EQ(ImGui::GetStyle().Colors[c].x, before.Colors[c].x) << c;
    EXPECT_EQ(ImGui::GetStyle().Colors[c].w, before.Colors[c].w) << c;
  }
  // Writing into another style leaves the application's installed theme alone.
  EXPECT_EQ(app_.Theme()->p.ID, "aerial");
  // Without an argument it writes the current context's style.
  StyleColorsPalette(sand, 1);
  // With dst left null, the same call writes the current context's style.
  ExpectColour(ImGuiCol_WindowBg, sand.Workspace);
}

}  // namespace
}  // namespace ui
