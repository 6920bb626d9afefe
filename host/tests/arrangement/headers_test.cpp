// The header column's controls and its context menu: each button changes the track and sends the
// matching command; "Move Up" and "Move Down" leave the interface's and the engine's track orders
// the same.

#include "view_fixture.hpp"

namespace plix::arrangement::test {
namespace {

// Drives the header column through real clicks, drags and typed text, then checks two results of
// each gesture: the track data the view holds and the commands it sent for the engine. SetUp adds
// three tracks and draws a frame, because widgets are looked up by names such as "mute:1" in what
// has been drawn. The number in a name is the row, not the track's id, so it follows the current
// order. For moves, the engine's side is played by a plain list of names: engine_move applies each
// sent command to it, and view_names gives the order to compare.
class ArrangementHeaders : public ViewFixture {
protected:
    void SetUp() override {
        add("one", 100);
        add("two", 100);
        add("three", 100);
        frame();
    }
    // The engine's order after its move command: taken out at `from`, put in before `to`.
    static void engine_move(std::vector<std::string>& names, std::uint64_t from, std::uint64_t to) {
        // Both positions count in the list before the move, and `to` may equal the size, which
        // means the end. Out of range positions leave the list alone.
        if (from >= names.size() || to > names.size() || to == from) return;
        auto n = names[from];
        names.erase(names.begin() + static_cast<std::ptrdiff_t>(from));
        // Taking the entry out shifts later ones down by one, so a downward move lands at `to` -
        // 1. With one, three, two, a move from 0 to 2 gives three, one, two; a move from 2 to 1
        // inserts at 1 unchanged.
        const auto at = from < to ? to - 1 : std::min<std::uint64_t>(to, names.size());
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), n);
    }
    std::vector<std::string> view_names() const {
        std::vector<std::string> out;
        for (const auto& t : tracks) out.push_back(t.data.name);
        return out;
    }
};

TEST_F(ArrangementHeaders, ButtonsChangeTheTrackAndSendTheirCommands) {
    ASSERT_TRUE(ui.click("mute:1", body()));
    ASSERT_TRUE(ui.click("solo:1", body()));
    ASSERT_TRUE(ui.click("arm:1", body()));
    EXPECT_TRUE(tracks[1].data.mute && tracks[1].data.solo && tracks[1].data.record_armed);
    // Three clicks go round the whole cycle. The sources are collected in the order sent, so a
    // skipped or doubled step shows up below.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.click("src:1", body()));
    auto cmds = sent();
    std::vector<model::PlaybackSource> sources;
    bool mute = false, solo = false, arm = false;
    for (auto& c : cmds) {
        if (auto* m = c.get_if<commands::cmd::SetTrackMute>()) mute = m->track == 1 && m->muted;
        if (auto* m = c.get_if<commands::cmd::SetTrackSolo>()) solo = m->track == 1 && m->solo;
        if (auto* m = c.get_if<commands::cmd::SetTrackRecordArm>()) arm = m->track == 1 && m->armed;
        if (auto* m = c.get_if<commands::cmd::SetTrackPlaybackSource>()) sources.push_back(m->source);
    }
    EXPECT_TRUE(mute && solo && arm);
    EXPECT_EQ(sources, (std::vector<model::PlaybackSource>{model::PlaybackSource::Session, model::PlaybackSource::Arrangement,
                                                           model::PlaybackSource::Auto}));
    ASSERT_TRUE(ui.click("collapse:2", body()));
    EXPECT_TRUE(tracks[2].data.collapsed);
    const auto collapsed = sent_of<commands::cmd::SetTrackCollapsed>();
    ASSERT_EQ(collapsed.size(), 1u);
    EXPECT_TRUE(collapsed[0].collapsed);
    // The collapsed row loses its buttons when it is next drawn, so a frame has to pass before the
    // lookup.
    frame();
    EXPECT_EQ(widget("mute:2"), nullptr) << "a collapsed row has no buttons";
}

