// The routing picker's list of targets: which sections each rack owner sees, the filter, the
// fallback and plug-in slot bodies, the recent list, and the routing an entry adds.

#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "device_chain/routing_targets.hpp"
#include "ui/app_memory.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include <filesystem>

#include <cmath>

namespace plix::device_chain {
namespace {

namespace at = model::autom_target;
using Kind = model::LiveModTarget::Kind;

// Builds a parameter descriptor by hand, in the form the picker expects from the engine. The
// detail is optional: "Cutoff" with the detail "Hz" is listed as "    Cutoff (Hz)", while an empty
// detail leaves the bare name.
commands::AutomatableParam param(std::string name, std::string group, model::AutomTarget target, std::string detail = {}) {
    commands::AutomatableParam p;
    p.name = std::move(name);
    p.group = std::move(group);
    p.detail = std::move(detail);
    p.target = target;
    return p;
}

// The number of values matters because a slot without descriptors is listed one row per value.
// Giving a path turns the slot into a plug-in, whose rows wait for descriptors instead.
model::FxSlotData fx(std::string name, std::size_t values, std::optional<std::string> path = std::nullopt) {
    model::FxSlotData s;
    s.fx_type = std::move(name);
    s.values.assign(values, 0.0f);
    s.plugin_path = std::move(path);
    return s;
}

// Holds what the target list reads and writes, and draws it in a headless window. The callable
// from body() captures this object's address, so a Picker must stay in place and outlive the
// frames drawn with it.
struct Picker {
    ui::test::HeadlessUi ui{ImVec2(900, 2000)};
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    // The routings of the modulator being edited. A click on an entry appends here as well as
    // sending a command, so the tests check both.
    std::vector<model::LiveModRouting> routings;
    RoutingNames names;
    // Tests change these lists and not the matching fields of names, which body() overwrites from
    // them in each frame.
    std::vector<commands::AutomatableParam> track_params, master_params, bus_params;
    std::vector<model::FxSlotData> track_fx, master_fx, bus_fx;
    std::vector<model::MidiFxSlotData> midi;
    // The first number decides which sections appear. The tests use 0 for a track, 1 for a return,
    // which sees no master effects, and 2 for the master, which sees no return effects.
    commands::RackLocation owner{0, 0};
    std::string filter;

    // Both ends of the channel stay in the Picker, so what the list sends waits in the queue until
    // a test reads it.
    Picker() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
    }
    std::function<void()> body() {
        return [this] {
            // Copying again in each frame lets a test change a list between two frames and see the
            // result in the next one.
            names.track_params = track_params;
            names.track_fx = track_fx;
            names.master_params = master_params;
            names.master_fx = master_fx;
            names.midi_fx = midi;
            // Without the clear, each frame would append one more return named "Verbs" and its
            // sections would pile up.
            names.returns.clear();
            if (!bus_fx.empty()) names.returns.push_back({"Verbs", bus_fx, bus_params});
            // A fixed place and a tall window give long lists room and keep the entries where the
            // simulated pointer expects them.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 2000));
            ImGui::Begin("picker", nullptr, ImGuiWindowFlags_NoDecoration);
            RoutingTargetInputs in{owner, routings, Uuid{}, names, tx, filter};
            routing_target_list(in);
            ImGui::End();
        };
    }
    // Returns the labels in drawing order, which several tests rely on when they read the rows
    // after a header. Two frames are drawn so that the record read comes from a frame that already
    // used the present fields.
    std::vector<std::string> labels() {
        ui.frame(body());
        ui.frame(body());
        std::vector<std::string> out;
        for (const auto& w : ui.window().widgets.last_frame()) out.push_back(w.label);
        return out;
    }
    // Draws two frames through labels(), so the answer reflects the fields as they are now and not
    // as they were at the last click.
    bool has(const std::string& label) {
        const auto l = labels();
        return std::find(l.begin(), l.end(), label) != l.end();
    }
    // The extra frame first lays the list out with the present fields, so the label is looked up
    // in a current layout. Callers assert the result, which makes a missing entry fail at the
    // click.
    bool click(const std::string& label) {
        ui.frame(body());
        return ui.click(label, body());
    }
    // Empties the queue and drops commands of other kinds. A second call therefore reports just
    // what was sent since the first.
    std::vector<commands::cmd::AddModRouting> added() {
        std::vector<commands::cmd::AddModRouting> out;
        while (auto c = rx.try_recv())
            if (const auto* a = c->get_if<commands::cmd::AddModRouting>()) out.push_back(*a);
        return out;
    }
    // Counting also drains the queue, so the commands counted here can't be inspected afterwards.
    std::size_t sent_routings() { return added().size(); }
    // The entries drawn: the labels that begin with two spaces and a letter or four spaces.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        // rfind with position 0 matches at the start of the string only. Headers that begin with
        // an icon fail the first test, and rows marked with a small triangle after the two spaces
        // are dropped by the second.
        for (const auto& l : labels())
            if (l.rfind("  ", 0) == 0 && l.rfind("  \u25b8", 0) != 0) out.push_back(l);
        return out;
    }
};

