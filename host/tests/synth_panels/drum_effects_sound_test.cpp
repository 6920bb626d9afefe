// One change made on an effect panel of the drum synthesizer's FX page, rendered through the
// engine on its test back end: the drum sounds as the effect says it should (harmonics from the
// distortion, a repeat at the delay time, a longer tail from the reverb, a side signal from the
// width), and every render is finite and below full scale.

#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "support/engine_doubles.hpp"
#include "synth_panels/drum_effects.hpp"
#include "synths/zirka/zirka_synth.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;

// A knob is dragged on a headless effect panel, the commands it sends are collected, and those
// commands drive a new engine whose output is measured. Rack is the interface half and render()
// the audio half; the list of commands is the link between them. Each single-effect case renders
// twice with the same kit, note and length, so the dragged knob is the one difference. The panel
// and the engine hold separate parameter values, which is why a case's starting values go both
// into the rack's map and into the commands. The last test piles up the changes of many knobs and
// renders once.
constexpr double kRate = 48000.0;
// One buffer is 256 / 48000 s, about 5.3 ms. Notes start and stop on buffer boundaries, so this is
// also the finest step of their timing.
constexpr std::size_t kBuffer = 256;
// The synthesizer draws its first kit at random: the same seed gives every render the same kit.
constexpr std::uint64_t kKitSeed = 2024;

std::unique_ptr<synths::zirka::ZirkaSynth> make_synth() {
    synths::zirka::DrumRng rng(kKitSeed);
    return std::make_unique<synths::zirka::ZirkaSynth>(static_cast<float>(kRate), rng);
}

std::vector<devices::InstrumentParamDescriptor> zirka_descriptors() {
    const auto synth = make_synth();
    std::vector<devices::InstrumentParamDescriptor> out;
    for (const auto& p : synth->parameters()) out.push_back({p.index, p.min, p.max, p.default_value});
    return out;
}

// The FX page's panel of one effect for one channel, over the synthesizer's own parameter list.
struct Rack {
    // The closure holds a pointer to this rack and reads its fields whenever a frame is drawn, so
    // a changed tab or channel shows from the next frame on. It must not outlive the rack.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    // A fixed zoom keeps the size of the knobs, and what a drag of so many points
                    // means, the same in every run.
                    ui::set_panel_zoom(1.0f);
                    devices::InstrumentParamContext owner{overrides, descriptors, ch.tx, 0, {}};
                    synth_panels::zirka_ui::ZirkaPanelCtx ctx{owner, channel};
                    ImGui::BeginChild("##rack", ImVec2(1200, 220), false, ImGuiWindowFlags_NoBackground);
                    synth_panels::zirka_ui::effect_panel(ctx, tab);
                    ImGui::EndChild();
                },
                ImVec2(1500, 600));
        };
    }
    // Drags the knob labelled `label` upwards by `by` points; what the panel sent.
    std::vector<cmd::SetInstrumentParam> drag_knob(const std::string& label, float by) {
        ui.frame(body());
        ui.frame(body());
        const ui::WidgetRecord* knob = nullptr;
        // Other widgets may carry the same label, so the knob is picked by its shape: width and
        // height equal to within half a point.
        for (const auto& w : ui.window().widgets.last_frame())
            if (w.label == label && std::fabs((w.max.x - w.min.x) - (w.max.y - w.min.y)) < 0.5f) knob = &w;
        EXPECT_NE(knob, nullptr) << label;
        // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned.
        // The empty list lets the caller's own check end the case.
        if (!knob) return {};
        // The centre is copied now because the record belongs to the log of a frame, and more
        // frames follow.
        const ImVec2 at = knob->center();
        ui.move_pointer(at);
        // A frame with the pointer resting on the knob comes before the press, so that the knob is
        // already hovered when the button goes down.
        ui.frame(body());
        ui.press(true);
        ui.frame(body());
        for (int step = 1; step <= 10; ++step) {
            // Screen y grows downwards, so subtracting moves up. A drag of 120 points takes ten
            // frames of 12 points, and the list may hold several commands for one knob, the last
            // with its final value.
            ui.move_pointer(ImVec2(at.x, at.y - by * static_cast<float>(step) / 10));
            ui.frame(body());
        }
        ui.press(false);
        ui.frame(body());
        return params_sent(ch);
    }

    HeadlessUi ui{ImVec2(1500, 600)};
    RecordingChannel ch;
    std::vector<devices::InstrumentParamDescriptor> descriptors = zirka_descriptors();
    std::map<std::uint32_t, float> overrides;
    std::int32_t channel = 0;
    std::uint64_t tab = 0;
};

