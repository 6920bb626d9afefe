// Window bodies run headless: the shortcuts card, the image prompt window, the assistants'
// request intake, the splash's timing and the drag preview.

#include "app_fixture.hpp"

#include "app/windows/assistant_windows.hpp"
#include "app/windows/iris_image_window.hpp"
#include "app/windows/shortcuts_window.hpp"
#include "app/windows/splash_screen.hpp"
#include "settings/key_chord.hpp"
#include "theory/scales.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

namespace plix::app {
namespace {

using settings::ShortcutAction;
using Kind = ShortcutAction::Kind;

// Copies the labels in entry order and keeps duplicates, so a test can look for an action without
// knowing which keys are bound to it.
std::vector<std::string> labels_of(const ShortcutSection& s) {
    std::vector<std::string> out;
    for (const auto& e : s.entries) out.push_back(e.label);
    return out;
}

// Matches the title exactly and returns a reference into the caller's vector, which therefore has
// to outlive the result. A missing title throws, and GoogleTest reports that as a failure of the
// running test; an empty section returned instead would let a check for an absent label pass.
const ShortcutSection& section(const std::vector<ShortcutSection>& all, const std::string& title) {
    for (const auto& s : all)
        if (s.title == title) return s;
    throw std::runtime_error("no section " + title);
}

// Runs the card's model without a window: shortcut_entries() turns the bindings into pairs of
// label and keys, and shortcut_sections() groups those under titles.
TEST(ShortcutsCard, TheDefaultBindingsFallIntoTheirSections) {
    const auto sections = shortcut_sections(shortcut_entries(settings::KeyBindings::make_default()));
    // Has to be an ASSERT, because the lines below index up to sections[4] and would read past the
    // end of a shorter list.
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[0].title, "Navigation");
    EXPECT_EQ(sections[4].title, "Live Performance");
    auto has = [](const ShortcutSection& s, const std::string& label) {
        const auto l = labels_of(s);
        return std::find(l.begin(), l.end(), label) != l.end();
    };
    EXPECT_TRUE(has(section(sections, "Navigation"), "Toggle Key Map Mode"));
    EXPECT_TRUE(has(section(sections, "Live Performance"), "Toggle Key Map Mode")) << "listed in two sections";
    EXPECT_TRUE(has(section(sections, "Device Tabs"), "Device Tab 1"));
    EXPECT_TRUE(has(section(sections, "Transport & Edit"), "Play / Stop"));
    // These labels are looked for in each section in turn, since an action missing from one
    // section could still turn up in another.
    for (const char* absent : {"Show Plugin GUI", "New Project", "Add MIDI Track", "Add Audio Track"})
        for (const auto& s : sections) EXPECT_FALSE(has(s, absent)) << absent << " in " << s.title;
    // Entries go by label first and by keys where labels are equal. is_sorted accepts equal
    // neighbours, so this checks the order and not that entries are unique.
    for (const auto& s : sections)
        EXPECT_TRUE(std::is_sorted(s.entries.begin(), s.entries.end(), [](const auto& a, const auto& b) {
            return a.label != b.label ? a.label < b.label : a.keys < b.keys;
        })) << s.title;
}

// Two chords on one action give two entries, not one merged entry. The keys are ordered as text,
// so "Alt+Backspace" comes before "Ctrl+Z" even though it was bound second.
TEST(ShortcutsCard, TwoBindingsOfOneActionAreOrderedByTheirKeys) {
    settings::KeyBindings b;
    // The parse result is dereferenced unchecked, so the literal has to be a chord the parser
    // accepts.
    b.global[*settings::parse_key_chord("Ctrl+Z")] = ShortcutAction::of(Kind::Undo);
    b.global[*settings::parse_key_chord("Alt+Backspace")] = ShortcutAction::of(Kind::Undo);
    const auto entries = shortcut_entries(b);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (ShortcutEntry{"Undo", "Alt+Backspace"}));
    EXPECT_EQ(entries[1], (ShortcutEntry{"Undo", "Ctrl+Z"}));
}

// A count of 0 gives an empty string, 1 takes the singular and 3 the plural.
TEST(ShortcutsCard, ClipLaunchLine) {
    EXPECT_EQ(clip_launch_line(0), "");
    EXPECT_EQ(clip_launch_line(1), "Clip Launch: 1 binding");
    EXPECT_EQ(clip_launch_line(3), "Clip Launch: 3 bindings");
}

