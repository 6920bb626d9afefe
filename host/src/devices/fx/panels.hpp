#pragma once
// The editor panels of the built-in EQ, filter, compressor, gate, limiter and multiband
// dynamics, and the display arithmetic that they draw from. Each panel fills a short value list
// from the effect's new state (nothing is sent for that), draws its cards and sends every change
// through the dispatch of its location.

#include "devices/fx/dispatch.hpp"
#include "ui/file_choice.hpp"
#include "ui/response.hpp"

#include "base/result.hpp"
#include "builtin_fx/eq.hpp"
#include "model/sequenced_fx.hpp"
#include "script/format.hpp"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace plix::devices::fx {

// --- EQ ------------------------------------------------------------------------------------------

inline constexpr std::size_t kEqMaxBands = 8;
inline constexpr std::size_t kEqGridPoints = 200;
inline constexpr const auto& kEqShapeNames = builtin_fx::kBandShapeNames;
inline constexpr std::array<ImU32, 8> kEqBandColours = {
    IM_COL32(255, 107, 107, 255), IM_COL32(255, 179, 71, 255), IM_COL32(255, 217, 61, 255),
    IM_COL32(107, 203, 119, 255), IM_COL32(78, 205, 196, 255),  IM_COL32(69, 183, 209, 255),
    IM_COL32(150, 206, 180, 255), IM_COL32(221, 160, 221, 255)};

// A list the engine would not take (empty, a count outside 1..8 after rounding, or too short for
// its count) becomes the EQ's new-effect list. True when it was replaced.
bool eq_repair(std::vector<float>& values);
// The band count the curves use: position 0 truncated, at most 8.
std::size_t eq_band_count(const std::vector<float>& values);
// The 200 grid frequencies, 20 Hz to 20 kHz.
const std::array<float, kEqGridPoints>& eq_grid();
// One band's level in dB at each frequency as the engine plays it at `rate`: its own design of
// the band with the engine's limits, at twice the rate for the bands it oversamples.
float eq_band_db(const std::vector<float>& values, std::size_t band, float frequency, float rate);
// Band curves on the grid and their sum.
struct EqCurves {
    std::vector<std::array<float, kEqGridPoints>> bands;
    std::array<float, kEqGridPoints> total{};
};
EqCurves eq_curves(const std::vector<float>& values, float rate);
// The band a pointer at (x = log10 Hz, y = dB) moves: nearest handle by 50 dx^2 + 0.2 dy^2 below
// 10, the lower index on a tie.
std::optional<std::size_t> eq_pick_band(const std::vector<float>& values, double x, double y);
// Moves a band to the pointer (frequency 20..20000, gain +-24 for the shapes with gain).
void eq_move_band(std::vector<float>& values, std::size_t band, double x, double y);
// Removes band i's four values and lowers the count.
void eq_remove_band(std::vector<float>& values, std::size_t band);
// Appends a 1 kHz Peak band and raises the count.
void eq_add_band(std::vector<float>& values);
std::string eq_freq_tick_label(double x);
// Where the EQ and filter plots draw a spectrum band: the log10 of the frequency the analyser
// gathers it from at `rate`, on the same scale as their curves, handles and axis marks.
float spectrum_trace_x(std::size_t band, float rate);
std::string eq_handle_label(std::string_view name, double x, double y);

void eq_panel(FxPanelArgs& args);

// --- Filter --------------------------------------------------------------------------------------

// The level of a filter setting at `f`: the analog prototype of each model, or, given the
// engine's rate, the clean model as the engine plays it (prewarped, its band-pass peaking at Q).
float filter_response_db(std::uint64_t mode, float stages, std::uint64_t model, bool comb_polarity, float f,
                         float cutoff, float resonance, float rate = 0.0f);
float filter_stage_multiplier(float slope);
ImU32 filter_mode_colour(std::uint64_t mode);
std::string filter_caption(const std::vector<float>& values);
// One spectrum overlay of the response plot: the 96 levels joined at the bands' frequencies.
void filter_spectrum_line(const ui::Response& plot, const mixbus::Spectrum& levels, ImU32 colour, float width,
                          float rate);
