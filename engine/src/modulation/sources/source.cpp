// The source union's shared operations: construction by kind, parameters by number, ranges,
// block rendering and note events, each dispatched to the kind.
#include "modulation/sources/common.hpp"
#include "modulation/sources/kinds.hpp"
#include "base/random.hpp"
#include "midi_fx/common.hpp"

#include <ctime>
#include <utility>

namespace plix::modulation {

namespace {
// The seed a construction draws from instead of the clock, on this thread, while it lasts.
struct SeedScope {
    bool on = false;
    std::uint64_t state = 0;
};
thread_local SeedScope t_scope;

// Steps the state by a fixed odd constant and mixes it, so a seed always yields the same series.
// The results depend on the order of the draws: an added or moved draw during construction changes
// what the later ones receive.
std::uint64_t scoped_draw() {
    t_scope.state += 0x9e3779b97f4a7c15ULL;
    return splitmix64_mix(t_scope.state);
}
}  // namespace

// Inside a seed scope the seed comes from the scoped series, otherwise from the nanosecond part of
// the clock. The mix value gives callers different seeds even at the same instant. The fallback
// replaces a result of 0 and also serves when the clock cannot be read.
std::uint32_t clock_seed(std::uint32_t mix, std::uint32_t fallback) {
    if (t_scope.on) {
        const auto s = static_cast<std::uint32_t>(scoped_draw() >> 32) ^ mix;
        return s == 0 ? fallback : s;
    }
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return fallback;
    const std::uint32_t s = static_cast<std::uint32_t>(now.tv_nsec) ^ mix;
    return s == 0 ? fallback : s;
}

float shared_uniform() {
    // Keeps the top 24 bits, which a float holds exactly, so the result stays below 1: the largest
    // is 16777215 / 16777216.
    if (t_scope.on) return static_cast<float>(scoped_draw() >> 40) / static_cast<float>(1u << 24);
    return midi_fx::thread_rng::uniform_f32();
}

}  // namespace plix::modulation

