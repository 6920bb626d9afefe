#pragma once
// What the scratch deck's panel tests share: the whole panel drawn headless for one track, with
// the deck's own parameter table, a scripted file dialog and a recording command channel.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "document/edit_inlet.hpp"
#include "document/edit_target.hpp"
#include "document/project_document.hpp"
#include "export/wav_export.hpp"
#include "synth_panels/scratch_deck_panel.hpp"
#include "synth_panels/scratch_trim_cards.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace plix::synth_panels::test {

inline std::vector<devices::InstrumentParamDescriptor> deck_descriptor_list() {
    synths::scratch_deck::ScratchDeck deck(48000.0f);
    std::vector<devices::InstrumentParamDescriptor> out;
    for (const auto& p : deck.parameters()) out.push_back({p.index, p.min, p.max, p.default_value});
    return out;
}

// A project of `track + 1` tracks, the last one the deck's, known by `id`.
inline document::Document deck_document(std::uint64_t track, const Uuid& id) {
    document::Document d;
    d.state.tracks.resize(track + 1);
    for (auto& t : d.state.tracks) t.id = Uuid::new_v4();
    d.state.tracks[track].id = id;
    d.state.tracks[track].data.plugin_path = "builtin://scratch-deck";
    return d;
}

// The trim strip alone by default: the whole panel waits for the engine's playhead cell each
// frame, which no engine here answers.
struct DeckRig {
    std::function<void()> body() {
        return [this] {
            devices::test::in_window(
                [&] {
                    scratch_deck::DeckContext ctx{params, descriptors, ch.tx, track, &dialogs, &picks, {}, track_id, bpm, &curve_steps,
                                                  &edits};
                    if (whole_panel) scratch_deck::deck_panel(ctx, detached, zoom);
                    else scratch_deck::trim_strip(ctx, scratch_deck::trim_columns(1272, 1), 1);
                },
                window);
            // As the window's frame does: an open file chooser is polled.
            (void)picks.poll(&dialogs);
        };
    }
    bool whole_panel = false;
    ImVec2 window{1500, 800};
    std::uint64_t track = 5;
    Uuid track_id = Uuid::new_v4();
    // The open project the deck's track stands in, at its place: the deck's values are that
    // track's, written through the document as in the window.
    document::Document document = deck_document(track, track_id);
    std::map<std::uint32_t, float>& params = document.state.tracks[track].data.parameters;
    std::vector<devices::InstrumentParamDescriptor> descriptors = deck_descriptor_list();
    devices::test::RecordingChannel ch;
    document::EditInlet edits{document, [this] { return document::EditTarget(document, ch.tx); }};
    ScriptedDialogs dialogs;
    app::FilePicks picks;
    bool detached = false;
    float zoom = 1.0f;
    float bpm = 120.0f;  // the project's tempo the panel is handed
    document::CurveSteps curve_steps;  // what the panel recorded for the history
};

// The first widget of the frame just drawn whose label ends with `words` (buttons lead with an icon).
inline const ui::WidgetRecord* find_ending(ui::test::HeadlessUi& ui, const std::string& words) {
    for (const auto& w : ui.window().widgets.this_frame())
        if (w.label.size() >= words.size() && w.label.compare(w.label.size() - words.size(), words.size(), words) == 0)
            return &w;
    return nullptr;
}

// Presses at the widget's centre and releases there, over frames of `body`.
inline bool click_ending(ui::test::HeadlessUi& ui, const std::function<void()>& body, const std::string& words) {
    ui.frame(body);
    const auto* w = find_ending(ui, words);
    if (!w) return false;
    ui.move_pointer(w->center());
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    return true;
}

// Labels of the frame just drawn with a character the text font cannot draw; icon glyphs count
// only in a build that carries the icon font.
inline std::vector<std::string> undrawable_labels(ui::test::HeadlessUi& ui) {
    std::vector<std::string> out;
    for (const auto& label : ui.labels_with_missing_glyphs()) {
        const bool has_icon = label.find("\xee") != std::string::npos || label.find("\xef\xa0") != std::string::npos;
        if (ui::icons::available() || !has_icon) out.push_back(label);
    }
    return out;
}

template <class T>
std::vector<T> sent_of(std::vector<commands::EngineCommand> sent) {
    std::vector<T> out;
    for (auto& c : sent)
        if (auto* p = c.get_if<T>()) out.push_back(std::move(*p));
    return out;
}

struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

inline std::filesystem::path write_tone(const std::filesystem::path& path, std::uint32_t rate, std::size_t frames) {
    std::vector<float> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
    wav_export::WavExportOptions o;
    o.sample_rate = rate;
    o.sample_format = 2;
    EXPECT_TRUE(wav_export::write_wav(path.string(), samples, o).ok());
    return path;
}

}  // namespace plix::synth_panels::test