// The FILTER card's rows, each left to right: mode and slope, model and oversampling, the tone
// knobs, and FB, Mix and (from the sixth model on) Sub.
void filter_mode_row(FxParamContext& ctx, float z);
void filter_model_row(FxParamContext& ctx, float z);
void filter_knob_row_tone(FxParamContext& ctx, float z);
void filter_knob_row_mix(FxParamContext& ctx, float z);
// The RESPONSE and FILTER cards side by side; the spectrum overlays only when both levels are given.
void filter_panel_body(FxPanelArgs& args, const mixbus::Spectrum* pre, const mixbus::Spectrum* post);
void filter_panel(FxPanelArgs& args);
// The CLOUD and GRAINS cards over the context's values; the three knob rows of GRAINS, drawn
// top to bottom as 1, 3, 2.
void clouds_knob_row_1(FxParamContext& ctx, float z);
void clouds_knob_row_2(FxParamContext& ctx, float z);
void clouds_knob_row_3(FxParamContext& ctx, float z);
void clouds_panel_body(FxParamContext& ctx, float z);
void clouds_panel(FxPanelArgs& args);
// The CLOUD picture's grains for the display D = (x0, y0)-(x1, y1): seeded by position and
// density only, so they stand still while the values do; the spread arcs only from 0.03 on.
struct CloudGrain {
    float x = 0, y = 0, radius = 0;
};
struct CloudPicture {
    std::vector<CloudGrain> grains;
    bool arcs = false;
    bool halo = false;
    bool frozen = false;
    ImU32 tint = 0;
};
CloudPicture cloud_picture(const std::vector<float>& values, ImVec2 d0, ImVec2 d1);

// --- Dynamics ------------------------------------------------------------------------------------

// A gain change in dB as the dynamics effects apply it: their fast piecewise-linear conversion,
// exact at multiples of about 6 dB and up to half a decibel shy in between.
float played_gain_db(float db);

// The compressor's steady output level for an input level, as the engine plays the slot's saved
// values (makeup, automatic makeup and mix included), held within -84 to +24 dB for drawing.
float compressor_transfer_db(const std::vector<float>& values, float in);
// The same for a full-mix curve without automatic makeup.
float compressor_transfer_db(float in, float threshold, float ratio, float knee, float makeup);
// The gate's steady output level for an input level outside its hysteresis band, as the engine
// plays the slot's saved values: unchanged above the threshold (open), expanded down to the
// range floor below it (closed), and the mix.
float gate_transfer_db(const std::vector<float>& values, float in);
// The same for a full-mix gate with these settings.
float gate_transfer_db(float in, float threshold, float range, float ratio, float knee);
void compressor_panel(FxPanelArgs& args);
void gate_panel(FxPanelArgs& args);
void limiter_panel(FxPanelArgs& args);
// Whether the limiter's level segment i (0 at the top, 1 dB each) is lit for this ceiling.
bool limiter_segment_lit(std::size_t i, float ceiling);

// --- Multiband -----------------------------------------------------------------------------------

inline constexpr std::size_t kMultibandValues = 39;
inline constexpr std::size_t multiband_band_base(std::size_t band) { return 6 + 11 * band; }
// A band's static output level (makeup included) for an input level.
float multiband_band_transfer_db(const std::vector<float>& values, std::size_t band, float in);
// Where a dragged crossover ends: the low one within 30 .. high - 50, the high one within
// low + 50 .. 18000.
float multiband_crossover_drag(const std::vector<float>& values, std::size_t which, float frequency);
void multiband_panel(FxPanelArgs& args);

// --- Delay ---------------------------------------------------------------------------------------

