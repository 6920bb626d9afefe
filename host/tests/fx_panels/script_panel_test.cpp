// The script effect panel: one knob per declared parameter, the header and its absence, the
// error line, and a header read again only when the file changes; a FIFO is refused unopened.

#include "fx_fixture.hpp"
#include "ui/icons.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace plix::devices::fx::test {
namespace {

namespace fs = std::filesystem;

fs::path write_script(const std::string& name, const std::string& text) {
    const fs::path dir = fs::temp_directory_path() / "plix_script_panel_test";
    fs::create_directories(dir);
    const fs::path p = dir / name;
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // path is returned. An existing file of that name is overwritten, which is why each script
    // here has its own name.
    std::ofstream(p) << text;
    return p;
}

// The slot starts without values, so whatever the list holds later was put there by the panel.
struct ScriptRig : PanelRig {
    explicit ScriptRig(const fs::path& path) : PanelRig("PlixScript FX") { slot.plugin_path = path.string(); }
};

// The lookup reads the widgets of the frames just drawn, so callers can go on to search for other
// labels without drawing again.
bool drawn(HeadlessUi& ui, const std::function<void()>& body, const std::string& label) {
    ui.frame(body);
    ui.frame(body);
    return ui.window().widgets.find(label) != nullptr;
}

TEST(ScriptPanel, KnobsHeaderAndCaptions) {
    HeadlessUi ui;
    const auto full = write_script("full.plfx",
                                   "@name: Crusher\n@desc: Bit reduction\n"
                                   "@param[0] name=\"Bits\" min=1 max=16\n@param[3] name=\"Rate\" min=0 max=1\n");
    ScriptRig rig(full);
    auto body = rig.body(script_fx_panel);
    EXPECT_TRUE(drawn(ui, body, (ui::icons::text(ui::icons::scroll) + " Crusher")));
    EXPECT_NE(ui.window().widgets.find("Bit reduction"), nullptr);
    EXPECT_NE(ui.window().widgets.find("Bits"), nullptr);
    EXPECT_NE(ui.window().widgets.find(full.string()), nullptr);
    // The list reaches the highest declared index: parameters 0 and 3 make four values, with the
    // undeclared 1 and 2 filled in as well. Drawing alone does this and must send nothing.
    EXPECT_EQ(rig.slot.values, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_TRUE(rig.ch.sent().empty());
    drag(ui, body, "Rate", ImVec2(0, -10));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The command carries the index from the declaration, 3, not the knob's place in the row,
    // which would be 1.
    EXPECT_EQ(single_param(sent[0])->param, 3u);
    // A knob spans the range its declaration gives, not one made of its fields in another order.
    drag(ui, body, "Bits", ImVec2(0, -2000));
    // Both drags go far beyond the knob's travel, so the values sent are the ends of the range, 16
    // and then 1.
    drag(ui, body, "Bits", ImVec2(0, 4000));
    // sent() hands over only what arrived since the last call: the command from Rate is no longer
    // among these two.
    const auto ranged = rig.ch.sent();
    ASSERT_EQ(ranged.size(), 2u);
    EXPECT_EQ(single_param(ranged[0])->param, 0u);
    EXPECT_FLOAT_EQ(single_param(ranged[0])->value, 16.0f);
    EXPECT_FLOAT_EQ(single_param(ranged[1])->value, 1.0f);

    // Neither a name nor a range is declared, yet the knob and the path are still shown.
    ScriptRig nameless(write_script("nameless.plfx", "@param[1] name=\"Amount\"\n"));
    auto b2 = nameless.body(script_fx_panel);
    EXPECT_TRUE(drawn(ui, b2, "Amount"));
    EXPECT_NE(ui.window().widgets.find(*nameless.slot.plugin_path), nullptr);

    ScriptRig bare(write_script("bare.plfx", "@name: Bare\n"));
    EXPECT_TRUE(drawn(ui, bare.body(script_fx_panel), "No parameters defined"));
    // Without parameters the caption stands alone and the path line is left out.
    EXPECT_EQ(ui.window().widgets.find(*bare.slot.plugin_path), nullptr);

    ScriptRig missing(fs::temp_directory_path() / "plix_script_panel_test" / "absent.plfx");
    ui.frame(missing.body(script_fx_panel));
    ui.frame(missing.body(script_fx_panel));
    bool error_line = false;
    // Only the beginning is compared, as the rest of the line is the error's own text.
    for (const auto& w : ui.window().widgets.last_frame())
        if (w.label.rfind("\u26a0 Script error: ", 0) == 0) error_line = true;
    EXPECT_TRUE(error_line);
    // A script that cannot be read leaves the slot's values untouched.
    EXPECT_TRUE(missing.slot.values.empty());
}

TEST(ScriptPanel, TheHeaderNamesTheScriptInGreenAtElevenPoints) {
    HeadlessUi ui;
    ScriptRig rig(write_script("green.plfx", "@name: Crusher\n@param[0] name=\"Bits\" min=1 max=16\n"));
    const std::string title = ui::icons::text(ui::icons::scroll) + " Crusher";
    ASSERT_TRUE(drawn(ui, rig.body(script_fx_panel), title));
    const auto* header = ui.window().widgets.find(title);
    EXPECT_NEAR(header->max.y - header->min.y, 11.0f, 0.5f);
    // The ink is searched only inside the title's own rectangle, so green drawn elsewhere in the
    // panel cannot satisfy the check.
    EXPECT_TRUE(ui.ink(IM_COL32(0x4c, 0xd9, 0x64, 255), header->min, header->max).any);
}

TEST(ScriptPanel, TheHeaderIsReadAgainOnlyWhenTheFileChanges) {
    const auto path = write_script("changing.plfx", "@name: One\n");
    // This first read fills the cache that the following steps depend on.
    ASSERT_EQ(script_header(path.string())->name, "One");
    // Same size and time: the cached header stands even though the text differs.
    const auto before = fs::last_write_time(path);
    std::ofstream(path) << "@name: Two\n";
    // "One" and "Two" are equally long, so putting the old time back leaves nothing but the text
    // to tell the files apart.
    fs::last_write_time(path, before);
    EXPECT_EQ(script_header(path.string())->name, "One");
    // The longer name changes the size too, so the change shows even if the file system's clock is
    // too coarse to give the write a new time.
    std::ofstream(path) << "@name: Three!\n";
    EXPECT_EQ(script_header(path.string())->name, "Three!");

    const fs::path fifo = fs::temp_directory_path() / "plix_script_panel_test" / "pipe.plfx";
    // A pipe left by an interrupted run would make mkfifo fail because the name is taken.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto r = script_header(fifo.string());  // would block forever if it were opened
    EXPECT_FALSE(r.ok());
    fs::remove(fifo);
}

}  // namespace
}  // namespace plix::devices::fx::test