TEST(ShortcutsCard, WithoutGlobalBindingsOnlyTheClipLineThePianoRollAndTheFooterRemain) {
    ui::test::HeadlessUi ui;
    settings::KeyBindings b;
    // The chord goes into clip_launches and not into global, so it is counted in the summary line
    // but gives no section a row.
    b.clip_launches[*settings::parse_key_chord("Q")] = settings::TriggerClip{0, 0};
    bool open = true;
    auto body = [&] {
        ImGui::Begin("card");
        shortcuts_window_body(open, b, ui_palette);
        ImGui::End();
    };
    ui.frame(body);
    const auto& log = ui.window().widgets;
    // A section left without entries must lose its heading as well as its rows.
    for (const char* title : {"Navigation", "Device Tabs", "Editor Modes", "Transport & Edit", "Live Performance"})
        EXPECT_EQ(log.find(title), nullptr) << title;
    EXPECT_NE(log.find("Clip Launch: 1 binding"), nullptr);
    EXPECT_NE(log.find("Piano Roll"), nullptr);
    for (const char* row : {"Up/Down", "Shift+Up/Down", "Ctrl+Shift+Q", "Ctrl+L", "Ctrl+A", "Delete", "Ctrl+C/V", "Copy/Paste"})
        EXPECT_NE(log.find(row), nullptr) << row;
    // The timeline's clip gestures, which the key table does not hold.
    for (const char* row : {"Arrangement", "Drag", "Move Clip", "Ctrl+Drag", "Copy Clip"})
        EXPECT_NE(log.find(row), nullptr) << row;
    EXPECT_NE(log.find("Press F12 to close"), nullptr);
    // click() is handed the body so that it can draw the frames the press needs. The body clears
    // open through the reference it was given.
    ASSERT_TRUE(ui.click("Close", body));
    EXPECT_FALSE(open);
}

// The window opened at a width kept from an earlier run that is far too narrow (dragged small)
// still shows each row whole: its key and its action side by side, none cut at the window's edge.
TEST(ShortcutsCard, AWindowKeptNarrowOpensWideEnoughForItsRows) {
    // The display is far wider than the 40 pixels forced on the window below, so there is room for
    // it to grow.
    ui::test::HeadlessUi ui(ImVec2(1280, 720));
    const auto bindings = settings::KeyBindings::make_default();
    bool open = true;
    const char* title = "\u2328 Keyboard Shortcuts";
    auto body = [&] { draw_shortcuts_window(open, bindings); };
    // SetWindowSize() by name does nothing for a window that does not exist yet, so one normal
    // frame has to create it first.
    ui.frame(body);
    ui.frame([&] {
        ImGui::SetWindowSize(title, ImVec2(40, 400));
        body();
    });
    // Dear ImGui sizes a window from contents measured in earlier frames, so a few more frames let
    // the width settle before it is checked.
    for (int i = 0; i < 3; ++i) ui.frame(body);
    // The lookup goes by name, so title has to equal the one draw_shortcuts_window() passes to
    // ImGui exactly.
    const ImGuiWindow* window = ImGui::FindWindowByName(title);
    ASSERT_NE(window, nullptr);
    std::size_t rows = 0;
    for (const auto& w : ui.window().widgets.this_frame()) {
        // A sample of action names and key texts stands for the rows; the longer ones are the
        // likeliest to be cut.
        if (w.label != "Undo" && w.label != "Ctrl+Z" && w.label != "Toggle Key Map Mode" && w.label != "Transpose \u00B112") continue;
        ++rows;
        // One pixel of slack is allowed: with the clip edge at 300, a text ending at 301 passes
        // and one ending at 302 fails.
        EXPECT_LE(w.max.x, window->InnerClipRect.Max.x + 1) << "\"" << w.label << "\" is cut at the window's edge";
    }
    // Without this count the loop would also pass when none of the labels was drawn. "Toggle Key
    // Map Mode" is listed in two sections, so the count may exceed the number of different labels.
    EXPECT_GE(rows, 4u) << "the rows are drawn";
}

// The image prompt window alone, over the values the frame owns.
class IrisWindow : public ::testing::Test {
protected:
    // The returned closure captures this, so each run reads the fixture's current key, prompt and
    // status and writes request and close_requested back. A test can change those fields between
    // frames and need not keep the closure.
    std::function<void()> body() {
        return [this] {
            // The size applies to the next Begin() only, so it is set again in each frame.
            ImGui::SetNextWindowSize(ImVec2(460, 400));
            ImGui::Begin("iris");
            iris_image_window_body(key, prompt, status, request, close_requested, ui_palette);
            ImGui::End();
        };
    }
    ui::test::HeadlessUi ui;
    // Not blank by default, so a test that leaves it alone sees no notice about a missing key.
    std::string key = "k-123";
    std::string prompt;
    ImageJobStatus status;
    // Holds std::monostate while nothing is asked for, the trimmed prompt as a string after
    // Generate, or an OpenSettingsRequest.
    ImageRequest request;
    bool close_requested = false;
};