namespace plix::nodes {

using namespace plix::modulation;

namespace {

struct Span {
    float min, max;
};

constexpr Span U{0.0f, 1.0f}, Div{0.0f, 11.0f}, Pol{0.0f, 2.0f}, Seed{0.0f, 255.0f};

// The range column of each built-in kind's parameter table; the step sequencer is special-cased.
std::span<const Span> spans_of(std::size_t kind) {
    static constexpr Span lfo[] = {{0, 6}, {0.01f, 50}, U, Div, U, U, {0, 5000}, U, U, Pol, {1, 64}};
    static constexpr Span macro[] = {U, {0, 200}};
    static constexpr Span adsr[] = {{1, 10000}, {1, 10000}, U, {1, 20000}, U, U, U};
    static constexpr Span random[] = {{0.01f, 50}, U, Div, U, U};
    // Covers only the settings after the 256 step values: entry 0 here is parameter 256, the
    // length.
    static constexpr Span step_tail[] = {{1, 256}, {0.01f, 50}, U, Div, U, U};
    static constexpr Span marbles[] = {U, U, U, U, U, Pol, U, Div, U, U, Seed, Pol, U};
    static constexpr Span markov[] = {U, U, Div, U, U, U, U, U, U, Pol, Seed};
    static constexpr Span cellular[] = {Seed, U, U, Div, U, U, Pol, U, Seed, U, Pol};
    static constexpr Span granular[] = {U, U, Div, U, U, U, U, U, Pol, Seed};
    static constexpr Span tidal[] = {{0, 5}, U, U, U, U, U, U, Pol, Seed};
    static constexpr Span lorenz[] = {U, U, U, U, U, Pol, Pol, Seed};
    static constexpr Span orbital[] = {U, U, U, U, {0, 3}, U, Pol, Seed};
    static constexpr Span chladni[] = {U, U, U, U, U, Pol, U, Pol, Seed};
    static constexpr Span sidechain[] = {U, U, U, U, {0, 3}, U, Pol};
    switch (kind) {
        case 0: return lfo;
        case 1: return macro;
        case 2: return adsr;
        case 3: return random;
        case 4: return step_tail;
        case 5: return marbles;
        case 6: return markov;
        case 7: return cellular;
        case 8: return granular;
        case 9: return tidal;
        case 10: return lorenz;
        case 11: return orbital;
        case 12: return chladni;
        case 13: return sidechain;
        default: return {};
    }
}

constexpr std::uint32_t kStepValues = 256;

// Turns a kind known only at run time into a compile-time alternative: the fold compares it with
// each index and emplaces the one that matches. Without a match the result keeps the default
// alternative.
template <std::size_t... I>
ModulatorSource default_of(std::size_t kind, std::index_sequence<I...>) {
    ModulatorSource out;
    ((kind == I ? (out.template emplace<I>(), 0) : 0), ...);
    return out;
}

// A song played from its start then hears the sequence an offline render of it starts on, and
// every play hears the same one, whatever ran while the transport stood.
template <class State>
void restart_on_play(State& st, bool playing) {
    // Acts only when the transport goes from stopped to playing. Later blocks of the same play
    // carry their state on, and the flag has to be stored on stopped blocks too, or the next start
    // would go unnoticed.
    if (playing && !st.was_playing) st.restart();
    st.was_playing = playing;
}

}  // namespace

Result<ModulatorSource> ModulatorSource::from_type(std::size_t kind) {
    // A script source cannot be built from its number alone, so it is refused before the general
    // check of the kind.
    if (kind == script_modulator_kind) return fail("ModulatorSource::from_type: Script requires a path — use from_script()");
    if (kind >= modulator_kind_count) return fail("ModulatorSource::from_type: unknown kind " + std::to_string(kind));
    ModulatorSource s = default_of(kind, std::make_index_sequence<modulator_kind_count>{});
    std::visit(
        [](auto& st) {
            // The script state has no init overload, so its branch has to be discarded at compile
            // time.
            if constexpr (!std::is_same_v<std::decay_t<decltype(st)>, ScriptModulatorState>) kinds::init(st);
        },
        static_cast<ModulatorStates&>(s));
    return s;
}

Result<ModulatorSource> ModulatorSource::from_type(std::size_t kind, std::optional<std::uint64_t> seed) {
    if (!seed) return from_type(kind);
    // The scope spans both default construction and init, so draws made in either come from the
    // given seed. It is cleared before returning, since later constructions on this thread would
    // otherwise continue the series instead of using the clock.
    t_scope = {true, *seed};
    auto made = from_type(kind);
    t_scope = {};
    return made;
}

// Takes ownership of the body, which may be null. Such a source ignores parameter writes, reads
// back 0, reports no ranges and renders zeros.
ModulatorSource ModulatorSource::from_script(std::string path, std::unique_ptr<ScriptModulatorBody> body) {
    return ModulatorSource(ScriptModulatorState{std::move(path), std::move(body)});
}

void ModulatorSource::set_param(std::uint32_t index, float value) {
    std::visit(
        [&](auto& st) {
            if constexpr (std::is_same_v<std::decay_t<decltype(st)>, ScriptModulatorState>) {
                if (st.body) st.body->set_param(index, value);
            } else {
                kinds::set(st, index, value);
            }
        },
        static_cast<ModulatorStates&>(*this));
}

float ModulatorSource::get_param(std::uint32_t index) const {
    return std::visit(
        [&](const auto& st) -> float {
            if constexpr (std::is_same_v<std::decay_t<decltype(st)>, ScriptModulatorState>) {
                return st.body ? st.body->get_param(index) : 0.0f;
            } else {
                return kinds::get(st, index);
            }
        },
        static_cast<const ModulatorStates&>(*this));
}

// Answers for a kind without needing an instance. For kind 4, index 257 becomes entry 1 of the
// tail, the rate of 0.01 to 50, while 262 lies past the six entries and yields nothing. The
// returned range carries the full index, not the shifted one.
std::optional<ParamRange> ModulatorSource::param_range(std::size_t kind, std::uint32_t index) {
    std::uint32_t at = index;
    if (kind == 4) {
        if (index < kStepValues) return ParamRange{index, -1.0f, 1.0f};
        at = index - kStepValues;
    }
    const auto spans = spans_of(kind);
    if (at >= spans.size()) return std::nullopt;
    return ParamRange{index, spans[at].min, spans[at].max};
}

std::optional<ParamRange> ModulatorSource::param_range(std::uint32_t index) const {
    if (const auto* script = std::get_if<ScriptModulatorState>(this)) {
        if (!script->body) return std::nullopt;
        // A script reports its own parameter numbers, which need not be consecutive, so the range
        // is searched by index and not by position.
        for (const auto& r : script->body->param_ranges())
            if (r.index == index) return r;
        return std::nullopt;
    }
    return param_range(kind(), index);
}

std::vector<ParamRange> ModulatorSource::param_ranges(std::size_t kind) {
    std::vector<ParamRange> out;
    // The count covers exactly the indices that have a range, 262 for the step sequencer, so the
    // dereference in the loop below never meets an empty result. An unknown kind gives an empty
    // list.
    const std::uint32_t count = static_cast<std::uint32_t>(spans_of(kind).size()) + (kind == 4 ? kStepValues : 0);
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(*param_range(kind, i));
    return out;
}

std::vector<ParamRange> ModulatorSource::param_ranges() const {
    if (const auto* script = std::get_if<ScriptModulatorState>(this)) {
        if (!script->body) return {};
        const auto r = script->body->param_ranges();
        return {r.begin(), r.end()};
    }
    return param_ranges(kind());
}

void ModulatorSource::render_block(std::span<float> values, std::size_t n, bool playing, float sample_rate,
                                   double tempo_bpm, double beat_position, double beats_per_frame) {
    // Never writes past the buffer, even when the caller asks for more frames than it holds.
    n = std::min(n, values.size());
    float* out = values.data();
    // Computed from the block start for each frame rather than summed up, so rounding errors do
    // not build up along the block.
    const auto beat = [&](std::size_t i) { return beat_position + static_cast<double>(i) * beats_per_frame; };
    std::visit(
        [&](auto& st) {
            using T = std::decay_t<decltype(st)>;
            if constexpr (std::is_same_v<T, LfoState> || std::is_same_v<T, CellularState>) {
                restart_on_play(st, playing);
                for (std::size_t i = 0; i < n; ++i) out[i] = st.tick(sample_rate, tempo_bpm, beat(i));
            } else if constexpr (std::is_same_v<T, StepSeqState>) {
                // The step sequencer gets the playing flag on each tick and detects the start
                // itself, so it does not go through restart_on_play.
                for (std::size_t i = 0; i < n; ++i) out[i] = st.tick(playing, sample_rate, tempo_bpm, beat(i));
            } else if constexpr (std::is_same_v<T, MarblesState> || std::is_same_v<T, MarkovState> ||
                                 std::is_same_v<T, GranularState> || std::is_same_v<T, TidalState>) {
                restart_on_play(st, playing);
                for (std::size_t i = 0; i < n; ++i) out[i] = st.tick(sample_rate, tempo_bpm);
            } else if constexpr (std::is_same_v<T, MacroState>) {
                // The macro follows a user value and has no sequence to replay, so the transport
                // does not affect it.
                kinds::render(st, out, n, sample_rate);
            } else if constexpr (std::is_same_v<T, RandomState>) {
                restart_on_play(st, playing);
                kinds::render(st, out, n, sample_rate, tempo_bpm);
            } else if constexpr (std::is_same_v<T, ScriptModulatorState>) {
                // The script fills the whole block in one call. Without a body the output has to
                // be cleared, or the buffer would keep its old contents.
                if (st.body) st.body->render_block(values, n, playing, sample_rate, tempo_bpm, beat_position, beats_per_frame);
                else std::fill(out, out + n, 0.0f);
            } else {
                // The remaining kinds share a tick that needs only the sample rate. Of these just
                // two restart with the transport; the envelope, for one, is started by notes
                // alone.
                if constexpr (std::is_same_v<T, LorenzState> || std::is_same_v<T, OrbitalState>) restart_on_play(st, playing);
                for (std::size_t i = 0; i < n; ++i) out[i] = st.tick(sample_rate);
            }
        },
        static_cast<ModulatorStates&>(*this));
}

// Strength becomes the envelope's velocity or the size of the orbital kick, while the oscillator
// restarts without regard to it. Other kinds ignore notes.
void ModulatorSource::note_on(float strength) {
    if (auto* lfo = std::get_if<LfoState>(this)) lfo->note_on();
    else if (auto* adsr = std::get_if<AdsrState>(this)) adsr->note_on(strength);
    else if (auto* orbital = std::get_if<OrbitalState>(this)) orbital->kick(strength);
}

void ModulatorSource::note_off() {
    // Only the envelope has a release stage, so a note end means nothing to the other kinds.
    if (auto* adsr = std::get_if<AdsrState>(this)) adsr->note_off();
}

}  // namespace plix::nodes