// The delay type of a list: value 5 rounded at the halves (0 for fewer than 6 values or not a
// number); 0 Standard, 1 bucket brigade, 2 Multi-Tap, 3 L-C-R.
std::uint64_t delay_type(const std::vector<float>& values);
// One bar of the echo display, placed from the display's left edge; `down` hangs below the centre.
struct EchoBar {
    float x = 0, width = 0, height = 0;
    ImU32 colour = 0;
    bool down = false;
    std::string label;
};
// The bars of a display `width` wide whose band is `band` high.
std::vector<EchoBar> delay_echo_bars(const std::vector<float>& values, float width, float band);
// The display's title and its colour.
std::pair<std::string, ImU32> delay_title(const std::vector<float>& values);
void delay_echo_display(const std::vector<float>& values, float width, float height);
void delay_echo_time_row(FxParamContext& ctx, float z);
void delay_echo_mix_row(FxParamContext& ctx, float z, std::uint64_t type);
void delay_lcr_time_row(FxParamContext& ctx, float z);
void delay_lcr_tone_row(FxParamContext& ctx, float z);
void delay_lcr_level_row(FxParamContext& ctx, float z);
void delay_taps_row(FxParamContext& ctx, float z);
void delay_taps_tone_row(FxParamContext& ctx, float z);
void delay_panel(FxPanelArgs& args);

// --- Chorus --------------------------------------------------------------------------------------

inline constexpr std::size_t kChorusPoints = 120;
// The two LFO curves as offsets from the centre line (down positive) in a plot `height` high.
struct ChorusCurves {
    std::array<float, kChorusPoints> left{}, right{};
};
ChorusCurves chorus_curves(const std::vector<float>& values, float height);
// The rate as the display shows it: held to 0.1 .. 10, one decimal and the unit.
std::string chorus_rate_text(float rate);
void chorus_panel(FxPanelArgs& args);

// --- Reverb --------------------------------------------------------------------------------------

// 1 for the convolution reverb's names, 0 otherwise.
int reverb_mode(std::string_view fx_type);
// The samples of an impulse response of n samples that a trim keeps: trunc(n * trim), at least
// 256, at most n, whole stereo frames.
std::size_t trimmed_ir_length(std::size_t n, float trim);
// The "Algorithmic" / "Convolution" header of a chain slot. A switch replaces the effect, sends
// the trimmed impulse response on the way to convolution, empties the values and returns true.
bool reverb_mode_header(FxPanelArgs& args, const std::vector<float>* ir_samples = nullptr, float ir_trim = 1.0f);
inline constexpr std::size_t kReverbDecayPoints = 100;
// What the decay display draws from the reverb's own values (pre-delay in seconds).
struct ReverbDecay {
    float size = 0, damping = 0, pre_delay = 0;
    bool frozen = false;
    std::array<float, kReverbDecayPoints> t{}, level{};
};
ReverbDecay reverb_decay(const std::vector<float>& values);
void reverb_decay_display(const std::vector<float>& values, float z);
void reverb_panel(FxPanelArgs& args, const std::vector<float>* ir_samples = nullptr, float ir_trim = 1.0f);

// --- Saturator -----------------------------------------------------------------------------------

inline constexpr std::size_t kSaturatorPoints = 128;
// The shape the effect plays: the whole part of value 1 for 1 .. 4, otherwise Tape (0).
std::uint64_t saturator_shape(const std::vector<float>& values);
const char* saturator_shape_label(std::uint64_t shape);
ImU32 saturator_shape_colour(std::uint64_t shape);
// The effect's transfer curve for a driven input u.
float saturator_curve(std::uint64_t shape, float u);
// The curve at 128 inputs from -1.5 to 1.5 at the list's drive, held to +-1.5.
std::array<float, kSaturatorPoints> saturator_points(const std::vector<float>& values);
void saturator_mode_row(float z, FxParamContext& ctx);
void saturator_knob_row(float z, FxParamContext& ctx);
void saturator_panel(FxPanelArgs& args);

// --- Phaser --------------------------------------------------------------------------------------

// The stage count the effect plays: truncated, odd counts one higher, within 2 .. 12.
std::uint32_t phaser_stages(float value);
// The notch display's centre frequency and its level at f (dB, held to -24 .. 6).
float phaser_centre(const std::vector<float>& values);
float phaser_level_db(const std::vector<float>& values, float f);
void phaser_panel(FxPanelArgs& args);

// --- Transient shaper ----------------------------------------------------------------------------

// The response display's reference envelope and the shaped level at t (0 .. 1) of a full list.
float transient_reference(float t);
float transient_shaped(const std::vector<float>& values, float t);
void transient_shape_row(FxParamContext& ctx, float z);
void transient_detect_row(FxParamContext& ctx, float z);
void transient_output_row(FxParamContext& ctx, float z);
void transient_shaper_panel(FxPanelArgs& args);