// Blanks count as missing on both sides: the first case has a key but a prompt of three spaces,
// the second a prompt but a key of one space.
TEST_F(IrisWindow, GenerateNeedsAPromptAndAKey) {
    struct Case {
        const char* key;
        const char* prompt;
    } cases[] = {{"k-123", "   "}, {" ", "a reef"}};
    for (const auto& c : cases) {
        key = c.key;
        prompt = c.prompt;
        // The click itself has to succeed, otherwise the checks below would pass merely because no
        // button was pressed.
        ASSERT_TRUE(ui.click(ui::icons::prefixed(ui::icons::sparkle, "Generate"), body()));
        EXPECT_TRUE(std::holds_alternative<std::monostate>(request)) << c.key << "/" << c.prompt;
        EXPECT_FALSE(status.busy());
    }
}

TEST_F(IrisWindow, WithoutAKeyTheNoticeOffersTheSettingsAndCloses) {
    key = "  ";
    ui.frame(body());
    EXPECT_NE(ui.window().widgets.find("Gemini API key is not configured."), nullptr);
    // One press has two results: the request for the settings and the wish to close this window.
    ASSERT_TRUE(ui.click("Open Settings", body()));
    EXPECT_TRUE(std::holds_alternative<OpenSettingsRequest>(request));
    EXPECT_TRUE(close_requested);
}

// Follows one job through idle, busy and failed, and checks what Cancel may do in the last two.
TEST_F(IrisWindow, GenerateHandsTheTrimmedPromptOverAndLocksTheButtonsWhileBusy) {
    ui.frame(body());
    EXPECT_EQ(ui.window().widgets.find("Gemini API key is not configured."), nullptr);
    prompt = "  a coral reef \n";
    ASSERT_TRUE(ui.click(ui::icons::prefixed(ui::icons::sparkle, "Generate"), body()));
    ASSERT_TRUE(std::holds_alternative<std::string>(request));
    EXPECT_EQ(std::get<std::string>(request), "a coral reef");
    // The window body sets the busy status itself along with the request; no job runs in this
    // test.
    EXPECT_TRUE(status.busy());
    ui.frame(body());
    EXPECT_NE(ui.window().widgets.find("Generating\u2026"), nullptr);
    EXPECT_NE(ui.window().widgets.find("spinner"), nullptr) << "the shared line, with its spinner";
    EXPECT_TRUE(ui.has_colour(IM_COL32(0x5a, 0x96, 0xff, 255)));
    ASSERT_TRUE(ui.click("Cancel", body()));
    EXPECT_FALSE(close_requested) << "the window cannot be dismissed while busy";

    // The failure is put in by hand in place of a finished job. Failed is not busy, so the error
    // is shown and Cancel can close the window again.
    status = ImageJobStatus{ImageJobStatus::Kind::Failed, "quota exceeded"};
    request = std::monostate{};
    ui.frame(body());
    EXPECT_NE(ui.window().widgets.find("\u26A0 quota exceeded"), nullptr);
    ASSERT_TRUE(ui.click("Cancel", body()));
    EXPECT_TRUE(close_requested);
}

// Both note assistants show the same busy line as every other generating panel.
TEST(NoteAssistantWindow, WhileBusyItShowsTheSharedGeneratingLine) {
    ui::test::HeadlessUi ui;
    settings::ai_midi::AiMidiSettings settings;
    app::ai::MelodyAssistant melody;
    app::ai::ProgressionAssistant progression;
    melody.status = progression.status = app::ai::AiStatus::busy();
    // The same function is drawn for two assistant types, so the closures have different types;
    // std::function lets one loop run both.
    const std::function<void()> bodies[] = {
        [&] { (void)ai_note_assistant_window(melody, settings, ui_palette); },
        [&] { (void)ai_note_assistant_window(progression, settings, ui_palette); },
    };
    for (const auto& draw : bodies) {
        ui.frame([&] {
            ImGui::SetNextWindowSize(ImVec2(460, 400));
            ImGui::Begin("assistant");
            draw();
            ImGui::End();
        });
        EXPECT_NE(ui.window().widgets.find("Generating\u2026"), nullptr);
        EXPECT_NE(ui.window().widgets.find("spinner"), nullptr);
        EXPECT_TRUE(ui.has_colour(IM_COL32(0x5a, 0x96, 0xff, 255)));
    }
}

