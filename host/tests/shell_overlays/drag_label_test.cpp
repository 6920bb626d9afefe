// The label that follows the pointer while something is dragged: its icon by the payload's kind,
// its place beside the pointer, and nothing while nothing is dragged or the pointer is away.

#include "../ui/headless_ui.hpp"

#include "app/drag_label.hpp"
#include "ui/color.hpp"

#include <gtest/gtest.h>

namespace plix::app {
namespace {

TEST(DragLabel, IconByKind) {
    struct Case {
        DragPayload payload;
        const char* icon;
    } cases[] = {
        {drag::AudioFile{"/s/kick.wav", "kick.wav"}, "\uea9a"},
        {drag::Instrument{"builtin://polysynth", "Poly", true}, "\ue2de"},
        {drag::Effect{"/p/verb.clap", "Verb"}, "\ue2de"},
        {drag::Chords{4.0, {}, "Cmaj7"}, "\ue340"},
    };
    for (const auto& c : cases) EXPECT_STREQ(drag_icon(c.payload), c.icon) << payload_name(c.payload);
}

TEST(DragLabel, FollowsThePointerWhileAPayloadIsInFlight) {
    ui::test::HeadlessUi ui(ImVec2(800, 600));
    auto& in = ui.window().input;
    const auto body = [] { draw_drag_label(); };
    const ImU32 fill = ui::rgba(30, 32, 38, 220);

    in.pointer_known = true;
    in.pointer_x = 200;
    in.pointer_y = 150;
    ui.frame(body);
    EXPECT_FALSE(ui.has_colour(fill)) << "nothing dragged";

    ui.frame([] { set_drag_payload(drag::Effect{"/p/verb.clap", "Verb"}); });
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(ui.has_fill(fill, ImVec2(212, 162), ImVec2(400, 220)));
    EXPECT_FALSE(ui.has_fill(fill, ImVec2(0, 0), ImVec2(211, 161))) << "right of and below the pointer";
    const auto* name = ui.window().widgets.find("Verb");
    ASSERT_NE(name, nullptr);
    EXPECT_GE(name->min.x, 212 + 8);
    EXPECT_GE(name->min.y, 162 + 4);

    in.pointer_known = false;
    ui.frame(body);
    EXPECT_FALSE(ui.has_colour(fill)) << "no pointer position: no label";
    in.pointer_known = true;
    ui.frame([] { clear_drag_payload(); });
    ui.frame(body);
    EXPECT_FALSE(ui.has_colour(fill));
}

}  // namespace
}  // namespace plix::app