// The lanes opened under a track stay under it when a track above goes and when undo brings it
// back: the rows below renumber, the tracks do not.
TEST_F(ArrangementHeaders, OpenAutomationStaysOnItsTrackThroughRemovalAndUndo) {
    ASSERT_TRUE(ui.click("auto:2", body()));
    ASSERT_GT(automation_area_height(state, tracks, 2), 0.0f);
    // Gives names rather than row numbers, so the answers can be compared across the renumbering:
    // "three" is row 2, then row 1, then row 2 again.
    const auto open_rows = [&] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (automation_area_height(state, tracks, i) > 0.0f) out.push_back(tracks[i].data.name);
        return out;
    };
    std::deque<document::UndoAction> redo;
    auto target = edit_target();
    // Applying the step that stands for an added track takes that track out, and puts the step
    // that brings it back into `redo`.
    document::apply_action(document::added_track_step(tracks[0].id), redo, target);
    frame();
    ASSERT_EQ(view_names(), (std::vector<std::string>{"two", "three"}));
    EXPECT_EQ(open_rows(), (std::vector<std::string>{"three"}));

    ASSERT_EQ(redo.size(), 1u);
    std::deque<document::UndoAction> again;
    document::apply_action(std::move(redo.front()), again, target);
    frame();
    ASSERT_EQ(view_names(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(open_rows(), (std::vector<std::string>{"three"})) << "undo brings the track back above, not the lanes";

    ASSERT_TRUE(ui.click("auto:2", body()));
    EXPECT_TRUE(open_rows().empty()) << "the button closes what it opened";
}

TEST_F(ArrangementHeaders, RenamingCommitsWhenTheFieldLosesTheKeyboard) {
    double_click_at(centre_of("name:0"));
    ASSERT_EQ(state.renaming_track, 0u);
    // The text field has to be drawn once before it can take the characters queued next.
    frame();
    ImGui::GetIO().AddInputCharactersUTF8("Drums");
    frames(2);
    // A click on an empty spot takes the keyboard away from the field, which is what commits the
    // name. The single command expected below shows that typing sends none of its own.
    click_at(ImVec2(700, 500));
    EXPECT_FALSE(state.renaming_track);
    EXPECT_EQ(tracks[0].data.name, "Drums");
    const auto renames = sent_of<commands::cmd::SetTrackName>();
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].name, "Drums");
    EXPECT_EQ(renames[0].track, 0u);
}

// A name typed or pasted in is kept as a loaded one is: cut at a character's end within 1,024
// bytes, for the record and for the engine.
TEST_F(ArrangementHeaders, ARenameLongerThanANameMayBeIsCutAsALoadedOneIs) {
    // The one-byte first letter puts each two-byte character at an odd offset, so byte 1,024 falls
    // inside one. Without it, 512 characters would fill the limit exactly and a cut through a
    // character would go unnoticed.
    std::string typed = "a";
    for (int i = 0; i < 800; ++i) typed += "\u00e9";  // two bytes each: 1,601 in all
    std::string kept = "a";
    for (int i = 0; i < 511; ++i) kept += "\u00e9";  // 1,023: the next character would pass 1,024
    double_click_at(centre_of("name:0"));
    ASSERT_EQ(state.renaming_track, 0u);
    frame();
    ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
    frames(2);
    click_at(ImVec2(700, 500));
    EXPECT_FALSE(state.renaming_track);
    EXPECT_EQ(tracks[0].data.name, kept);
    const auto renames = sent_of<commands::cmd::SetTrackName>();
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].name, kept);
}

TEST_F(ArrangementHeaders, TheHeightHandleSendsEveryFrameAndStaysWithin30And300) {
    const ImVec2 handle = centre_of("resize_h:0");
    // The span between the limits is 270, so 400 down reaches the upper one from any allowed
    // height, and 600 up reaches the lower one below.
    drag(handle, ImVec2(handle.x, handle.y + 400), 4);
    EXPECT_FLOAT_EQ(tracks[0].data.height, 300);
    const auto heights = sent_of<commands::cmd::SetTrackHeight>();
    EXPECT_GE(heights.size(), 2u);
    EXPECT_FLOAT_EQ(heights.back().height, 300);
    frame();
    // The handle has moved with the row's bottom edge, so its place is looked up again after a
    // frame.
    const ImVec2 h2 = centre_of("resize_h:0");
    drag(h2, ImVec2(h2.x, h2.y - 600), 4);
    EXPECT_FLOAT_EQ(tracks[0].data.height, 30);
}