// --- Convolution reverb page ---------------------------------------------------------------------

// One running load's result, filled once by its decoding thread and taken once by the page.
struct IrLoadCell {
    std::mutex mutex;
    std::optional<Result<std::vector<float>>> result;
};
// What the page keeps of a slot's impulse response between frames (not saved: the project keeps
// `ir_path` and reloads the response from it).
struct IrSlotState {
    std::shared_ptr<const std::vector<float>> samples;  // the full response as installed, stereo
    std::vector<float> peaks;
    float trim = 1.0f;
    bool dragging = false;
    std::shared_ptr<IrLoadCell> pending;
    std::string pending_path;
    std::string error;  // the last failed load's message
    // The slot's `ir_path` as the response was installed: the effect the response belongs to.
    std::optional<std::string> response_of;
};
// The page's state of a slot; a track's slot goes by its place and the track's identity
// (`FxPanelArgs::track_id`). Within a window only: it is the open project's, forgotten with it.
IrSlotState& ir_slot_state(const FxParamTarget& target, std::uint64_t slot, const std::string& track_id = {});
// The state of the slot the page draws, without a response installed for another effect: a
// slot whose `ir_path` is not the one its response came with (the effect behind a removed one,
// moved into its place) shows, trims and is sent none of it.
IrSlotState& ir_page_state(const FxPanelArgs& args);
// A panel state kept for a slot, by its chain's kind and place, the track's identity and the slot.
using SlotStateKey = std::tuple<int, std::uint64_t, std::string, std::uint64_t>;
// Where a state of `chain`'s slot goes once `renumber` gave each slot its new number: its new key,
// none when its slot was removed; a state of another chain keeps its key.
std::optional<SlotStateKey> followed_slot_key(const SlotStateKey& key, const commands::EffectChainTarget& chain,
                                              const std::function<std::int64_t(std::int64_t)>& renumber);
template <class State>
void follow_slot_states(std::map<SlotStateKey, State>& states, const commands::EffectChainTarget& chain,
                        const std::function<std::int64_t(std::int64_t)>& renumber) {
    std::map<SlotStateKey, State> kept;
    for (auto& [key, state] : states)
        if (const auto to = followed_slot_key(key, chain, renumber)) kept.emplace(*to, std::move(state));
    states = std::move(kept);
}
// The chain's kept responses follow a move or a removal in it: `renumber` gives each slot's new
// number, -1 for the slot removed, whose response goes.
void follow_ir_slots(const commands::EffectChainTarget& chain, const std::function<std::int64_t(std::int64_t)>& renumber);
// What the page reaches outside the panels through: the file dialog, the dragged file of the
// application's drag, and the window's delayed repaint. Any may be empty.
struct ConvPageHooks {
    ui::FileChoice pick_file;  // answered in a later frame
    std::function<std::optional<std::string>()> dragged_file;
    std::function<std::optional<std::string>()> take_dragged_file;
    std::function<void(int)> repaint_after_ms;
    // Asks the sound-generation window for an impulse response made for this slot.
    std::function<void(const FxParamTarget&, std::uint64_t slot)> request_generated_ir;
};
// The overview: the loudest left-channel sample of each of at most `count` columns.
std::vector<float> ir_peaks(const std::vector<float>& samples, std::size_t count);
// Starts decoding `path` for the engine's rate on an "ir-decode" thread; an earlier unfinished
// load's result is dropped.
void start_ir_load(IrSlotState& state, std::string path, float engine_rate);
// Installs a finished load (path, samples, overview, trim 1, the engine's response) or keeps the
// failure's message. True while the load still runs.
bool poll_ir_load(FxPanelArgs& args, IrSlotState& state);
// Makes `samples` (interleaved stereo at the engine's rate) the slot's response, as a finished
// load does: the name the project keeps, the overview, the full length and, when `send`, the
// engine's copy.
void install_ir(FxPanelArgs& args, IrSlotState& state, std::shared_ptr<const std::vector<float>> samples,
                const std::string& name, std::vector<float> peaks, bool send);
