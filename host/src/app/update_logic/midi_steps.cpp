// Steps 23 and 26 of the frame, and the order of the four MIDI steps.

#include "app/update_logic/midi_steps.hpp"

#include "app/plix_app.hpp"
#include "base/log.hpp"
#include "commands/areas/live_note.hpp"
#include "ui/context.hpp"
#include "app/update_logic/steps.hpp"

#include <SDL_keycode.h>

#include <algorithm>
#include <array>

namespace plix::app::update_logic {

namespace {

struct PianoKey {
    SDL_Keycode key;
    std::uint8_t offset;  // semitones above the octave's base note
};

// The lower row plays the white keys of one octave, the home row its black keys; the upper row
// and the digit row continue an octave higher.
constexpr std::array<PianoKey, 25> piano_keys = {{
    {SDLK_z, 0},  {SDLK_x, 2},  {SDLK_c, 4},  {SDLK_v, 5},  {SDLK_b, 7},  {SDLK_n, 9},  {SDLK_m, 11},
    {SDLK_s, 1},  {SDLK_d, 3},  {SDLK_g, 6},  {SDLK_h, 8},  {SDLK_j, 10}, {SDLK_q, 12}, {SDLK_w, 14},
    {SDLK_e, 16}, {SDLK_r, 17}, {SDLK_t, 19}, {SDLK_y, 21}, {SDLK_u, 23}, {SDLK_i, 24}, {SDLK_2, 13},
    {SDLK_3, 15}, {SDLK_5, 18}, {SDLK_6, 20}, {SDLK_7, 22},
}};

template <class C>
void send(app::PlixApp& app, C&& c) { (void)app.engine_link.command_tx.try_send(std::forward<C>(c)); }

// A flooding device loses messages in the queue; say so at most once a second, or the report
// itself would flood the log.
void report_midi_drops(app::PlixApp& app) {
    auto& f = app.windows.frame_logic;
    const auto& queue = f.shared.midi_input.queue();
    if (!queue) return;
    const std::uint64_t dropped = queue->dropped();
    if (dropped <= f.midi_drops_reported) return;
    const auto now = f.now();
    if (f.midi_drops_logged_at && now - *f.midi_drops_logged_at < std::chrono::seconds(1)) return;
    log::warn("[MIDI] Input overflow: {} messages dropped", dropped - f.midi_drops_reported);
    f.midi_drops_reported = dropped;
    f.midi_drops_logged_at = now;
}

}  // namespace

std::uint64_t note_target_track(const app::PlixApp& app) {
    return app.windows.frame_logic.shared.midi_target_track.value_or(app.document.state.selected_track);
}

void drain_midi_input(app::PlixApp& app, EngineReadout* view) {
    auto& f = app.windows.frame_logic;
    auto& messages = f.midi_messages;
    messages.clear();
    if (const auto& queue = f.shared.midi_input.queue()) queue->take_all(messages);
    report_midi_drops(app);
    for (const auto& m : messages) handle_midi_message(app, m);
    if (!view) return;
    messages.clear();
    f.midi_words.clear();
    view->take_midi_in(f.midi_words);
    for (std::uint32_t w : f.midi_words)
        if (auto m = decode_engine_word(w)) messages.push_back(*m);
    for (const auto& m : messages) handle_midi_message(app, m);
}

void play_computer_keyboard(app::PlixApp& app, const frame_io::FrameInput& input) {
    auto& f = app.windows.frame_logic;
    const std::uint64_t track = note_target_track(app);
    if (!f.shared.qwerty_midi_enabled) {
        // Switched off while keys were held: silence them; nothing is recorded.
        for (const auto& [key, note] : f.qwerty_held) send(app, commands::cmd::LiveNoteOff{track, note});
        f.qwerty_held.clear();
        return;
    }
    // A text field has the keys: held notes keep sounding until it lets them go.
    if (input.widget_has_keyboard_focus) return;
    const std::int32_t base = f.shared.qwerty_octave * 12 + 12;
    const auto pressed = [&](SDL_Keycode k) {
        return std::any_of(input.key_presses.begin(), input.key_presses.end(), [&](const frame_io::KeyPress& p) { return p.key == k; });
    };
    if (pressed(SDLK_UP)) f.shared.qwerty_octave = std::min(f.shared.qwerty_octave + 1, 8);
    if (pressed(SDLK_DOWN)) f.shared.qwerty_octave = std::max(f.shared.qwerty_octave - 1, 0);
    for (const auto& k : piano_keys) {
        const auto note = static_cast<std::uint8_t>(std::clamp<std::int32_t>(k.offset + base, 0, 127));
        const bool down = input.key_down(k.key);
        const auto held = f.qwerty_held.find(k.key);
        if (held != f.qwerty_held.end()) {
            if (down) continue;  // still sounding, even if the octave moved since
            const std::uint8_t started = held->second;
            f.qwerty_held.erase(held);
            send(app, commands::cmd::LiveNoteOff{track, started});
            record_note_off(app, started);
        } else if (down) {
            f.qwerty_held.emplace(k.key, note);
            send(app, commands::cmd::LiveNoteOn{track, note, 100});
            record_note_on(app, note);
        }
    }
}

void run_midi_steps(app::PlixApp& app, ui::WindowContext& window, EngineReadout* view) {
    drain_midi_input(app, view);
    run_controller_queues(app);
    run_midi_play_out(app, view);
    play_computer_keyboard(app, window.input);
}

}  // namespace plix::app::update_logic