// The icon is part of the label, and labels are looked up by their full text, so expected effect
// titles have to carry it too.
std::string fx_glyph() { return ui::icons::text(0xE2DE); }
std::string instrument_title() { return ui::icons::text(ui::icons::piano_keys) + " Instrument"; }

// A character the font lacks is drawn as a '?': every section title and entry of a list with every
// kind of section open must be made of characters the font has.
TEST(ModTargets, EveryTitleAndEntryIsDrawnWithCharactersTheFontHas) {
    // One slot of each rack, a MIDI effect and an instrument parameter together bring up the
    // section kinds whose titles are checked.
    Picker p;
    p.track_params = {param("Cutoff", "PolySynth", at::SynthParam{7}, "Hz")};
    p.track_fx = {fx("Delay", 4)};
    p.master_fx = {fx("Reverb", 4)};
    p.bus_fx = {fx("Chorus", 3)};
    p.midi = {model::MidiFxSlotData{}};
    // The instrument section starts closed, and its entries are not drawn until the header is
    // clicked.
    ASSERT_TRUE(p.click(instrument_title()));
    const auto labels = p.labels();
    // Guards the loop below: with the section closed, the entry labels would be missing and their
    // characters would pass unchecked.
    ASSERT_NE(std::find(labels.begin(), labels.end(), "    Cutoff (Hz)"), labels.end()) << "the instrument is open";
    const ImFont* font = p.ui.shared().fonts.font(10);
    for (const auto& label : labels)
        EXPECT_TRUE(ui::test::glyphs_missing(font, label).empty()) << label;
}

TEST(ModTargets, AnEntryAddsItsRoutingOnce) {
    Picker p;
    p.track_params = {param("Cutoff", "PolySynth", at::SynthParam{7}, "Hz")};
    // The header click opens the section. Only then does the entry exist to be clicked.
    ASSERT_TRUE(p.click(instrument_title()));
    ASSERT_TRUE(p.click("    Cutoff (Hz)"));
    ASSERT_EQ(p.routings.size(), 1u);
    EXPECT_EQ(p.routings[0].target.kind, Kind::SynthParam);
    EXPECT_EQ(p.routings[0].target.param_id, 7u);
    EXPECT_FLOAT_EQ(p.routings[0].amount, 0.5f);
    EXPECT_TRUE(p.routings[0].enabled);
    // Reading the queue here also empties it, so the count after the second click covers that
    // click alone.
    const auto sent = p.added();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].amount, 0.5f);
    // The command carries its route kind as a plain 32-bit number, separate from the Kind enum of
    // the model, hence the cast.
    EXPECT_EQ(sent[0].target.type, static_cast<std::uint32_t>(commands::RouteKind::SynthParam));
    EXPECT_EQ(sent[0].target.param_id, 7u);
    EXPECT_EQ(sent[0].rack.kind, 0u);
    // The same target a second time must neither grow the list nor send a command.
    ASSERT_TRUE(p.click("    Cutoff (Hz)"));
    EXPECT_EQ(p.routings.size(), 1u) << "a target the modulator drives already";
    EXPECT_EQ(p.sent_routings(), 0u);
    // Pan belongs to the track's own section, which needs no opening. Its indent is two spaces,
    // against four for the instrument's entries.
    ASSERT_TRUE(p.click("  Pan"));
    EXPECT_EQ(p.routings.back().target.kind, Kind::TrackPan);
}

