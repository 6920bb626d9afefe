// The granular effect's CLOUD picture: how many grains it draws, where spread puts them, when the
// arcs, the halo and the freeze colours appear; and its GRAINS card's controls.

#include "fx_fixture.hpp"

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace plix::devices::fx::test {
namespace {

std::vector<float> clouds(std::initializer_list<std::pair<std::size_t, float>> set) {
    std::vector<float> v{0.5f, 0.5f, 0, 0.5f, 0.5f, 1, 0.3f, 0, 0, 0};
    for (auto [i, x] : set) v[i] = x;
    return v;
}

const ImVec2 d0(100, 50), d1(354, 250);

TEST(CharacterPanelsClouds, GrainCountSpreadArcsAndHalo) {
    const struct {
        float density;
        std::size_t grains;
    } counts[] = {{0, 2}, {0.5f, 16}, {1, 30}, {2, 30}};
    for (const auto& c : counts)
        EXPECT_EQ(cloud_picture(clouds({{3, c.density}}), d0, d1).grains.size(), c.grains) << c.density;

    // Without spread every grain sits on the centre: the position across, the middle of the cloud area.
    const auto stacked = cloud_picture(clouds({{6, 0}, {0, 0.25f}}), d0, d1);
    for (const auto& g : stacked.grains) {
        EXPECT_FLOAT_EQ(g.x, d0.x + 254 * 0.25f);
        EXPECT_FLOAT_EQ(g.y, d0.y + (200 - 36) * 0.5f);
    }
    EXPECT_FALSE(stacked.arcs);
    EXPECT_FALSE(cloud_picture(clouds({{6, 0.029f}}), d0, d1).arcs);
    EXPECT_TRUE(cloud_picture(clouds({{6, 0.03f}}), d0, d1).arcs);
    EXPECT_FALSE(cloud_picture(clouds({{8, 0.02f}}), d0, d1).halo);
    EXPECT_TRUE(cloud_picture(clouds({{8, 1}}), d0, d1).halo);

    // Seeded by position and density only: the same values give the same grains, inside the area.
    const auto a = cloud_picture(clouds({{6, 1}, {1, 1}}), d0, d1), b = cloud_picture(clouds({{6, 1}, {1, 1}}), d0, d1);
    ASSERT_EQ(a.grains.size(), b.grains.size());
    for (std::size_t i = 0; i < a.grains.size(); ++i) {
        EXPECT_EQ(a.grains[i].x, b.grains[i].x);
        EXPECT_GE(a.grains[i].x - a.grains[i].radius, d0.x);
        EXPECT_LE(a.grains[i].y + a.grains[i].radius, d1.y - 36);
    }
    const auto moved = cloud_picture(clouds({{6, 1}, {1, 1}, {0, 0.7f}}), d0, d1);
    EXPECT_NE(moved.grains[0].x, a.grains[0].x);
}

TEST(CharacterPanelsClouds, TintFollowsTextureAndFreeze) {
    EXPECT_EQ(cloud_picture({}, d0, d1).tint, ui::rgb(100, 208, 140)) << "an empty list draws the defaults";
    EXPECT_FALSE(cloud_picture({}, d0, d1).frozen);
    const auto frozen = cloud_picture(clouds({{9, 0.5f}}), d0, d1);
    EXPECT_TRUE(frozen.frozen);
    EXPECT_EQ(frozen.tint, ui::rgb(90, 150, 255));
    EXPECT_EQ(cloud_picture(clouds({{4, 1}}), d0, d1).tint, ui::rgb(140, 217, 210));
}

TEST(CharacterPanelsClouds, TheCardsDrawAndFreezeSends) {
    HeadlessUi ui;
    PanelRig rig("Granular Clouds");
    const auto body = rig.body(clouds_panel);
    ui.frame(body);
    ui.frame(body);
    const auto* display = ui.window().widgets.find("cloud_display");
    ASSERT_NE(display, nullptr);
    EXPECT_FLOAT_EQ(display->max.x - display->min.x, 254);
    EXPECT_FLOAT_EQ(display->max.y - display->min.y, 200);
    EXPECT_EQ(rig.slot.values.size(), 10u);
    ASSERT_TRUE(click(ui, body, "\u2744 Freeze"));
    EXPECT_FLOAT_EQ(rig.slot.values[9], 1.0f);
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto p = single_param(sent[0]);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->param, 9u);
    EXPECT_FLOAT_EQ(p->value, 1.0f);
    // Frozen, the picture shows it.
    ui.frame(body);
    EXPECT_TRUE(ui.has_colour(IM_COL32(150, 190, 255, 140)));
}


// Each named knob row of the GRAINS and RESONANCE cards, drawn alone: its knobs stand left to
// right in the listed order and each drag sends its own index.
TEST(CharacterPanelsClouds, EachKnobRowLaysOutItsKnobsAndSendsTheirIndices) {
    using Row = void (*)(FxParamContext&, float);
    const struct {
        const char* fx_type;
        Row row;
        std::vector<std::pair<const char*, std::uint64_t>> knobs;
    } rows[] = {
        {"Granular Clouds", clouds_knob_row_1, {{"Pos", 0}, {"Size", 1}, {"Pitch", 2}}},
        {"Granular Clouds", clouds_knob_row_2, {{"Sprd", 6}, {"Verb", 8}, {"Wet", 5}}},
        {"Granular Clouds", clouds_knob_row_3, {{"Dens", 3}, {"Text", 4}, {"Fdbk", 7}}},
        {"Modal Resonator", resonator_knob_row_tone, {{"Freq", 0}, {"Struct", 1}, {"Bright", 2}}},
        {"Modal Resonator", resonator_knob_row_body, {{"Damp", 3}, {"Pos", 4}, {"Mix", 5}}},
        {"Modal Resonator", resonator_knob_row_space, {{"Sprd", 7}}},
    };
    HeadlessUi ui;
    for (const auto& r : rows) {
        for (std::size_t k = 0; k < r.knobs.size(); ++k) {
            PanelRig rig(r.fx_type, std::vector<float>(10, 0.5f));
            const std::function<void()> body = [&] {
                in_window([&] {
                    auto a = rig.args();
                    FxParamContext ctx = param_context(a);
                    r.row(ctx, 1.0f);
                });
            };
            ui.frame(body);
            ui.frame(body);
            float last_x = -1e9f, first_y = 0;
            for (std::size_t j = 0; j < r.knobs.size(); ++j) {
                const auto* w = ui.window().widgets.find(r.knobs[j].first);
                ASSERT_NE(w, nullptr) << r.knobs[j].first;
                if (j == 0) first_y = w->min.y;
                EXPECT_GT(w->min.x, last_x) << r.knobs[j].first;
                EXPECT_FLOAT_EQ(w->min.y, first_y) << r.knobs[j].first;
                last_x = w->max.x;
            }
            drag(ui, body, r.knobs[k].first, ImVec2(0, -10));
            const auto sent = rig.ch.sent();
            ASSERT_EQ(sent.size(), 1u) << r.knobs[k].first;
            EXPECT_EQ(single_param(sent[0])->param, r.knobs[k].second) << r.knobs[k].first;
        }
    }
}


// Every text of the CLOUD display is set in the monospace face: a glyph quad of the text's colour
// starts at the monospace glyph of its first character (the faces share one atlas).
TEST(CharacterPanelsClouds, TheDisplaysTextsAreMonospace) {
    const struct {
        std::vector<float> values;
        ImU32 colour;
        char32_t first;
        float size;
        const char* text;
    } texts[] = {
        {clouds({{2, 12}, {7, 0.5f}}), IM_COL32(112, 123, 145, 255), U'B', 8, "BUFFER"},
        {clouds({{2, 12}, {7, 0.5f}}), IM_COL32(76, 217, 100, 170), U'C', 8, "CLOUDS"},
        {clouds({{2, 12}, {7, 0.5f}}), IM_COL32(180, 185, 195, 175), U'\u00d7', 8, "grain count"},
        {clouds({{2, 12}, {7, 0.5f}}), IM_COL32(255, 210, 100, 180), U'\u25b2', 8, "pitch"},
        {clouds({{2, 12}, {7, 0.5f}}), IM_COL32(255, 200, 80, 100), U'F', 7, "FB"},
        {clouds({{2, 12}, {7, 0.5f}}), IM_COL32(76, 217, 100, 160), U'\u25cf', 8, "REC"},
        {clouds({{2, 12}, {7, 0.5f}}), IM_COL32(76, 217, 100, 160), U'5', 8, "position"},
        {clouds({{9, 1}}), IM_COL32(150, 190, 255, 140), U'F', 9, "FREEZE"},
    };
    HeadlessUi ui;
    for (const auto& t : texts) {
        PanelRig rig("Granular Clouds", t.values);
        const auto body = rig.body(clouds_panel);
        ui.frame(body);
        ui.frame(body);
        const ImFont* mono = ui.window().shared().fonts.font(t.size, ui::FontFamily::Monospace);
        const ImFontGlyph* g = ui::find_glyph(mono, static_cast<ImWchar>(t.first));
        ASSERT_NE(g, nullptr) << t.text;
        bool found = false;
        for (const auto& tri : ui.triangles())
            if (tri.colour == t.colour && tri.uv.x == g->U0 && tri.uv.y == g->V0) found = true;
        EXPECT_TRUE(found) << t.text;
    }
}


// The four shaded boxes sit in the display's corners and are cut at the buffer strip: the lower
// two start 50 points above the display's bottom edge and show only above the strip.
TEST(CharacterPanelsClouds, TheCornerBoxesSitInTheDisplaysCornersCutAtTheStrip) {
    HeadlessUi ui;
    PanelRig rig("Granular Clouds");
    const auto body = rig.body(clouds_panel);
    ui.frame(body);
    ui.frame(body);
    const auto* display = ui.window().widgets.find("cloud_display");
    ASSERT_NE(display, nullptr);
    const ImVec2 d0 = display->min, d1 = display->max;
    const struct {
        const char* corner;
        ImVec2 band_min, band_max;
        float top;
    } corners[] = {
        {"top left", d0, ImVec2(d0.x + 50, d0.y + 50), d0.y},
        {"top right", ImVec2(d1.x - 50, d0.y), ImVec2(d1.x, d0.y + 50), d0.y},
        {"bottom left", ImVec2(d0.x, d1.y - 50), ImVec2(d0.x + 50, d1.y), d1.y - 50},
        {"bottom right", ImVec2(d1.x - 50, d1.y - 50), d1, d1.y - 50},
    };
    for (const auto& c : corners) {
        const auto box = ui.ink(IM_COL32(0, 0, 0, 35), c.band_min, c.band_max);
        ASSERT_TRUE(box.any) << c.corner;
        EXPECT_NEAR(box.drawn_min.y, c.top, 0.01f) << c.corner;
        EXPECT_NEAR(box.drawn_max.y - box.drawn_min.y, 50, 0.01f) << c.corner;
        EXPECT_LE(box.clip_max.y, d1.y - 36 + 0.01f) << c.corner;
    }
}

}  // namespace
}  // namespace plix::devices::fx::test
