// Values that reach the engine through commands: non-finite numbers are dropped with a log line,
// finite numbers outside their range are clamped, effects pushed to their extremes never put a
// non-finite sample into the output, a poisoned chain recovers by itself, and tempo detours keep
// clip positions. Through the command processor of an engine on the test back end with the real
// mix bus.
#include "command_rig.hpp"

#include "base/log.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/value_checks.hpp"
#include "rt/reply.hpp"
#include "model/value_bounds.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

using namespace plix;
using test::CommandRig;
namespace cmd = plix::commands::cmd;
namespace bounds = plix::model::value_bounds;

namespace {

// In the tables below NaN also marks a command that must be dropped. Test for it with std::isnan,
// since NaN compares unequal even to itself.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A steady 440 Hz sine at a quarter of full scale, playing without notes; `poison` makes it write
// NaN into the blocks it renders while set.
class ToneInstrument final : public nodes::InstrumentNode {
public:
    // The default flag is created anew for each call, so instruments made without one do not share
    // it.
    explicit ToneInstrument(std::shared_ptr<std::atomic<bool>> poison = std::make_shared<std::atomic<bool>>(false))
        : poison_(std::move(poison)) {}
    void process(const nodes::ProcessArgs& a) override {
        // Phase advance per frame in radians, about 0.0576 at 48000 Hz.
        const double step = 2.0 * std::numbers::pi * 440.0 / a.sample_rate;
        // Read once per block, so a block is either entirely tone or entirely NaN.
        const bool bad = poison_->load();
        for (size_t f = 0; f < a.buffer.size() / 2; ++f) {
            const float v = bad ? kNaN : 0.25f * static_cast<float>(std::sin(phase_));
            // The phase also advances while poisoned, so the tone resumes where it would have been
            // without the burst.
            phase_ += step;
            // Added to the buffer instead of overwriting it; the same value goes to left and
            // right.
            a.buffer[2 * f] += v;
            a.buffer[2 * f + 1] += v;
        }
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }

private:
    // Shared with the test, which flips the flag while the engine owns the instrument.
    std::shared_ptr<std::atomic<bool>> poison_;
    double phase_ = 0.0;
};

struct Levels {
    bool finite = true;
    float peak = 0.0f;
};

// The peak covers finite samples only. The check has to come first: std::max(peak, NaN) keeps the
// old peak, so a NaN would otherwise go unnoticed.
Levels measure(std::span<const float> out) {
    Levels l;
    for (float v : out) {
        if (!std::isfinite(v)) l.finite = false;
        else l.peak = std::max(l.peak, std::fabs(v));
    }
    return l;
}

// A rig playing `tracks` tone tracks.
struct ToneRig {
    CommandRig rig;
    std::vector<std::shared_ptr<std::atomic<bool>>> poison;
    // Flag t belongs to track t, because both are added in the same pass. Playback starts last,
    // with all tracks in place.
    explicit ToneRig(size_t tracks = 1) {
        for (size_t t = 0; t < tracks; ++t) {
            poison.push_back(std::make_shared<std::atomic<bool>>(false));
            rig.add_track(std::make_unique<ToneInstrument>(poison.back()));
        }
        rig.run(cmd::Play{});
    }
    // Joins the buffers into one result: a single non-finite sample clears finite, and peak is the
    // loudest of them all.
    Levels render(size_t buffers = 8) {
        Levels all;
        for (size_t i = 0; i < buffers; ++i) {
            const Levels l = measure(rig.backend.pump(CommandRig::block));
            all.finite = all.finite && l.finite;
            all.peak = std::max(all.peak, l.peak);
        }
        return all;
    }
    // Applied through a command like any user action, so one buffer has already run with the
    // effect when this returns.
    void add_effect(size_t track, model::FxKind kind) {
        rig.run(cmd::AddTrackEffectNode{builtin_fx::create(builtin_fx::FxKind{kind}, 48000.0f), track});
    }
};

// ---- commands carrying one number ----

struct ValueRow {
    const char* name;
    // A function that builds the command, because commands can own objects that cannot be copied
    // and each run consumes the one it is given.
    std::function<commands::EngineCommand()> command;
    std::function<float(CommandRig&)> read;
    float expected;  // NaN: the command was dropped and the value is the one before it
};

float volume0(CommandRig& r) { return r.project().tracks[0].volume; }
// Read from the mixer's factors instead of the track, so the trim rows check the number that
// reaches the mix.
float trim0(CommandRig& r) { return r.state().mixer_buffers.factor.at(0); }
float pan0(CommandRig& r) { return r.project().tracks[0].pan; }
// The send exists only once a return bus has been added, which the test does before its first
// read.
float send00(CommandRig& r) { return r.bus().strips[0].send_levels.at(0); }
float bpm(CommandRig& r) { return r.state().transport.bpm; }
// Narrowed to float like the expected value in its row, so the two can be compared exactly.
float clip_length(CommandRig& r) { return static_cast<float>(r.project().tracks[0].clips[0].length); }

// A value ends in one of two ways. Dropped: the old value stays and the counter rises by one.
// Clamped: the bound is stored and the counter does not move. Infinity belongs to the first kind
// and 1e30, which is finite, to the second.
TEST(ValueAdmission, NumbersAreDroppedWhenNotFiniteAndClampedWhenOutOfRange) {
    const std::vector<ValueRow> rows = {
        {"volume NaN", [] { return cmd::SetTrackVolume{0, kNaN}; }, volume0, kNaN},
        {"volume +inf", [] { return cmd::SetTrackVolume{0, kInf}; }, volume0, kNaN},
        {"volume 1e30", [] { return cmd::SetTrackVolume{0, 1e30f}; }, volume0, bounds::kMaxGain},
        {"volume -1e30", [] { return cmd::SetTrackVolume{0, -1e30f}; }, volume0, 0.0f},
        {"trim -inf", [] { return cmd::SetTrackTrim{0, -kInf}; }, trim0, kNaN},
        {"trim 1e30", [] { return cmd::SetTrackTrim{0, 1e30f}; }, trim0, bounds::kMaxGain},
        {"pan NaN", [] { return cmd::SetTrackPan{0, kNaN}; }, pan0, kNaN},
        {"pan -1e30", [] { return cmd::SetTrackPan{0, -1e30f}; }, pan0, -1.0f},
        {"send NaN", [] { return cmd::SetTrackSendLevel{0, 0, kNaN}; }, send00, kNaN},
        {"send 1e30", [] { return cmd::SetTrackSendLevel{0, 0, 1e30f}; }, send00, bounds::kMaxGain},
        {"tempo NaN", [] { return cmd::SetBpm{kNaN}; }, bpm, kNaN},
        {"tempo 1e30", [] { return cmd::SetBpm{1e30f}; }, bpm, bounds::kMaxBpm},
        {"tempo 1e-30", [] { return cmd::SetBpm{1e-30f}; }, bpm, bounds::kMinBpm},
        {"clip length NaN", [] { return cmd::SetClipLength{0, 0, std::nan("")}; }, clip_length, kNaN},
        {"clip length 1e-300", [] { return cmd::SetClipLength{0, 0, 1e-300}; }, clip_length,
         static_cast<float>(bounds::kMinClipBeats)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToneRig tones;
        auto& rig = tones.rig;
        // A known length that differs from the lower bound, so that a dropped length can be told
        // from a clamped one.
        rig.project().tracks[0].clips[0].length = 4.0;
        auto bus = rt::reply_channel<uint64_t>();
        rig.run(cmd::AddReturnBus{std::move(bus.first), "Return"});
        const float before = row.read(rig);
        // The counter takes no engine as argument and may already hold drops from earlier rows, so
        // only the difference is compared.
        const uint64_t dropped = commands::dropped_command_count();
        rig.run(row.command());
        if (std::isnan(row.expected)) {
            EXPECT_EQ(row.read(rig), before);
            EXPECT_EQ(commands::dropped_command_count(), dropped + 1);
        } else {
            EXPECT_EQ(row.read(rig), row.expected);
            EXPECT_EQ(commands::dropped_command_count(), dropped);
        }
        // The engine must also go on playing after the command, not merely store an acceptable
        // number.
        const Levels out = tones.render();
        EXPECT_TRUE(out.finite);
        EXPECT_GT(out.peak, 0.0f) << "the project stops playing";
    }
}

// The master volume takes the track volume's range: a huge negative volume is silence, not a
// full-scale signal of inverted sign; a value that is not a number is dropped and counted.
TEST(ValueAdmission, MasterVolumeTakesTheTrackVolumesRange) {
    struct Row {
        const char* name;
        float volume;
        float stored;  // NaN: dropped, the volume before it stays
        bool silent;
    };
    const Row rows[] = {
        {"0.5", 0.5f, 0.5f, false},
        {"-1e30", -1e30f, 0.0f, true},
        {"-0.5", -0.5f, 0.0f, true},
        {"1e30", 1e30f, bounds::kMaxGain, false},
        {"NaN", kNaN, kNaN, false},
        {"-inf", -kInf, kNaN, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToneRig tones;
        auto& rig = tones.rig;
        // Loads the atomic anew on each call, so the same lambda serves before and after the
        // command.
        auto master = [&rig] { return commands::EngineContext::of(rig.state()).cells().master_volume.load(); };
        const float before = master();
        const uint64_t dropped = commands::dropped_command_count();
        // The total and the count for this kind are both checked: each must rise by one, which
        // shows that the drop is booked under the right command.
        const auto kind = commands::CommandVariant::index_of<cmd::SetMasterVolume>;
        const uint64_t dropped_here = commands::dropped_command_count(kind);
        rig.run(cmd::SetMasterVolume{row.volume});
        const bool drop = std::isnan(row.stored);
        EXPECT_EQ(master(), drop ? before : row.stored);
        EXPECT_EQ(commands::dropped_command_count(), dropped + (drop ? 1 : 0));
        EXPECT_EQ(commands::dropped_command_count(kind),
                  dropped_here + (drop ? 1 : 0));
        const Levels out = tones.render();
        EXPECT_TRUE(out.finite);
        // The peak is taken from absolute values, so a loud signal of inverted sign would fail
        // this bound as well. The tone itself is written at 0.25, far above it.
        if (row.silent) EXPECT_LT(out.peak, 1e-5f) << "only the dither is left";
        else EXPECT_GT(out.peak, 0.0f);
    }
}

// ---- records carrying lists ----

model::AutomSegment segment(std::vector<double> times) {
    model::AutomSegment s;
    s.id = 7;
    s.length_beats = 8.0;
    // The points keep the order given, without sorting, so that a row can pass reversed or NaN
    // times.
    for (double t : times) s.points.push_back(model::AutomationPoint{t, 0.5f});
    return s;
}

struct RecordRow {
    const char* name;
    std::function<commands::EngineCommand()> command;
    bool dropped;
};

// Unlike a single level, a record with one bad number is dropped whole. A note at beat 1e15 is
// finite, yet it is refused and not clamped.
TEST(ValueAdmission, RecordsWithPointsOutOfOrderOrBeyondTheTimelineAreDropped) {
    auto note_at = [](double start, double duration) {
        model::Note n;
        n.key = 60;
        n.velocity = 100;
        n.start = start;
        n.duration = duration;
        return n;
    };
    // Hands over ownership, since the command takes the clip as a pointer and may be dropped
    // together with it.
    auto arrangement_clip = [](uint64_t start, uint64_t length) {
        auto c = std::make_unique<model::ArrangementClip>();
        c->start_time.samples = start;
        c->length.samples = length;
        return c;
    };
    // A NaN between 0 and 2 is a case of its own: every ordering comparison with it is false, so a
    // test for "next below previous" alone would let it through. The clip at UINT64_MAX - 10 aims
    // at overflow: adding its length of 48000 wraps around to 47989, which would look like an
    // ordinary position.
    const std::vector<RecordRow> rows = {
        {"segment in order", [] { return cmd::SetTrackAutomationSegment{segment({0.0, 1.0, 2.0}), 0, {}}; }, false},
        {"segment with a NaN time",
         [] { return cmd::SetTrackAutomationSegment{segment({0.0, std::nan(""), 2.0}), 0, {}}; }, true},
        {"segment reversed", [] { return cmd::SetTrackAutomationSegment{segment({2.0, 1.0, 0.0}), 0, {}}; }, true},
        {"lane with a NaN time",
         [] { return cmd::SetTrackAutomationLane{model::autom_target::TrackVolume{}, {segment({std::nan(""), 1.0})}, {}, 0, 2, {}, {}}; },
         true},
        {"clip automation reversed",
         [] { return cmd::SetArrangementClipAutomation{{{1.0, 0.5f}, {0.0, 0.5f}}, 0, 0, 3}; }, true},
        {"note at a NaN beat", [=] { return cmd::AddNote{0, 0, note_at(std::nan(""), 1.0)}; }, true},
        {"note at 1e15 beats", [=] { return cmd::AddNote{0, 0, note_at(1e15, 1.0)}; }, true},
        {"note of infinite length", [=] { return cmd::AddNote{0, 0, note_at(0.0, HUGE_VAL)}; }, true},
        {"note in range", [=] { return cmd::AddNote{0, 0, note_at(1.0, 1.0)}; }, false},
        {"arrangement clip at the largest position",
         [=] { return cmd::AddArrangementClip{arrangement_clip(UINT64_MAX - 10, 48000), 0}; }, true},
        {"arrangement clip in range", [=] { return cmd::AddArrangementClip{arrangement_clip(48000, 48000), 0}; }, false},
        {"clip moved to the largest position", [] { return cmd::MoveArrangementClip{0, 0, 0, UINT64_MAX}; }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToneRig tones;
        auto& rig = tones.rig;
        // The lane, the session clip and the arrangement clip that the rows address are put in
        // place here, so a drop is caused by the values and not by a missing target.
        rig.project().tracks[0].automation.lanes.push_back(model::AutomationLane::make_default());
        rig.project().tracks[0].automation.lanes.back().param_id = 1;
        rig.project().tracks[0].clips[0].length = 4.0;
        rig.project().tracks[0].arrangement.clips.push_back(model::ArrangementClip::make_default());
        const uint64_t dropped = commands::dropped_command_count();
        rig.run(row.command());
        EXPECT_EQ(commands::dropped_command_count(), dropped + (row.dropped ? 1 : 0));
        const Levels out = tones.render();
        EXPECT_TRUE(out.finite);
        EXPECT_GT(out.peak, 0.0f);
    }
}

// Counting and logging are separate: three refused commands raise the count to 3 but leave a
// single line. The capture is opened before the rig, so no message is missed.
TEST(ValueAdmission, ADroppedCommandIsNamedInTheLogOnce) {
    log::Capture capture;
    ToneRig tones;
    auto& rig = tones.rig;
    const float before = rig.project().tracks[0].height;
    for (int i = 0; i < 3; ++i) rig.run(cmd::SetTrackHeight{0, kNaN});
    rig.collect();  // the collector writes the line
    EXPECT_EQ(rig.project().tracks[0].height, before);
    const auto index = commands::CommandVariant::index_of<cmd::SetTrackHeight>;
    // Compared as an absolute number, so this relies on no SetTrackHeight having been dropped
    // before in the same count.
    EXPECT_EQ(commands::dropped_command_count(index), 3u);
    int lines = 0;
    for (const auto& m : capture.messages())
        if (m.find("Dropped SetTrackHeight: a value is not a finite number") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
}

// ---- effects at their extremes ----

TEST(ValueAdmission, EveryBuiltInEffectParameterAtAnExtremeKeepsTheOutputFiniteAndRecovers) {
    const model::FxKind kinds[] = {
        model::FxKind::Eq,         model::FxKind::Compressor,        model::FxKind::Delay,
        model::FxKind::Filter,     model::FxKind::Reverb,            model::FxKind::Chorus,
        model::FxKind::Limiter,    model::FxKind::Saturator,         model::FxKind::Phaser,
        model::FxKind::MultibandDynamics, model::FxKind::ModalResonator, model::FxKind::GranularClouds,
        model::FxKind::Gate,       model::FxKind::TransientShaper,
    };
    for (const auto kind : kinds) {
        ToneRig tones;
        tones.add_effect(0, kind);
        auto& chain = tones.rig.bus().strips[0].chain;
        ASSERT_EQ(chain.effects.size(), 1u);
        // Copied up front, so the loop does not depend on the effect's own list while its values
        // are being changed.
        const std::vector<nodes::ParamDescriptor> params(chain.effects[0]->parameters().begin(),
                                                         chain.effects[0]->parameters().end());
        // Taken before the first extreme, as the known good state to which the effect returns at
        // the end.
        const nodes::EffectState original = chain.effects[0]->get_state();
        for (const auto& p : params) {
            // Covers finite numbers far outside the range as well as values that are not finite.
            // What gets stored is not checked, only that the output stays finite.
            for (const float extreme : {1e30f, -1e30f, kNaN, kInf}) {
                SCOPED_TRACE(std::string(chain.effects[0]->name()) + " " + p.name + " " + std::to_string(extreme));
                tones.rig.run(cmd::SetTrackEffectParam{0, 0, p.index, extreme});
                EXPECT_TRUE(tones.render(4).finite);
                // Back to the default before the next value, so that each extreme is tried alone.
                // Sound still held inside the effect carries over on purpose.
                tones.rig.run(cmd::SetTrackEffectParam{0, 0, p.index, p.default_value});
            }
        }
        // With every value repaired the effect plays the tone again, whatever it went through.
        tones.rig.run(cmd::LoadTrackEffectState{original, 0, 0});
        // These buffers are not judged. They let echoes and tails of the extremes fade, so the
        // peak measured afterwards comes from the tone played now.
        tones.render(64);
        SCOPED_TRACE(std::string(chain.effects[0]->name()) + " after repair");
        const Levels after = tones.render(16);
        EXPECT_TRUE(after.finite);
        EXPECT_GT(after.peak, 1e-4f);
    }
}

// ---- poisoned state ----

TEST(ValueAdmission, APoisonedChainIsSilencedRecoversByItselfAndTheOtherTracksPlayOn) {
    // Track 0 runs through a filter and a reverb, both of which keep past samples, so a NaN that
    // got in could stay there after the input is clean again. Track 1 has no effects and serves as
    // the reference.
    ToneRig tones(2);
    tones.add_effect(0, model::FxKind::Filter);
    tones.add_effect(0, model::FxKind::Reverb);
    ASSERT_GT(tones.render().peak, 0.0f);
    // The peak of track 1 by itself, measured with track 0 muted and then unmuted again. It is the
    // yardstick for the last check.
    const float alone = [&] {
        tones.rig.run(cmd::SetTrackMute{0, true});
        const float peak = tones.render(16).peak;
        tones.rig.run(cmd::SetTrackMute{0, false});
        return peak;
    }();

    tones.poison[0]->store(true);  // one NaN burst from the instrument
    const Levels during = tones.render(4);
    // Checked while the instrument is still writing NaN, so the bad samples must be stopped before
    // the output and not just cleared later.
    EXPECT_TRUE(during.finite);
    EXPECT_GT(during.peak, 0.0f) << "the clean track went silent with the poisoned one";
    tones.poison[0]->store(false);

    // Time for the chain to recover; nothing resets it from outside.
    tones.render(32);
    const Levels after = tones.render(16);
    EXPECT_TRUE(after.finite);
    // If only track 1 were playing, the peak would be about alone. For alone = 0.25 the mix has to
    // exceed 0.30, which needs sound from track 0.
    EXPECT_GT(after.peak, alone * 1.2f) << "the filtered track stayed silent after its input was repaired";
}

// ---- tempo detours ----

struct TempoRow {
    const char* name;
    std::vector<float> tempos;  // applied in order, from 120
};

// A position must not be rounded again and again from its last rounded value. One sample at 333
// BPM is worth 333 / 120 = 2.775 samples at 120, so such errors would grow on the way back. The
// test asks for exact equality after each detour.
TEST(ValueAdmission, TempoChangesThatComeBackKeepClipPositions) {
    std::vector<float> small_steps;
    // Up to 121 and back in steps of 0.01. Together with the closing 120 this makes 201 tempo
    // changes, enough for even a small error per step to show.
    for (int i = 1; i <= 100; ++i) small_steps.push_back(120.0f + 0.01f * static_cast<float>(i));
    for (int i = 99; i >= 0; --i) small_steps.push_back(120.0f + 0.01f * static_cast<float>(i));
    small_steps.push_back(120.0f);
    const std::vector<TempoRow> rows = {
        {"through 1e-30", {1e-30f, 120.0f}},
        {"through 1e30", {1e30f, 120.0f}},
        {"through 7 and 333", {7.0f, 333.0f, 120.0f}},
        {"100 steps of 0.01 and back", small_steps},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CommandRig rig;
        rig.add_track(std::make_unique<test::RecordingInstrument>());
        // Fixes the starting tempo before the clip is added, so its sample counts are meant at 120
        // whatever the default is.
        rig.run(cmd::SetBpm{120.0f});
        auto clip = model::ArrangementClip::make_default();
        // Start, length and loop length are odd numbers, so that scaling leaves remainders and
        // rounding has something to get wrong.
        clip.start_time.samples = 123457;
        clip.length.samples = 96001;
        clip.fade_in_samples = 480;
        clip.loop_length = 24001;
        rig.project().tracks[0].arrangement.clips.push_back(clip);
        for (float t : row.tempos) rig.run(cmd::SetBpm{t});
        const auto& now = rig.project().tracks[0].arrangement.clips[0];
        EXPECT_EQ(now.start_time.samples, 123457u);
        EXPECT_EQ(now.length.samples, 96001u);
        EXPECT_EQ(now.fade_in_samples, 480u);
        // No fade-out was set, and a zero must not turn into a sample through rounding.
        EXPECT_EQ(now.fade_out_samples, 0u);
        EXPECT_EQ(now.loop_length, 24001u);
    }
}

// The counterpart to exact return: positions kept from before a tempo change must not override a
// later edit. Going from 120 to 60 doubles the start from 48000 to 96000; the edit then sets
// 192000, which at 120 is 96000.
TEST(ValueAdmission, AClipEditedBetweenTempoChangesRescalesFromItsNewPosition) {
    CommandRig rig;
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    rig.run(cmd::SetBpm{120.0f});
    auto clip = model::ArrangementClip::make_default();
    clip.start_time.samples = 48000;
    clip.length.samples = 48000;
    rig.project().tracks[0].arrangement.clips.push_back(clip);
    rig.run(cmd::SetBpm{60.0f});
    EXPECT_EQ(rig.project().tracks[0].arrangement.clips[0].start_time.samples, 96000u);
    rig.run(cmd::SetArrangementClipStart{0, 0, 192000});
    rig.run(cmd::SetBpm{120.0f});
    // Going back to the position from before the edit would give 48000 here and lose the user's
    // move.
    EXPECT_EQ(rig.project().tracks[0].arrangement.clips[0].start_time.samples, 96000u);
    // The length was not edited, so it returns to its original value although the start did not.
    EXPECT_EQ(rig.project().tracks[0].arrangement.clips[0].length.samples, 48000u);
}

}  // namespace