TEST(ModTargets, EffectSectionsByNameOrBySlot) {
    Picker p;
    // Two slots of one effect share a section.
    p.track_params = {param("Mix", "Chorus", at::FxParam{0, 2}), param("Mix", "Chorus", at::FxParam{1, 2})};
    p.track_fx = {fx("Chorus", 4), fx("Chorus", 4)};
    // With descriptors present the header carries the effect's name alone. The fallback further
    // down adds the slot number.
    ASSERT_TRUE(p.click(fx_glyph() + " Chorus"));
    auto l = p.labels();
    EXPECT_EQ(std::count(l.begin(), l.end(), fx_glyph() + " Chorus"), 1);
    // Both slots have a parameter called Mix, so one shared section shows two rows with the same
    // label.
    EXPECT_EQ(std::count(l.begin(), l.end(), "    Mix"), 2);
    ASSERT_TRUE(p.click("    Mix"));
    EXPECT_EQ(p.routings.back().target.kind, Kind::FxParam);
    // The label is ambiguous, and the click lands on the first of the two rows, which belongs to
    // slot 0.
    EXPECT_EQ(p.routings.back().target.slot_index, 0u);
    EXPECT_EQ(p.routings.back().target.param_index, 2u);

    // No descriptor passes: a section per slot, its values named by the effect's table, at most 16.
    Picker f;
    // There are no descriptors to match here, and the filter must not thin out the fallback rows
    // either: they are listed whole.
    f.filter = "zzz";
    f.track_fx = {fx("Delay", 20), fx("Mystery", 3)};
    // Slot numbers in titles count from one, so [1] is slot index 0.
    ASSERT_TRUE(f.click(fx_glyph() + " [1] Delay"));
    ASSERT_TRUE(f.click(fx_glyph() + " [2] Mystery"));
    l = f.labels();
    const auto first = std::find(l.begin(), l.end(), fx_glyph() + " [1] Delay");
    const auto second = std::find(l.begin(), l.end(), fx_glyph() + " [2] Mystery");
    ASSERT_TRUE(first < second);
    // Subtracting the two header positions and one more leaves the rows between them: 16, although
    // the Delay slot has 20 values.
    EXPECT_EQ(second - first - 1, 16);
    // The rows run to the end of the list, so nothing follows the last slot. An effect without a
    // table of names gets P0, P1 and so on.
    EXPECT_EQ(std::vector<std::string>(second + 1, l.end()), (std::vector<std::string>{"  P0", "  P1", "  P2"}));
}

TEST(ModTargets, EachOwnerSeesItsSections) {
    Picker p;
    p.track_fx = {fx("Chorus", 2)};
    // The second slot is a plug-in with no values of its own, so its rows can come only from
    // descriptors.
    p.master_fx = {fx("Limiter", 2), fx("Verb", 0, "/p/verb.clap")};
    p.bus_fx = {fx("Reverb", 2)};
    p.midi = {{model::MidiFxType::of(model::MidiFxKind::Arpeggiator), false, {}},
              {model::MidiFxType::script("/s/a.plfx"), false, {}}};
    const std::string master = fx_glyph() + " Master FX", bus = fx_glyph() + " Verbs FX",
                      midi = ui::icons::text(0xE340) + " MIDI FX";
    auto l = p.labels();
    for (const auto& s : {master, bus, midi}) EXPECT_NE(std::find(l.begin(), l.end(), s), l.end()) << s;
    // A return's rack loses the master section and the track's Volume, but still sees the return
    // effects.
    p.owner = {1, 0};
    l = p.labels();
    EXPECT_EQ(std::find(l.begin(), l.end(), master), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), bus), l.end());
    EXPECT_EQ(std::find(l.begin(), l.end(), "  Volume"), l.end());
    p.owner = {2, 0};
    l = p.labels();
    EXPECT_NE(std::find(l.begin(), l.end(), master), l.end());
    EXPECT_EQ(std::find(l.begin(), l.end(), bus), l.end());
    // A plug-in on the master lists its parameters once the engine named them.
    ASSERT_TRUE(p.click(fx_glyph() + " [M2] Verb"));
    // Until a descriptor for the plug-in arrives, a placeholder stands in for its parameters.
    EXPECT_TRUE(p.has("  Loading params..."));
    // FxParam{1, 3} names slot 1, the one titled [M2], and parameter 3. The routing made from it
    // below has the master's own kind, because the section and not the descriptor decides that.
    p.master_params = {param("Size", "Verb", at::FxParam{1, 3})};
    ASSERT_TRUE(p.click("  Size"));
    EXPECT_EQ(p.routings.back().target.kind, Kind::MasterFxParam);
    EXPECT_EQ(p.routings.back().target.slot_index, 1u);
    EXPECT_EQ(p.routings.back().target.param_index, 3u);
}