// What the note dialogs show and hand back: the provider list with its keys, the notice for a
// provider without one, the summary of the captured settings, and Generate only for a prompt
// with words in it (sent without the blanks around them).
TEST(NoteAssistantWindow, ProvidersSummaryAndGenerate) {
    ui::test::HeadlessUi ui;
    settings::ai_midi::AiMidiSettings settings;
    // OpenAI, DeepSeek and Anthropic get a key and Gemini gets none, so both kinds of row appear
    // in the provider list.
    settings.openai.api_key = settings.deepseek.api_key = settings.anthropic.api_key = "k";
    app::ai::MelodyAssistant melody;
    melody.request.bars = 4;
    // Roots count semitones up from C, so 9 is A: C is 0, E is 4, G is 7, A is 9. The summary
    // below turns the other numbers into words too, register_ 1 into "Mid register" and density 2
    // into "Medium density".
    melody.request.root = 9;
    melody.request.scale = static_cast<std::uint8_t>(theory::Scale::Minor);
    melody.request.register_ = 1;
    melody.request.density = 2;
    app::ai::ProgressionAssistant progression;
    progression.request.bars = 8;
    progression.request.root = 9;
    progression.request.scale = static_cast<std::uint8_t>(theory::Scale::Minor);
    app::ai::AssistantReport report;
    // Builds a body for either assistant type, holding it by reference. Each drawn frame
    // overwrites report, so afterwards only the last frame's answer is left.
    auto draw = [&](auto& a) {
        return [&] {
            ImGui::SetNextWindowSize(ImVec2(460, 400));
            ImGui::Begin("assistant");
            report = ai_note_assistant_window(a, settings, ui_palette);
            ImGui::End();
        };
    };
    melody.provider = settings::ai_midi::AiProvider::Gemini;
    ui.frame(draw(melody));
    EXPECT_NE(ui.window().widgets.find("API key is not configured for this provider."), nullptr);
    // The root by its note name, as the progression assistant shows it.
    EXPECT_NE(ui.window().widgets.find("4 bar(s) \u00b7 root A \u00b7 Minor scale \u00b7 Mid register \u00b7 Medium density"), nullptr);
    // The click opens the list, and the extra frame draws its rows so that they can be found and
    // clicked.
    ASSERT_TRUE(ui.click("provider", draw(melody)));
    ui.frame(draw(melody));
    EXPECT_NE(ui.window().widgets.find("Google Gemini (no key)"), nullptr);
    EXPECT_NE(ui.window().widgets.find("OpenAI"), nullptr);
    ASSERT_TRUE(ui.click("Anthropic", draw(melody)));
    EXPECT_EQ(melody.provider, settings::ai_midi::AiProvider::Anthropic);
    ui.frame(draw(melody));
    EXPECT_EQ(ui.window().widgets.find("API key is not configured for this provider."), nullptr);

    for (const char* prompt : {"   ", ""}) {
        melody.prompt = prompt;
        ASSERT_TRUE(ui.click(ui::icons::prefixed(ui::icons::sparkle, "Generate"), draw(melody)));
        EXPECT_EQ(report.action, app::ai::AssistantReport::Action::None) << "no words, no request";
    }
    melody.prompt = "  a calm tune \n";
    bool generated = false;
    // click() may draw more frames after the press, and each of them replaces report. So generated
    // keeps its value once the action has been seen, and the prompt is checked in the very frame
    // that returned it.
    ASSERT_TRUE(ui.click(ui::icons::prefixed(ui::icons::sparkle, "Generate"), [&] {
        draw(melody)();
        generated = generated || report.action == app::ai::AssistantReport::Action::Generate;
        if (report.action == app::ai::AssistantReport::Action::Generate) EXPECT_EQ(report.prompt, "a calm tune");
    }));
    EXPECT_TRUE(generated);

    progression.provider = settings::ai_midi::AiProvider::OpenAi;
    ui.frame(draw(progression));
    // The progression summary ends at the scale; register and density appear only in the melody's
    // line.
    EXPECT_NE(ui.window().widgets.find("8 bar(s) \u00b7 root A \u00b7 Minor scale"), nullptr);
}

using test::AppWindows;

