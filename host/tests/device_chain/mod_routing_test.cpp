// A modulator card's routing section drawn alone: the picker window that the "Add Routing" button
// opens and closes, its search text, and the rows that switch, set the depth of and remove a
// routing, each with the one command that repeats the edit for the engine.

#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "device_chain/mod_routing.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace plix::device_chain {
namespace {

namespace cmd = commands::cmd;
using Kind = model::LiveModTarget::Kind;

model::LiveModRouting routing(Kind kind, float amount, std::uint64_t slot = 0) {
    model::LiveModRouting r;
    r.target.kind = kind;
    r.target.slot_index = slot;
    r.amount = amount;
    r.enabled = true;
    return r;
}

struct Section {
    ui::test::HeadlessUi ui{ImVec2(1200, 900)};
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    model::LiveModulator modulator;
    commands::RackLocation rack{0, 0};
    RoutingNames names;
    int changed = 0;
    float card_y = 760;

    Section() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        modulator.id = Uuid::new_v4();
        modulator.name = "LFO";
    }
    std::function<void()> body() {
        return [this] {
            // Low on the screen, as the device chain is: the picker opens above.
            ImGui::SetNextWindowPos(ImVec2(0, card_y));
            ImGui::SetNextWindowSize(ImVec2(1200, 140));
            ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
            if (routing_section(modulator, rack, names, tx)) ++changed;
            ImGui::End();
        };
    }
    void frame() { ui.frame(body()); }
    bool click(const std::string& label) { return ui.click(label, body()); }
    const ui::WidgetRecord* widget(const std::string& label) { return ui.window().widgets.find(label); }
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    // Drags the widget by `dy` points (up is negative), in small steps as a hand does.
    void drag(const std::string& label, float dy) {
        frame();
        const auto* w = widget(label);
        ASSERT_NE(w, nullptr) << label;
        ImVec2 p = w->center();
        ui.move_pointer(p);
        frame();
        ui.press(true);
        frame();
        const int steps = 10;
        for (int i = 0; i < steps; ++i) {
            p.y += dy / steps;
            ui.move_pointer(p);
            frame();
        }
        ui.press(false);
        frame();
    }
};

TEST(ModTargetsRouting, RowsSendEnabledClampedAmountsAndRemoveTheRightIndex) {
    Section s;
    s.modulator.routings = {routing(Kind::TrackVolume, 0.5f), routing(Kind::FxParam, 0.25f, 1),
                            routing(Kind::TrackPan, 1.7f)};
    s.frame();
    s.sent();

    ASSERT_TRUE(s.click("routing on 1"));
    auto out = s.sent();
    ASSERT_EQ(out.size(), 1u);
    const auto* on = out[0].get_if<cmd::SetModRoutingEnabled>();
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->route, 1u);
    EXPECT_FALSE(on->enabled);
    EXPECT_EQ(on->modulator, s.modulator.id);
    EXPECT_FALSE(s.modulator.routings[1].enabled);
    EXPECT_TRUE(s.modulator.routings[0].enabled);
    EXPECT_EQ(s.changed, 1) << "a switched routing is a change of the project";

    // Far past either end of the range: the depth stops at +1 or -1, and a drag that cannot move
    // it further sends nothing more; a stored depth beyond the range comes back into it.
    const struct {
        std::size_t index;
        float dy;
        float want;
    } drags[] = {{0, -2000, 1.0f}, {0, -50, 1.0f}, {1, 2000, -1.0f}, {2, -20, 1.0f}};
    for (const auto& d : drags) {
        const float before = s.modulator.routings[d.index].amount;
        s.drag(fmt::format("routing depth {}", d.index), d.dy);
        EXPECT_FLOAT_EQ(s.modulator.routings[d.index].amount, d.want) << d.index;
        std::vector<float> amounts;
        for (const auto& c : s.sent()) {
            const auto* a = c.get_if<cmd::SetModRoutingAmount>();
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->route, d.index);
            EXPECT_GE(a->amount, -1.0f);
            EXPECT_LE(a->amount, 1.0f);
            amounts.push_back(a->amount);
        }
        if (before == d.want) {
            EXPECT_TRUE(amounts.empty()) << d.index;
        } else {
            ASSERT_FALSE(amounts.empty()) << d.index;
            EXPECT_FLOAT_EQ(amounts.back(), d.want) << "the engine ends where the card does";
        }
    }
    EXPECT_NE(s.widget("+100%"), nullptr);
    EXPECT_NE(s.widget("-100%"), nullptr);

    s.changed = 0;
    ASSERT_TRUE(s.click("remove routing 1"));
    out = s.sent();
    ASSERT_EQ(out.size(), 1u);
    const auto* gone = out[0].get_if<cmd::RemoveModRouting>();
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->route, 1u);
    ASSERT_EQ(s.modulator.routings.size(), 2u);
    EXPECT_EQ(s.modulator.routings[0].target.kind, Kind::TrackVolume);
    EXPECT_EQ(s.modulator.routings[1].target.kind, Kind::TrackPan) << "the later routing moves up";
    EXPECT_EQ(s.changed, 1) << "the caller hears of the change once";
}