TEST_F(ArrangementHeaders, TheFaderSetsTheVolumeFromThePointer) {
    const auto* fader = widget("vol_fader:0");
    ASSERT_NE(fader, nullptr);
    click_at(ImVec2(fader->max.x - 1, fader->center().y));  // the right end, inside the control
    // The scale ends at 2.0 on the right; the tolerance covers the one point by which the click
    // stays inside.
    EXPECT_NEAR(tracks[0].data.volume, 2.0f, 0.05f);
    const auto vols = sent_of<commands::cmd::SetTrackVolume>();
    ASSERT_FALSE(vols.empty());
    EXPECT_EQ(vols.back().track, 0u);
}

TEST_F(ArrangementHeaders, MoveUpAndDownKeepTheInterfaceAndEngineOrdersEqual) {
    std::vector<std::string> engine = view_names();
    // Open lanes are kept by track id, so the flag set here must be found at row 1 after the move.
    state.automation_shown.of(tracks[2].id) = true;
    right_click_at(centre_of("hdr_ctx:2"));
    EXPECT_NE(widget("Move Up"), nullptr);
    EXPECT_EQ(widget("Move Down"), nullptr) << "the last track cannot move down";
    ASSERT_TRUE(ui.click("Move Up", body()));
    // The list is carried on through both moves, so each round must replay just the commands sent
    // since the last one.
    for (auto& m : sent_of<commands::cmd::MoveTrack>()) engine_move(engine, m.from, m.to);
    EXPECT_EQ(view_names(), engine);
    EXPECT_EQ(view_names(), (std::vector<std::string>{"one", "three", "two"}));
    EXPECT_TRUE(state.automation_shown.get(tracks[1].id)) << "the lanes stay open on the track that moved";
    EXPECT_FALSE(state.automation_shown.get(tracks[2].id));
    EXPECT_GT(automation_area_height(state, tracks, 1), 0.0f);
    EXPECT_EQ(automation_area_height(state, tracks, 2), 0.0f);

    // Lets the menu close and the rows be drawn in their new order before the next widgets are
    // looked up.
    frames(2);
    EXPECT_NE(widget("mute:2"), nullptr) << "every row is drawn again after the move";
    right_click_at(centre_of("hdr_ctx:0"));
    EXPECT_EQ(widget("Move Up"), nullptr);
    ASSERT_TRUE(ui.click("Move Down", body()));
    for (auto& m : sent_of<commands::cmd::MoveTrack>()) engine_move(engine, m.from, m.to);
    EXPECT_EQ(view_names(), engine);
    EXPECT_EQ(view_names(), (std::vector<std::string>{"three", "one", "two"}));
}

TEST_F(ArrangementHeaders, TheMenuLeavesTheCostlyJobsAsRequests) {
    right_click_at(centre_of("hdr_ctx:1"));
    ASSERT_TRUE(ui.click("Delete Track", body()));
    // The request holds the track's id, which stays right if rows change before it is carried out.
    // The track itself is still in the list, and the next steps go on using it.
    EXPECT_EQ(state.pending_delete_track, tracks[1].id);
    right_click_at(centre_of("hdr_ctx:0"));
    ASSERT_TRUE(ui.click("\u2744 Freeze Track", body()));
    EXPECT_EQ(state.pending_freeze_track, tracks[0].id);
    EXPECT_FALSE(tracks[0].data.frozen) << "freezing is only asked for";
    right_click_at(centre_of("hdr_ctx:0"));
    // A track at depth 0 has no group to leave, so the menu offers no way out of one.
    EXPECT_EQ(widget("Outdent (Remove from Group)"), nullptr);
    ASSERT_TRUE(ui.click("Indent (Move into Group)", body()));
    EXPECT_EQ(tracks[0].data.depth, 1u);
}

}  // namespace
}  // namespace plix::arrangement::test