TEST_F(AppWindows, ARequestLeftInMemoryOpensItsAssistant) {
    frame();
    // Posted as an optional in persisted memory. The reader has to ask for the same key and the
    // same optional type, as the lookup further down does.
    ui->shared().memory.insert_persisted(ui::memory_id(app::ai::melody_request_key), std::optional<app::ai::MelodyAiRequest>(app::ai::MelodyAiRequest{}));
    frames(2);
    EXPECT_TRUE(app->generation.assistants.melody.open);
    EXPECT_TRUE(shown((ui::icons::text(ui::icons::magic_wand) + " AI Create \u2014 Melody")));
    EXPECT_FALSE(shown((ui::icons::text(ui::icons::magic_wand) + " AI Generate \u2014 Progression")));
    // The slot stays in memory but its optional is empty, so the same request cannot open the
    // assistant again in a later frame.
    const auto* posted = ui->shared().memory.get_persisted<std::optional<app::ai::MelodyAiRequest>>(ui::memory_id(app::ai::melody_request_key));
    ASSERT_NE(posted, nullptr);
    EXPECT_FALSE(posted->has_value()) << "the request was taken";
    ASSERT_TRUE(ui->click("Cancel", body()));
    EXPECT_FALSE(app->generation.assistants.melody.open);
    // The frame that handled the click may still have drawn the window, so another one runs before
    // it is expected to be gone.
    frame();
    EXPECT_FALSE(shown((ui::icons::text(ui::icons::magic_wand) + " AI Create \u2014 Melody")));

    ui->shared().memory.insert_persisted(ui::memory_id(app::ai::progression_request_key),
                                         std::optional<app::ai::ProgressionAiRequest>(app::ai::ProgressionAiRequest{}));
    frames(2);
    EXPECT_TRUE(shown((ui::icons::text(ui::icons::magic_wand) + " AI Generate \u2014 Progression")));
}

TEST_F(AppWindows, TheImageAssistantWithoutAKeyOpensTheProviderSettings) {
    app->prefs.ai.gemini.api_key.clear();
    // This request travels through temporary memory, unlike the melody and progression requests,
    // which are persisted. Its 1 is the target checked below.
    ui->shared().memory.insert_temp(ui::memory_id(app::ai::image_request_key), app::ai::IrisImageRequest{1});
    frames(3);
    ASSERT_TRUE(shown((ui::icons::text(ui::icons::image) + " Generate Image for Iris")));
    EXPECT_EQ(app->generation.assistants.image.request.target, 1u);
    // Takes the window's request through the whole app: the assistant closes, the settings open,
    // and they open on the tab that holds the provider keys.
    ASSERT_TRUE(ui->click("Open Settings", body()));
    EXPECT_FALSE(app->generation.assistants.image.open);
    EXPECT_TRUE(app->view.windows.show_settings);
    EXPECT_EQ(app->view.settings_window.settings_tab, view_state::SettingsTab::AiCreate);
}

TEST(Splash, FadeAndLifetimeFollowElapsedTime) {
    // The fade stays at 1 up to 2.5 s and reaches 0 at 3 s. 2.75 s is halfway through that last
    // half second, hence 0.5, and at 9 s the value is still 0 and not negative.
    struct Case {
        double e;
        float fade;
    } cases[] = {{0, 1}, {2.5, 1}, {2.75, 0.5f}, {3, 0}, {9, 0}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(splash_fade(c.e), c.fade) << c.e;

    ui::test::HeadlessUi ui;
    std::optional<std::chrono::steady_clock::time_point> started;
    const auto t0 = std::chrono::steady_clock::now();
    bool shown = false;
    // The time is passed in and not read from the clock, so a minute goes by without waiting.
    // started stays the same across the calls, as it does between real frames.
    auto at = [&](std::chrono::milliseconds dt) {
        ui.frame([&] { shown = draw_splash(started, t0 + dt); });
        return shown;
    };
    EXPECT_TRUE(at(std::chrono::milliseconds(0)));
    EXPECT_EQ(started, t0) << "the first frame starts the clock";
    EXPECT_TRUE(ui.has_colour(ui::rgba(20, 22, 28, 240))) << "the card";
    // The end is exclusive: 2999 ms still shows the splash, exactly 3000 ms does not, and it does
    // not come back later.
    EXPECT_TRUE(at(std::chrono::milliseconds(2999)));
    EXPECT_FALSE(at(std::chrono::milliseconds(3000)));
    EXPECT_FALSE(at(std::chrono::milliseconds(60000)));
}

}  // namespace
}  // namespace plix::app