// A section's header is strong text at 11 points: two headers differ in width by what their
// titles differ in the bold face.
TEST(ModTargets, SectionHeadersAreStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    // Two titles of one section kind that differ only by the effect's name: the difference of
    // their drawn widths tells the face apart whatever padding the header adds.
    const struct {
        const char* what;
        commands::RackLocation owner;
        // Chooses which rack receives the two slots, the return's or the master's.
        bool on_bus;
        std::string long_title, short_title;
        float size;
    } cases[] = {
        {"master slot header", {2, 0}, false, fx_glyph() + " [M1] Limiter Wide Open", fx_glyph() + " [M2] Verb", 11},
        {"return slot caption", {1, 0}, true, "[R1\u00b71] Limiter Wide Open", "[R1\u00b72] Verb", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picker p;
        // The bold face is set before the first frame, so the titles measured below are already
        // laid out with it.
        p.ui.shared().fonts.set_bold_path(bold);
        p.owner = c.owner;
        auto& slots = c.on_bus ? p.bus_fx : p.master_fx;
        slots.push_back(fx("Limiter Wide Open", 2));
        slots.push_back(fx("Verb", 2));
        // Called for the frames it draws. The labels are dropped, and the widths are read from the
        // widget records.
        p.labels();
        // Gives -1 for a label that was not drawn, which the check for a positive width turns into
        // a failure.
        const auto width_of = [&](const std::string& label) {
            for (const auto& w : p.ui.window().widgets.last_frame())
                if (w.label == label) return w.max.x - w.min.x;
            return -1.0f;
        };
        // Both titles carry the same padding, so it cancels out and the remaining difference comes
        // from the text alone.
        const float drawn = width_of(c.long_title) - width_of(c.short_title);
        ASSERT_GT(width_of(c.short_title), 0.0f);
        const ImFont* strong = p.ui.shared().fonts.font(c.size, ui::FontFamily::Bold);
        const ImFont* regular = p.ui.shared().fonts.font(c.size);
        // The huge maximum width and a wrap width of 0 keep the text on one line, so the result is
        // its full length.
        const auto text = [&](const ImFont* f, const std::string& t) { return f->CalcTextSizeA(c.size, 1e9f, 0, t.c_str()).x; };
        const float want_strong = text(strong, c.long_title) - text(strong, c.short_title);
        const float want_regular = text(regular, c.long_title) - text(regular, c.short_title);
        // The comparison below proves something only if the two faces would give clearly different
        // widths.
        ASSERT_GT(std::fabs(want_strong - want_regular), 1.0f);
        // Asks which face is nearer instead of demanding an exact width, which leaves room for
        // rounding in the layout.
        EXPECT_LT(std::fabs(drawn - want_strong), std::fabs(drawn - want_regular));
    }
}

TEST(ModTargets, MidiEffectsListOnlyModulatableParameters) {
    Picker p;
    p.midi = {{model::MidiFxType::script("/s/a.plfx"), false, {}},
              {model::MidiFxType::of(model::MidiFxKind::Arpeggiator), false, {}}};
    const std::string header = ui::icons::text(0xE340) + " [F#2] Arpeggiator";
    // A script slot has no section here, yet it still counts: the arpeggiator after it is titled
    // [F#2] and routes with slot index 1.
    EXPECT_FALSE(p.has(ui::icons::text(0xE340) + " [F#1] Script"));
    ASSERT_TRUE(p.click(header));
    auto l = p.labels();
    const auto at_header = std::find(l.begin(), l.end(), header);
    ASSERT_NE(at_header, l.end());
    EXPECT_EQ(std::vector<std::string>(at_header + 1, l.end()),
              (std::vector<std::string>{"  Rate", "  Octaves", "  Gate", "  Fixed Vel", "  Swing", "  Vel Spread"}));
    ASSERT_TRUE(p.click("  Gate"));
    EXPECT_EQ(p.routings.back().target.kind, Kind::MidiFxParam);
    EXPECT_EQ(p.routings.back().target.slot_index, 1u);
    // Gate is the third row shown but has index 3, not 2. The index refers to the effect's own
    // parameters, including those the list leaves out.
    EXPECT_EQ(p.routings.back().target.param_index, 3u);
}

TEST(ModTargets, RecentListIgnoresTheFilterAndClears) {
    Picker p;
    p.track_params = {param("Cutoff", "PolySynth", at::SynthParam{7}), param("Gain", "Plug", at::PluginParam{9})};
    // The stored ids are found by the track's id, so the key must be built from the same
    // names.track the list is drawn with. body() leaves that field alone.
    p.ui.shared().memory.insert_persisted(ui::memory_id("__mod_recent_params/" + p.names.track.to_string()),
                                          std::vector<std::uint32_t>{9, 42, 7});
    p.filter = "zzz";
    const std::string title = ui::icons::text(0xE19A) + " Recent";
    auto l = p.labels();
    const auto at_title = std::find(l.begin(), l.end(), title);
    ASSERT_NE(at_title, l.end());
    // The rows keep the stored order: 9 is Gain, 42 matches no descriptor, and 7 is Cutoff.
    EXPECT_EQ(*(at_title + 1), "    Gain");
    EXPECT_EQ(*(at_title + 2), "    Cutoff") << "an id without a descriptor is left out";
    ASSERT_TRUE(p.click("    Gain"));
    EXPECT_EQ(p.routings.back().target.kind, Kind::PluginParam);
    ASSERT_TRUE(p.click("Clear recent"));
    EXPECT_FALSE(p.has(title));
}

TEST(ModTargets, SearchFiltersEntriesByNameGroupAndEffect) {
    Picker p;
    p.track_params = {param("Cutoff", "Filter", at::SynthParam{1}), param("Resonance", "Filter", at::SynthParam{2}),
                      param("Attack", "Amp", at::SynthParam{3}), param("Time", "Delay", at::FxParam{0, 1}),
                      param("Feedback", "Delay", at::FxParam{0, 2})};
    p.track_fx = {fx("Delay", 4)};
    // Sections are opened before a filter is set and stay open while it changes, so each case
    // below sees their entries.
    ASSERT_TRUE(p.click(instrument_title()));
    ASSERT_TRUE(p.click(fx_glyph() + " Delay"));
    // The cases cover a match without regard to case ("cut" finds Cutoff), by group ("filter"), by
    // effect ("delay") and inside a word ("back" finds Feedback). Volume and Pan obey the filter
    // as well.
    const struct {
        const char* filter;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {"  Volume", "  Pan", "    Cutoff", "    Resonance", "    Attack", "    Time", "    Feedback"}},
        {"cut", {"    Cutoff"}},
        {"filter", {"    Cutoff", "    Resonance"}},
        {"delay", {"    Time", "    Feedback"}},
        {"back", {"    Feedback"}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        p.filter = c.filter;
        auto e = p.entries();
        // A search that leaves no effect parameter falls back to the track's slots, listed whole.
        std::erase_if(e, [](const std::string& l) { return l.rfind("    ", 0) != 0 && l != "  Volume" && l != "  Pan"; });
        EXPECT_EQ(e, c.entries) << c.filter;
    }
}

TEST(ModTargets, OnlyModulatableParametersAppear) {
    Picker p;
    // The engine's list of a track also names what no modulator may drive.
    p.track_params = {param("Volume", "Track", at::TrackVolume{}), param("Trim", "Track", at::TrackTrim{}),
                      param("CC 7", "MIDI", at::MidiCC{7}), param("Cutoff", "Synth", at::SynthParam{4})};
    p.midi = {{model::MidiFxType::of(model::MidiFxKind::Marbles), false, {}}};
    ASSERT_TRUE(p.click(instrument_title()));
    const std::string marbles = ui::icons::text(0xE340) + " [F#1] Random Gates";
    ASSERT_TRUE(p.click(marbles));
    const auto e = p.entries();
    // The engine's descriptor for Volume must not repeat the row that the track's section already
    // has.
    EXPECT_EQ(std::count(e.begin(), e.end(), "  Volume"), 1) << "once, in the Track section";
    EXPECT_EQ(std::count(e.begin(), e.end(), "    Cutoff"), 1);
    // Each name is given with the indent it would have in its section, because the comparison is
    // for the whole label.
    for (const char* never : {"    Trim", "    CC 7", "    Volume", "  Sync", "  Sync Div", "  Seed", "  Outputs"})
        EXPECT_EQ(std::find(e.begin(), e.end(), never), e.end()) << never;
    // Proves that the section is open, without which the absences checked above would say nothing
    // about it.
    EXPECT_NE(std::find(e.begin(), e.end(), "  Note Len"), e.end()) << "a modulatable one is listed";
    // A search that names only parameters no modulator may drive shows no section for them.
    p.filter = "seed";
    EXPECT_FALSE(p.has(marbles));
}

}  // namespace
}  // namespace plix::device_chain