std::string conv_trim_caption(float trim);
// The caption over the waveform: the response file's name, or "IR loaded" without a name that
// reads as text.
std::string conv_ir_caption(const std::optional<std::string>& ir_path);
void conv_reverb_panel(FxPanelArgs& args, const ConvPageHooks* hooks = nullptr);

// --- Script effect -------------------------------------------------------------------------------

// The header of a script file, read again only when its size or modification time changed;
// anything but a regular file is refused without being opened.
Result<script::ScriptInfo> script_header(const std::string& path);
void script_fx_panel(FxPanelArgs& args);

// --- Modal resonator -----------------------------------------------------------------------------

inline constexpr std::size_t kResonatorModes = 24;
// The model the effect plays: value 6 rounded, held to 0 .. 5.
std::uint64_t resonator_model(const std::vector<float>& values);
// The display's modes: the effect's own settled mode frequencies, their places on the axis from
// f0 to 28 f0 (0.01 .. 0.99) and their heights (0 .. 1). Needs all 8 values.
struct ResonatorModes {
    double f0 = 0;
    std::array<double, kResonatorModes> frequency{};
    std::array<float, kResonatorModes> x{}, height{};
};
ResonatorModes resonator_modes(const std::vector<float>& values, float rate);
// The RESONANCE card's knob rows, drawn top to bottom as tone, body, space.
void resonator_knob_row_tone(FxParamContext& ctx, float z);
void resonator_knob_row_body(FxParamContext& ctx, float z);
void resonator_knob_row_space(FxParamContext& ctx, float z);
void resonator_panel(FxPanelArgs& args);

}  // namespace plix::devices::fx

// --- Sequenced effect ----------------------------------------------------------------------------

namespace plix::devices::sequenced_fx {

// The short label of a row's effect: a script's file stem ("Script FX" without one), a few fixed
// short names, any other name unchanged.
std::string row_label(std::string_view name);
// The row's accent colour by effect name; #9ba0aa for a name not listed.
ImU32 row_colour(std::string_view name);
// The MIDI effect a row name stands for; Arpeggiator for any name not listed.
model::MidiFxType midi_fx_type_from_name(std::string_view name);
// The row's steps turned by one: -1 to the left (the first becomes the last), +1 to the right.
void rotate_steps(std::vector<model::SequencedFxCellData>& cells, int direction);
// A row's cell list kept at `count`: new steps off, steps beyond it dropped.
void resize_steps(std::vector<model::SequencedFxCellData>& cells, std::uint64_t count);

}  // namespace plix::devices::sequenced_fx

namespace plix::devices::fx {

inline constexpr std::size_t kMaxSequencedRows = 8;
inline constexpr std::uint64_t kMaxSequencedSteps = 32;

// What the sequenced panel takes from outside: the transport and the file choosers, whose answers
// the panel acts on in the frame they arrive (none: cancelled).
struct SequencedHooks {
    bool playing = false;
    double beat = 0.0;
    ui::FileChoice save_preset_file;
    ui::FileChoice open_preset_file;
    ui::FileChoice open_script_file;
    std::function<void(int)> repaint_after_ms;
};

// The panel's message for the slot (a refused or failed preset), empty when none; a track's slot
// goes by its place and the track's identity (`FxPanelArgs::track_id`). Drawn or loaded within a
// window: the messages and open row windows are the open project's, forgotten with it.
const std::string& sequenced_message(const FxParamTarget& target, std::uint64_t slot, const std::string& track_id = {});
// Replaces the grid by a preset's, with the engine told row by row; a preset that breaks the
// grid's limits changes nothing and sets the message.
void load_sequenced_preset(FxPanelArgs& args, const std::string& path);
// The chain's open row windows and messages follow a move or a removal in it, as the responses do
// (`follow_ir_slots`).
void follow_sequenced_slots(const commands::EffectChainTarget& chain, const std::function<std::int64_t(std::int64_t)>& renumber);
void sequenced_fx_panel(FxPanelArgs& args, const SequencedHooks* hooks = nullptr);

}  // namespace plix::devices::fx