TEST(ModTargetsRouting, SevenRoutingsTakeTwoColumnsOfTheColumnWidth) {
    Section s;
    for (int i = 0; i < 7; ++i) s.modulator.routings.push_back(routing(Kind::FxParam, 0.1f * i, i));
    s.frame();
    s.frame();
    const auto* first = s.widget("routing on 0");
    const auto* sixth = s.widget("routing on 5");
    const auto* seventh = s.widget("routing on 6");
    ASSERT_TRUE(first && sixth && seventh);
    EXPECT_FLOAT_EQ(sixth->min.x, first->min.x);
    EXPECT_GT(sixth->min.y, first->min.y);
    EXPECT_FLOAT_EQ(seventh->min.y, first->min.y) << "the seventh heads the second column";
    EXPECT_GE(seventh->min.x - first->min.x, routing_column_width);
    // Every row keeps inside its column.
    for (int i = 0; i < 6; ++i) {
        const auto* x = s.widget(fmt::format("remove routing {}", i));
        ASSERT_NE(x, nullptr);
        EXPECT_LE(x->max.x, seventh->min.x) << i;
    }
}

ImGuiWindow* picker_window() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (!(w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active &&
            std::string(w->Name).find("###mod_routing_picker_") != std::string::npos)
            return w;
    return nullptr;
}

// The picker opens at its button, however short its list: just above it when the button is low on
// the screen, just below it when there is no room above; opening a section moves nothing.
TEST(ModTargetsRouting, ThePickerOpensAtItsButton) {
    const struct {
        float card_y;
        bool above;
    } cases[] = {{760, true}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card_y);
        Section s;
        s.card_y = c.card_y;
        s.frame();
        ASSERT_TRUE(s.click("Add Routing"));
        s.frame();
        const auto* button = s.widget("Add Routing");
        ASSERT_NE(button, nullptr);
        const ImGuiWindow* picker = picker_window();
        ASSERT_NE(picker, nullptr);
        EXPECT_NEAR(picker->Pos.x, button->min.x, 1.0f);
        if (c.above) {
            EXPECT_LE(picker->Pos.y + picker->Size.y, button->min.y);
            EXPECT_GT(picker->Pos.y + picker->Size.y, button->min.y - 20) << "its bottom edge meets the button";
        } else {
            EXPECT_GE(picker->Pos.y, button->max.y);
            EXPECT_LT(picker->Pos.y, button->max.y + 20) << "its top edge meets the button";
        }
    }
}

TEST(ModTargetsRouting, AddRoutingOpensAndClosesThePickerWindow) {
    Section s;
    s.frame();
    EXPECT_FALSE(routing_picker_open(s.modulator.id));
    EXPECT_EQ(s.widget("Filter parameters\u2026"), nullptr);
    ASSERT_TRUE(s.click("Add Routing"));
    s.frame();
    EXPECT_TRUE(routing_picker_open(s.modulator.id));
    const auto* search = s.widget("Filter parameters\u2026");
    ASSERT_NE(search, nullptr) << "the picker shows its search row";
    const auto* button = s.widget("Add Routing");
    ASSERT_NE(button, nullptr);
    EXPECT_LT(search->min.y, button->min.y) << "the picker stands above the button";

    ASSERT_TRUE(s.click("Add Routing"));
    s.frame();
    EXPECT_FALSE(routing_picker_open(s.modulator.id)) << "the second click closes it";
    EXPECT_EQ(s.widget("Filter parameters\u2026"), nullptr);

    // A routing chosen in the picker leaves it open for the next one; only the button or the
    // window's close button shuts it.
    ASSERT_TRUE(s.click("Add Routing"));
    s.frame();
    ASSERT_TRUE(routing_picker_open(s.modulator.id));
    ASSERT_TRUE(s.click("  Volume"));
    ASSERT_EQ(s.modulator.routings.size(), 1u);
    EXPECT_TRUE(routing_picker_open(s.modulator.id)) << "choosing a target keeps the picker open";
    s.frame();
    s.frame();
    EXPECT_NE(s.widget("Filter parameters\u2026"), nullptr);
    auto out = s.sent();
    ASSERT_EQ(out.size(), 1u);
    const auto* add = out[0].get_if<cmd::AddModRouting>();
    ASSERT_NE(add, nullptr);
    EXPECT_FLOAT_EQ(add->amount, 0.5f);
    ASSERT_TRUE(s.click("  Pan"));
    EXPECT_EQ(s.modulator.routings.size(), 2u) << "a second target is chosen in the same opening";
    EXPECT_TRUE(routing_picker_open(s.modulator.id));
    ASSERT_TRUE(s.click("Add Routing"));
    EXPECT_FALSE(routing_picker_open(s.modulator.id));

    // The window's own close button closes it as well.
    ASSERT_TRUE(s.click("Add Routing"));
    s.frame();
    ASSERT_TRUE(routing_picker_open(s.modulator.id));
    ImGuiWindow* picker = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (!(w->Flags & ImGuiWindowFlags_ChildWindow) &&
            std::string(w->Name).find("###mod_routing_picker_") != std::string::npos)
            picker = w;
    ASSERT_NE(picker, nullptr);
    EXPECT_FLOAT_EQ(picker->Size.x, 340);
    const float size = ImGui::GetCurrentContext()->FontSize;
    const ImVec2 close(picker->Rect().Max.x - ImGui::GetStyle().FramePadding.x - size * 0.5f,
                       picker->Pos.y + ImGui::GetStyle().FramePadding.y + size * 0.5f);
    s.ui.move_pointer(close);
    s.frame();
    s.ui.press(true);
    s.frame();
    s.ui.press(false);
    s.frame();
    s.frame();
    s.frame();
    EXPECT_FALSE(routing_picker_open(s.modulator.id));
    EXPECT_EQ(s.widget("Filter parameters\u2026"), nullptr);
    ASSERT_TRUE(s.click("Add Routing"));
    s.frame();
    EXPECT_TRUE(routing_picker_open(s.modulator.id)) << "closed by its button, the next click opens it";
}