// A stereo render of `seconds` of a fresh drum synthesizer after the commands: the channel's note
// struck at the start and, for `every` seconds above 0, again at that interval.
struct Render {
    std::vector<float> left, right;
    // Turns a time into a frame index, cutting off fractions: 0.5 s is frame 24000. The time must
    // not be negative.
    std::size_t at(double seconds) const { return static_cast<std::size_t>(seconds * kRate); }
};
Render render(const std::vector<cmd::SetInstrumentParam>& commands, std::uint8_t note, double seconds, double every = 0) {
    plix::test::TestEngine e(false, kBuffer, 1);
    auto& s = e.state();
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.volume = 1.0f;
    s.project.tracks.push_back(std::move(track));
    // The node is appended right after its track, so both sit at index 0, the track that the note
    // commands below address.
    s.track_node_index.push_back(s.rt_pool->add_node(make_synth()));
    // The parameters go first, and the buffer pumped after them is thrown away, so they are in
    // place before the first strike and the render starts with the note.
    for (const auto& c : commands) e.send(c);
    (void)e.backend.pump(kBuffer);
    Render out;
    // Only whole buffers are rendered, so the result can be a little short: 0.6 s makes 112.5, cut
    // to 112 buffers or 28672 frames.
    const auto buffers = static_cast<std::size_t>(seconds * kRate / kBuffer);
    // An interval of 0.25 s is 46.875 buffers, cut to 46. Without repeats the interval is one more
    // than the number of buffers, so that only buffer 0 strikes.
    const std::size_t hit_every = every > 0 ? static_cast<std::size_t>(every * kRate / kBuffer) : buffers + 1;
    for (std::size_t i = 0; i < buffers; ++i) {
        if (i % hit_every == 0) e.send(cmd::LiveNoteOn{0, note, 110});
        // The note is released two buffers after each strike, about 10.7 ms later.
        if (i % hit_every == 2) e.send(cmd::LiveNoteOff{0, note});
        const auto b = e.backend.pump(kBuffer);
        // The samples are interleaved, left then right; the condition leaves out a last sample
        // that has no partner.
        for (std::size_t f = 0; f + 1 < b.size(); f += 2) {
            out.left.push_back(b[f]);
            out.right.push_back(b[f + 1]);
        }
    }
    return out;
}

// The end is clipped to the data, and an empty or reversed range gives 0 instead of a division by
// zero.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    to = std::min(to, x.size());
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// The mid and side of a render between two frames.
double mid_rms(const Render& r, std::size_t from, std::size_t to) {
    std::vector<float> m(r.left.size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (r.left[i] + r.right[i]);
    return rms(m, from, to);
}
double side_rms(const Render& r, std::size_t from, std::size_t to) {
    std::vector<float> side(r.left.size());
    for (std::size_t i = 0; i < side.size(); ++i) side[i] = 0.5f * (r.left[i] - r.right[i]);
    return rms(side, from, to);
}

// The largest magnitude of the left channel's spectrum within `width` Hz of `hz`, windowed.
double magnitude_near(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double width) {
    // Computes the Fourier sum directly at probe frequencies 2 Hz apart: 180 Hz with a width of 20
    // is probed from 160 to 200. The sum is not divided by the length, so compare results only for
    // ranges of equal length. Unlike rms(), it does not clip, so `to` must lie within the data.
    double best = 0;
    const double n = static_cast<double>(to - from);
    for (double f = hz - width; f <= hz + width; f += 2) {
        std::complex<double> sum = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double t = static_cast<double>(i - from);
            // The Hann window fades both ends of the range to zero, which keeps a strong
            // fundamental from leaking into the bands of its harmonics.
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / n);
            sum += w * static_cast<double>(x[i]) * std::polar(1.0, -2 * std::numbers::pi * f * t / kRate);
        }
        best = std::max(best, std::abs(sum));
    }
    return best;
}

void expect_clean(const Render& r, const char* what) {
    double peak = 0;
    for (const auto* ch : {&r.left, &r.right})
        for (float v : *ch) {
            // This has to be tested sample by sample: std::max(peak, NaN) returns peak, so a NaN
            // would pass through the peak unnoticed.
            ASSERT_TRUE(std::isfinite(v)) << what;
            peak = std::max(peak, std::fabs(static_cast<double>(v)));
        }
    EXPECT_LT(peak, 1.0) << what << ": peaks at or above 0 dBFS";
    // The lower limit guards the comparisons, which would mean nothing on a render without sound.
    EXPECT_GT(peak, 1e-3) << what << ": silent";
}

// The additions go last, so a dragged value replaces a base value for the same parameter. The base
// is taken by value and the caller's list stays as it was.
std::vector<cmd::SetInstrumentParam> with(std::vector<cmd::SetInstrumentParam> base,
                                          const std::vector<cmd::SetInstrumentParam>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

TEST(DrumEffectsSound, AChangeOnEachEffectPanelChangesTheDrumAsTheEffectSays) {
    // A tuned tom: one sine at 180 Hz with no pitch sweep, no noise and no click.
    constexpr double tom_hz = 180;
    // Each entry is track, parameter id, value. The id is 1000 times the channel plus the index,
    // so 4000 is index 0 of channel 4, and its 180 is the frequency the harmonics are measured
    // from.
    const std::vector<cmd::SetInstrumentParam> tom = {{0, 4000, 180}, {0, 4003, 0},  {0, 4033, 0},  {0, 4010, 0},
                                                      {0, 4050, 0},   {0, 4082, 0},  {0, 4304, 0},  {0, 4001, 400},
                                                      {0, 4030, 0},   {0, 4080, 0}};
    const struct Case {
        const char* what;
        // Channel and note must mean the same drum, since the panel edits one and the render
        // strikes the other: 0 goes with 36, 4 with 40.
        std::int32_t channel;
        std::uint8_t note;
        std::uint64_t tab;
        const char* knob;
        std::vector<cmd::SetInstrumentParam> base;  // sent straight, before and without the change
        double seconds;
        std::function<void(const Render& dry, const Render& wet, const std::map<std::uint32_t, float>& values)> expect;
    } cases[] = {
        {"distortion",
         4,
         40,
         0,
         "Drive",
         tom,
         0.6,
         [](const Render& dry, const Render& wet, const auto&) {
             auto harmonic_share = [](const Render& r) {
                 // The range skips the first 10 ms, where the strike itself would spread over the
                 // spectrum, and covers 9600 frames.
                 const std::size_t from = r.at(0.01), to = r.at(0.21);
                 const double f1 = magnitude_near(r.left, from, to, tom_hz, 20);
                 double above = 0;
                 // Harmonics 2 to 5 lie at 360, 540, 720 and 900 Hz. The search width grows with
                 // k, because a small error in the fundamental grows likewise; even so the bands
                 // do not overlap, as 720 reaches up to 800 and 900 down to 800.
                 for (int k = 2; k <= 5; ++k) above += magnitude_near(r.left, from, to, k * tom_hz, 20 * k);
                 return above / std::max(f1, 1e-12);
             };
             // The added 0.1 matters when the dry share is almost 0, where doubling it alone would
             // ask for next to nothing.
             EXPECT_GT(harmonic_share(wet), 2 * harmonic_share(dry) + 0.1)
                 << "dry " << harmonic_share(dry) << ", driven " << harmonic_share(wet);
         }},
        {"delay",
         0,
         36,
         3,
         "Send",
         {{0, 153, 700}, {0, 154, 0}},
         1.2,
         [](const Render& dry, const Render& wet, const auto& values) {
             // The base sets 700 ms, so the quiet stretch is 0.50 to 0.68 s and the repeat is
             // sought from 0.70 to 0.78 s. The last 20 ms before it are left out of both.
             const double t = values.at(153) / 1000.0;
             const double before_dry = rms(dry.left, dry.at(t - 0.2), dry.at(t - 0.02));
             const double before_wet = rms(wet.left, wet.at(t - 0.2), wet.at(t - 0.02));
             const double repeat_dry = rms(dry.left, dry.at(t), dry.at(t + 0.08));
             const double repeat_wet = rms(wet.left, wet.at(t), wet.at(t + 0.08));
             EXPECT_GT(repeat_wet, 4 * repeat_dry + 1e-4) << "a repeat at the delay time";
             EXPECT_GT(repeat_wet, 2 * before_wet) << "nothing like it just before";
             EXPECT_LT(before_wet, 2 * before_dry + 1e-3);
         }},
        {"reverb",
         0,
         36,
         4,
         "Send",
         {{0, 156, 90}, {0, 157, 95}},
         2.4,
         [](const Render& dry, const Render& wet, const auto&) {
             // By 0.6 s the struck drum has largely died away, so what is left in this second is
             // mostly the reverb.
             const double tail_dry = rms(dry.left, dry.at(0.6), dry.at(1.6));
             const double tail_wet = rms(wet.left, wet.at(0.6), wet.at(1.6));
             EXPECT_GT(tail_wet, 10 * tail_dry + 1e-4) << "dry tail " << tail_dry << ", reverb tail " << tail_wet;
         }},
        {"width",
         0,
         36,
         8,
         "Width",
         {},
         1.2,
         [](const Render& dry, const Render& wet, const auto&) {
             const std::size_t to = dry.at(1.0);
             // Dividing by the mid takes the loudness out, so a louder render does not pass for a
             // wider one.
             const double dry_share = side_rms(dry, 0, to) / mid_rms(dry, 0, to);
             const double wet_share = side_rms(wet, 0, to) / mid_rms(wet, 0, to);
             // A dry kick may have almost no side, and five times almost nothing proves little;
             // hence a fixed minimum as well.
             EXPECT_GT(wet_share, 0.1) << "the widened kick has a side";
             EXPECT_GT(wet_share, 5 * dry_share) << "side to mid " << dry_share << " before, " << wet_share << " after";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rack rack;
        rack.channel = c.channel;
        rack.tab = c.tab;
        // The panel starts from the values the engine will be given, so the drag begins where the
        // dry render stands.
        for (const auto& b : c.base) rack.overrides[b.param_id] = b.value;
        const auto change = rack.drag_knob(c.knob, 120);
        ASSERT_FALSE(change.empty());
        std::map<std::uint32_t, float> values;
        // Keys lose their channel offset here, so a check can ask for index 153 whatever the
        // channel. The dragged values are written afterwards and win.
        for (const auto& b : c.base) values[b.param_id - 1000 * c.channel] = b.value;
        for (const auto& s : change) {
            // The thousands of an id are its channel, which shows that the panel wrote to the
            // selected one.
            EXPECT_EQ(s.param_id / 1000, static_cast<std::uint32_t>(c.channel));
            values[s.param_id % 1000] = s.value;
        }
        const Render dry = render(c.base, c.note, c.seconds, 0);
        const Render wet = render(with(c.base, change), c.note, c.seconds, 0);
        expect_clean(dry, "without the change");
        expect_clean(wet, "with the change");
        c.expect(dry, wet, values);
    }
}

TEST(DrumEffectsSound, AKickPatternThroughEveryEffectAtOnceStaysFiniteAndBelowFullScale) {
    // Every effect far up, set on the panels themselves, on a kick struck every quarter second.
    Rack rack;
    std::vector<cmd::SetInstrumentParam> all;
    const std::pair<std::uint64_t, const char*> knobs[] = {
        {0, "Drive"}, {0, "Crush"}, {0, "Fold"}, {1, "Shift"}, {1, "Mix"},   {2, "Mix"},   {3, "Send"},
        {3, "FB"},    {4, "Send"},  {4, "Decay"}, {5, "Depth"}, {5, "FB"},   {5, "Mix"},   {6, "Depth"},
        {6, "Mix"},   {7, "Low"},   {7, "High"}, {8, "Width"}};
    for (const auto& [tab, label] : knobs) {
        rack.tab = tab;
        const auto sent = rack.drag_knob(label, 60);
        all.insert(all.end(), sent.begin(), sent.end());
    }
    ASSERT_GE(all.size(), std::size(knobs));
    // Three seconds make 562 buffers with a strike every 46, which gives 13 kicks, each landing on
    // whatever the effects still hold from the ones before.
    const Render r = render(all, 36, 3.0, 0.25);
    expect_clean(r, "every effect");
}

}  // namespace
}  // namespace plix::synth_panels::test