// The picker is as tall as its list, so that its search row stands near the button (it had kept
// the screen's height whatever the list, its search row a screen away); and what is typed once it
// opens goes to the search without a click on the field.
TEST(ModTargetsRouting, ThePickerHugsItsListAndTakesWhatIsTypedAtOnce) {
    Section s;
    s.frame();
    ASSERT_TRUE(s.click("Add Routing"));
    s.frame();
    s.frame();
    const auto* button = s.widget("Add Routing");
    const auto* search = s.widget("Filter parameters\u2026");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(search, nullptr);
    const ImGuiWindow* picker = picker_window();
    ASSERT_NE(picker, nullptr);
    const ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->ParentWindow == picker &&
            std::string(w->Name).find("mod_routing_targets") != std::string::npos)
            list = w;
    ASSERT_NE(list, nullptr);
    EXPECT_LE(picker->Pos.y + picker->Size.y - (list->Pos.y + list->Size.y), ImGui::GetStyle().WindowPadding.y + 2)
        << "no empty room under the list";
    EXPECT_GE(list->Size.y, list->ContentSize.y - 1) << "the whole list in sight";
    EXPECT_LT(button->min.y - search->min.y, list->Size.y + 4 * ImGui::GetFrameHeight()) << "the search row near the button";
    const float top = picker->Pos.y;

    ImGui::GetIO().AddInputCharactersUTF8("pa");
    s.frame();
    s.frame();
    EXPECT_NE(s.widget("  Pan"), nullptr) << "the typed filter is applied";
    EXPECT_EQ(s.widget("  Volume"), nullptr);
    // Filtered, the list is shorter, and the window keeps its place under the pointer.
    const ImGuiWindow* after = picker_window();
    ASSERT_NE(after, nullptr);
    EXPECT_FLOAT_EQ(after->Pos.y, top);
}

TEST(ModTargetsRouting, SearchTextAndOpenFlagAreKeptPerModulator) {
    Section s;
    const Uuid first = s.modulator.id;
    s.ui.shared().memory.insert_persisted(ui::memory_id("mod_routing_search_" + first.to_string()), std::string("PA"));
    ASSERT_TRUE(s.click("Add Routing"));
    s.frame();
    EXPECT_NE(s.widget("  Pan"), nullptr) << "the search is matched in lower case";
    EXPECT_EQ(s.widget("  Volume"), nullptr);

    // The same card drawing another modulator: its picker is closed and has no search.
    s.modulator.id = Uuid::new_v4();
    s.frame();
    s.frame();
    EXPECT_EQ(s.widget("  Pan"), nullptr);
    ASSERT_TRUE(s.click("Add Routing"));
    s.frame();
    EXPECT_NE(s.widget("  Volume"), nullptr);
    EXPECT_TRUE(routing_picker_open(first)) << "the first modulator's picker stays as it was";
}

TEST(ModTargetsRouting, ListenIsOfferedOnlyOnATracksRack) {
    for (std::uint64_t kind : {0u, 1u, 2u}) {
        Section s;
        s.rack = {kind, 0};
        s.frame();
        s.frame();
        EXPECT_EQ(s.widget("Listen") != nullptr, kind == 0) << int(kind);
        EXPECT_NE(s.widget("Add Routing"), nullptr);
    }
}

}  // namespace
}  // namespace plix::device_chain
