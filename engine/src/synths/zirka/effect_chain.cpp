/*
 * Reworks a stereo block in place through a fixed run of effects, then applies level, pan and,
 * when needed, a peak limiter. set_sample_rate derives the values that depend on the rate,
 * apply_patch loads a patch into the stages, and process takes a patch with every block and
 * refreshes most stage settings from it before they run. Stages whose amount is near zero are
 * skipped and their state stands still, while the compressor and output stage run on every block.
 * Filter memories, phases, gains and buffer positions are members, so sound carries over from one
 * block to the next.
 */
#include "synths/zirka/effect_chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "synths/zirka/dsp/capacity.hpp"
#include "synths/zirka/dsp/fast_math.hpp"
#include "synths/zirka/dsp/lanes.hpp"

namespace plix::synths::zirka {

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Fifty milliseconds of samples, and at least one: process holds the lag to this length minus 1,
// an unsigned subtraction that a length of 0 would wrap.
std::size_t widener_length_for(float sr) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(0.05 * static_cast<double>(dsp::capacity_rate(sr))));
}
}  // namespace

// The widener buffer is sized here for the highest rate, so later rate changes only alter how much
// of its front is in use and need no allocation.
EffectChain::EffectChain(float sr)
    : sample_rate_(sr),
      filter_{dsp::AdvancedFilter(sr), dsp::AdvancedFilter(sr)},
      chorus_{dsp::DrumChorus(sr), dsp::DrumChorus(sr)},
      delay_{dsp::DrumDelay(sr), dsp::DrumDelay(sr)},
      reverb_{dsp::DrumReverb(sr), dsp::DrumReverb(sr)},
      widener_(widener_length_for(dsp::kMaxSampleRate), 0.0f) {
    for (auto& b : eq_) b = dsp::DrumBiquad::make(sr);
    set_sample_rate(sr);
    // Set outright, because set_sample_rate leaves the widener alone when the new rate lies within
    // 1 Hz of the stored one.
    widener_rate_ = sr;
    widener_len_ = widener_length_for(sr);
}

// Passes the rate to every stage that depends on it. The reverbs and the widener are emptied only
// when the rate moves by more than 1 Hz, so repeating the current rate does not cut off their
// tails. A rebuilt reverb is back at its creation settings until the next set call, which process
// makes ahead of each reverb run.
void EffectChain::set_sample_rate(float sr) noexcept {
    sample_rate_ = sr;
    for (auto& f : filter_) f.set_sample_rate(sr);
    for (auto& b : eq_) {
        b.sample_rate = sr;
        b.update();
    }
    for (auto& s : shifter_) s.sample_rate = sr;
    for (auto& p : phaser_) p.sample_rate = sr;
    for (auto& c : chorus_) c.set_sample_rate(sr);
    for (auto& t : shaper_) t.set_sample_rate(sr);
    for (auto& d : delay_) d.set_sample_rate(sr);
    for (auto& r : reverb_)
        if (std::fabs(r.sample_rate() - sr) > 1.0f) r.rebuild(sr);
    // Per-sample factors of one-pole smoothers with time constants of 5, 50 and 100 ms. At 48000
    // Hz, 5 ms is 240 samples and the factor is exp(-1/240), about 0.9958; after 240 samples some
    // 37 % of the distance is left.
    comp_k_fast_ = std::exp(-1.0f / (0.005f * sr));
    comp_k_slow_ = std::exp(-1.0f / (0.05f * sr));
    limit_release_ = std::exp(-1.0f / (0.1f * sr));
    if (std::fabs(widener_rate_ - sr) > 1.0f) {
        widener_rate_ = sr;
        widener_len_ = widener_length_for(sr);
        std::fill(widener_.begin(), widener_.begin() + static_cast<std::ptrdiff_t>(widener_len_), 0.0f);
        widener_pos_ = 0;
    }
}

// Called from apply_patch and again at the start of every block. The fields have to be in place
// before set(), which comes last for that reason, and the cutoff is held to 10 to 20000 Hz.
void EffectChain::set_filters(const FilterParams& f) noexcept {
    for (auto& flt : filter_) {
        flt.model = static_cast<std::uint8_t>(f.model);
        flt.mode = static_cast<std::uint8_t>(f.mode);
        flt.drive_type = static_cast<std::uint8_t>(f.drive_type);
        flt.cutoff = std::clamp(f.freq, 10.0f, 20000.0f);
        flt.resonance = f.res;
        flt.drive = f.drive;
        flt.set();
    }
}

// Loads the patch into the stages that hold settings of their own. The delay's mix is written here
// alone: process refreshes its time and feedback but not its mix.
void EffectChain::apply_patch(const DrumPatch& p) noexcept {
    const FxParams& fx = p.fx;
    set_filters(p.filter);
    for (auto& d : delay_) {
        d.time_ms = fx.delay_time;
        d.feedback = fx.delay_feedback;
        d.mix = fx.delay_send;
    }
    for (auto& s : shifter_) {
        s.shift = fx.freq_shift;
        s.mix = std::clamp(fx.freq_shift_mix, 0.0f, 1.0f);
    }
    for (auto& t : shaper_) {
        t.attack = std::clamp(p.trans_attack, -1.0f, 1.0f);
        t.sustain = std::clamp(p.trans_sustain, -1.0f, 1.0f);
    }
    const std::array<std::pair<float, float>, 3> bands{
        {{100.0f, fx.eq_low_gain}, {fx.eq_mid_freq, fx.eq_mid_gain}, {10000.0f, fx.eq_high_gain}}};
    // The six filters lie as three bands for the left side, then three for the right: side 1, band
    // 2 is index 5. Each one needs update() after its fields change.
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t b = 0; b < 3; ++b) {
            auto& q = eq_[side * 3 + b];
            q.type = b == 0 ? 4 : (b == 1 ? 3 : 5);
            q.freq = bands[b].first;
            q.q = 0.707f;
            q.gain_db = bands[b].second;
            q.update();
        }
    }
    for (auto& r : reverb_)
        r.set(fx.reverb_size, fx.reverb_decay, fx.reverb_damp, fx.reverb_pinch, fx.reverb_squeeze, fx.reverb_freeze);
}

// The chorus sides restart with different arguments, 0 and pi / 2, so they do not begin alike.
// Filter, EQ, compressor, delay, reverb and limiter keep their state, so tails of the previous hit
// ring on through the new one.
void EffectChain::on_trigger() noexcept {
    for (auto& t : shaper_) t.reset();
    chorus_[0].reset(0.0f);
    chorus_[1].reset(std::numbers::pi_v<float> / 2.0f);
    for (auto& p : phaser_) p.clear();
}

void EffectChain::saturate(Block& l, Block& r, std::uint8_t algo, float drive) noexcept {
    if (drive <= 0.001f) return;
    dsp::DrumDistortion::process_pair(dist_[0], dist_[1], l, r, algo, drive);
}

// An amount of 0.5 gives keep 0.5 and gain 3, so x becomes 0.5 x + 0.5 sin(3 x). Amounts above 1
// count as 1.
void EffectChain::wavefold(Block& l, Block& r, float amount) noexcept {
    if (amount <= 0.0f) return;
    const float d = std::min(1.0f, amount);
    if (d <= 0.001f) return;
    // Four samples per vector step; each lane is x (1 - d) + sin(x (4 d + 1)) d.
    const float keep = 1.0f - d, gain = 4.0f * d + 1.0f;
    for (Block* b : {&l, &r})
        for (std::size_t i = 0; i < kBlock; i += 4) {
            // Copying through memcpy avoids the alignment and aliasing trouble of a pointer cast.
            // The block length must be a multiple of four, or the last step would run past the
            // array.
            dsp::F4 x;
            std::memcpy(&x, b->data() + i, sizeof x);
            x = x * keep + dsp::fast_sin4(x * gain) * d;
            std::memcpy(b->data() + i, &x, sizeof x);
        }
}

void EffectChain::filter(Block& l, Block& r) noexcept {
    dsp::AdvancedFilter::process_pair(filter_[0], filter_[1], l.data(), r.data(), kBlock);
}

// Changes l and r in place and only reads the sub blocks. out.volume and out.pan must point to
// live smoothers, since both are dereferenced for every frame.
void EffectChain::process(Block& l, Block& r, const Block& sub_l, const Block& sub_r, const DrumPatch& bp,
                          const OutputStage& out) noexcept {
    const FxParams& fx = bp.fx;
    const auto algo = static_cast<std::uint8_t>(fx.distort_algo);
    // Both parts are percentages: a distort of 30 and an offset of 10 give a drive of 0.4.
    const float B = std::clamp((out.m4 + fx.distort) / 100.0f, 0.0f, 1.0f);

    // 1. Saturation and filter.
    set_filters(bp.filter);
    // The order is audible because the saturator and folder are not linear: harmonics made ahead
    // of the filter are shaped by it, those made after it pass on unfiltered.
    switch (bp.saturation_topology) {
        case SaturationTopology::PreFilter:
            saturate(l, r, algo, B);
            wavefold(l, r, fx.wavefold_amt);
            filter(l, r);
            break;
        case SaturationTopology::PostFilter:
            filter(l, r);
            saturate(l, r, algo, B);
            wavefold(l, r, fx.wavefold_amt);
            break;
        case SaturationTopology::DualStage:
            // The drive is split 30 to 70 around the filter: 0.5 becomes 0.15 before and 0.35
            // after. Both passes share the states in dist_.
            if (B > 0.001f) saturate(l, r, algo, 0.3f * B);
            filter(l, r);
            if (B > 0.001f) saturate(l, r, algo, 0.7f * B);
            wavefold(l, r, fx.wavefold_amt);
            break;
        default:
            if (B > 0.001f) {
                // Parallel arrangement: copies are distorted so that the dry block survives for
                // the equal mix below. Folder and filter then act on the sum.
                Block dl = l, dr = r;
                dsp::DrumDistortion::process_pair(dist_[0], dist_[1], dl, dr, algo, B);
                for (std::size_t i = 0; i < kBlock; ++i) {
                    l[i] = 0.5f * dl[i] + 0.5f * l[i];
                    r[i] = 0.5f * dr[i] + 0.5f * r[i];
                }
            }
            wavefold(l, r, fx.wavefold_amt);
            filter(l, r);
            break;
    }

    // 2. Bit crusher.
    if (fx.bit_crush > 0.0f) {
        const float d = std::min(1.0f, fx.bit_crush / 100.0f);
        if (d > 0.001f) {
            // Turns the knob into a hold time in samples and a number of steps. At 50, d is 0.5,
            // hold is 25.5 and levels is 2^9 = 512; at 100 they are 50 and 4.
            const float hold = 49.0f * d + 1.0f;
            const float levels = std::exp2(16.0f - 14.0f * d);
            Block* sides[2] = {&l, &r};
            for (std::size_t s = 0; s < 2; ++s) {
                // In locals: the block's float stores could otherwise be stores to the members.
                float count = crush_count_[s], held = crush_held_[s];
                for (float& x : *sides[s]) {
                    // The remainder stays in the counter, so fractional holds come out right on
                    // average: with 25.5, new samples are taken after 26 and 25 frames in turn.
                    if (count + 1.0f >= hold) {
                        count = count + 1.0f - hold;
                        held = x;
                    } else {
                        count += 1.0f;
                    }
                    // Moves -1 to 1 onto 0 to levels, rounds, and moves back. With 512 levels a
                    // held 0.3 becomes 332.8, then 333, and returns as about 0.3008.
                    x = dsp::round_half_away((held + 1.0f) * 0.5f * levels) / levels * 2.0f - 1.0f;
                }
                crush_count_[s] = count;
                crush_held_[s] = held;
            }
        }
    }

    // 3. Frequency shifter.
    if (fx.freq_shift_mix > 0.001f || std::fabs(fx.freq_shift) > 0.1f) {
        // The block's patch can differ from the one apply_patch last saw, so the settings are
        // written again before the run.
        for (auto& s : shifter_) {
            s.shift = fx.freq_shift;
            s.mix = std::clamp(fx.freq_shift_mix, 0.0f, 1.0f);
        }
        dsp::process_pair(shifter_[0], shifter_[1], l.data(), r.data(), kBlock);
    }

    // 4. Ring modulator.
    if (fx.ring_mod_mix > 0.001f) {
        // Phase step in cycles per sample: 480 Hz at 48000 Hz gives 0.01. The phase itself runs
        // from 0 to 1.
        const float inc = fx.ring_mod_freq / sample_rate_;
        const float m = std::min(1.0f, fx.ring_mod_mix);
        Block* sides[2] = {&l, &r};
        // Both sides' carriers start together and move alike: one carrier serves both.
        const std::size_t carriers = ring_phase_[0] == ring_phase_[1] ? 1 : 2;
        for (std::size_t s = 0; s < carriers; ++s) {
            float& ph = ring_phase_[s];
            // The running phase depends on the sample before it, so it is filled in first; the
            // sines no longer depend on each other and can be taken in fours.
            Block car;
            for (float& v : car) {
                ph += inc;
                if (ph >= 1.0f) ph -= 1.0f;
                if (ph < 0.0f) ph += 1.0f;
                v = kTwoPi * ph;
            }
            for (std::size_t i = 0; i < kBlock; i += 4) {  // the sines four per vector step
                dsp::F4 v;
                std::memcpy(&v, car.data() + i, sizeof v);
                v = dsp::fast_sin4(v);
                std::memcpy(car.data() + i, &v, sizeof v);
            }
            // With one carrier this covers both sides; with two, only side s.
            for (std::size_t side = carriers == 1 ? 0 : s; side < (carriers == 1 ? 2 : s + 1); ++side)
                for (std::size_t i = 0; i < kBlock; ++i) {
                    float& x = (*sides[side])[i];
                    x = x * car[i] * m + x * (1.0f - m);
                }
        }
        // Keeps the phases equal, so the next block again finds that one carrier is enough and the
        // right side does not fall behind.
        if (carriers == 1) ring_phase_[1] = ring_phase_[0];
    }

    // 5. EQ.
    if (std::fabs(fx.eq_low_gain) > 0.01f || std::fabs(fx.eq_mid_gain) > 0.01f || std::fabs(fx.eq_high_gain) > 0.01f) {
        const std::array<std::pair<float, float>, 3> bands{
            {{100.0f, fx.eq_low_gain}, {fx.eq_mid_freq, fx.eq_mid_gain}, {10000.0f, fx.eq_high_gain}}};
        for (std::size_t side = 0; side < 2; ++side) {
            for (std::size_t b = 0; b < 3; ++b) {
                auto& q = eq_[side * 3 + b];
                q.type = b == 0 ? 4 : (b == 1 ? 3 : 5);
                q.freq = bands[b].first;
                q.q = 0.707f;
                q.gain_db = bands[b].second;
                q.update();
            }
        }
        // Both sides at once, in lanes: band b of the left and of the right side move together.
        std::array<dsp::BiquadLanes, 3> band;
        for (std::size_t b = 0; b < 3; ++b) {
            dsp::DrumBiquad* const sides[2] = {&eq_[b], &eq_[3 + b]};
            band[b].load(sides);
        }
        for (std::size_t i = 0; i < kBlock; ++i) {
            // The bands run in series: low, middle, high. The first two lanes carry left and
            // right; the others are padding.
            const dsp::F4 y = band[2].process(band[1].process(band[0].process(dsp::F4{l[i], r[i], 0.0f, 0.0f})));
            l[i] = y[0];
            r[i] = y[1];
        }
        // Hands the lanes' state back to eq_, where the next block picks it up.
        for (std::size_t b = 0; b < 3; ++b) {
            dsp::DrumBiquad* const sides[2] = {&eq_[b], &eq_[3 + b]};
            band[b].store(sides);
        }
    }

    // 6. Phaser.
    if (fx.phaser_mix > 0.001f) {
        dsp::process_pair(phaser_[0], phaser_[1], l.data(), r.data(), kBlock, fx.phaser_rate, fx.phaser_depth,
                          fx.phaser_feedback, fx.phaser_mix);
    }

    // 7. Chorus.
    if (fx.chorus_mix > 0.001f) {
        chorus_[0].process(l.data(), kBlock, fx.chorus_rate, fx.chorus_depth, fx.chorus_mix);
        chorus_[1].process(r.data(), kBlock, fx.chorus_rate, fx.chorus_depth, fx.chorus_mix);
    }

    // 8. Transient shaper.
    if (std::fabs(bp.trans_attack) > 0.01f || std::fabs(bp.trans_sustain) > 0.01f) {
        for (auto& t : shaper_) {
            t.attack = std::clamp(bp.trans_attack, -1.0f, 1.0f);
            t.sustain = std::clamp(bp.trans_sustain, -1.0f, 1.0f);
        }
        dsp::process_pair(shaper_[0], shaper_[1], l.data(), r.data(), kBlock);
    }

    // 9. Compressor, stereo-linked, on every chunk.
    {
        // The knob runs from 0 to 100: that many dB below full scale. Read as dB full scale it
        // would only ever act on peaks above full scale. A stored negative threshold meant the
        // same depth and keeps it.
        const float thresh = -std::fabs(bp.comp_thresh);
        // Below 1 the factor 1 - 1 / ratio would turn negative and loud peaks would be boosted.
        // Example: threshold 20, ratio 4 and a peak of 0.5 (about -6 dB) give a target of (-20 +
        // 6) * 0.75 = -10.5 dB.
        const float ratio = std::max(bp.comp_ratio, 1.0f);
        // Peaks at or below the threshold need no logarithm: their target is 0 dB.
        const float thresh_lin = std::pow(10.0f, thresh / 20.0f);
        float comp_gain = comp_gain_;  // a local: the block's stores could otherwise be stores to it
        const float k_fast = comp_k_fast_, k_slow = comp_k_slow_;
        for (std::size_t i = 0; i < kBlock; ++i) {
            // The louder side sets one gain for both, so compression does not shift the stereo
            // image.
            const float peak = std::max(std::fabs(l[i]), std::fabs(r[i]));
            float target = 0.0f;
            if (peak > thresh_lin && peak > 0.000001f) {
                const float level = 20.0f * std::log10(peak);
                if (level > thresh) target = (thresh - level) * (1.0f - 1.0f / ratio);
            }
            // A gain that has to fall moves with the 5 ms constant; one that rises or holds uses
            // 50 ms.
            const float k = comp_gain > target ? k_fast : k_slow;
            comp_gain = (1.0f - k) * target + k * comp_gain;
            // A gain this close to 0 dB is inaudible; dropping it spares a power per frame.
            if (target == 0.0f && comp_gain > -1e-6f) comp_gain = 0.0f;
            if (comp_gain != 0.0f) {
                const float g = std::exp2(comp_gain * 0.16609640474f);  // 10^(gain / 20)
                l[i] *= g;
                r[i] *= g;
            }
        }
        comp_gain_ = comp_gain;
    }

    // 10. Delay.
    bool echoes = false;
    if (fx.delay_send > 0.0f || fx.delay_feedback > 0.0f) {
        for (auto& d : delay_) {
            d.time_ms = fx.delay_time;
            d.feedback = fx.delay_feedback;
        }
        // Tests what the delays themselves hold: the mix from apply_patch and the feedback written
        // just above. Either one is enough to keep a line running.
        const bool on_l = delay_[0].mix > 0.001f || delay_[0].feedback > 0.001f;
        const bool on_r = delay_[1].mix > 0.001f || delay_[1].feedback > 0.001f;
        if (on_l && on_r) {
            dsp::DrumDelay::process_pair(delay_[0], delay_[1], l.data(), r.data(), kBlock);
        } else {
            if (on_l) delay_[0].process(l.data(), kBlock);
            if (on_r) delay_[1].process(r.data(), kBlock);
        }
        // Step 15 reads this to decide whether the limiter is needed.
        echoes = on_l || on_r;
    }

    // 11. Reverb.
    if (fx.reverb_send > 0.0f) {
        Block* sides[2] = {&l, &r};
        for (std::size_t s = 0; s < 2; ++s) {
            auto& rv = reverb_[s];
            rv.set(fx.reverb_size, fx.reverb_decay, fx.reverb_damp, fx.reverb_pinch, fx.reverb_squeeze, fx.reverb_freeze);
            // A send of 0.001 or less still updates the settings above, but the reverb runs at
            // that level only while frozen.
            if (fx.reverb_send > 0.001f || fx.reverb_freeze) rv.process(sides[s]->data(), kBlock, fx.reverb_send);
        }
    }

    // 12. Widener: the right side alone, 18 ms late.
    if (fx.widener_amt > 0.001f) {
        const float w = std::min(1.0f, fx.widener_amt);
        // Rounded: 0.018 times 48000 is 863.99... in binary and would lose a sample when cut.
        const auto lag = std::min(static_cast<std::size_t>(std::lround(0.018 * static_cast<double>(widener_rate_))),
                                  widener_len_ - 1);
        for (float& x : r) {
            // Steps back by lag in a ring: position 100, lag 864 and length 2400 give 100 + 2400 -
            // 864 = 1636. The read comes before the write, which is why a lag of 0 takes x itself.
            const std::size_t read = widener_pos_ >= lag ? widener_pos_ - lag : widener_pos_ + widener_len_ - lag;
            const float delayed = lag == 0 ? x : widener_[read];
            widener_[widener_pos_] = x;
            widener_pos_ = widener_pos_ + 1 == widener_len_ ? 0 : widener_pos_ + 1;
            x = x * (1.0f - w) + delayed * w;
        }
    }

    // 13. Sub bypass.
    if (bp.osc.sub_bypass && bp.osc.sub_level > 0.001f) {
        // The sub joins after all the effects, yet still passes through level, pan and limiter.
        for (std::size_t i = 0; i < kBlock; ++i) {
            l[i] += sub_l[i];
            r[i] += sub_r[i];
        }
    }

    // 14. Output stage.
    const float p_trig = std::clamp(out.trigger_pan + out.m5, -1.0f, 1.0f);
    for (std::size_t i = 0; i < kBlock; ++i) {
        // Each step() advances its smoother, so it must be called exactly once per frame.
        const float vol = out.volume->step();
        const float pan_s = out.pan->step();
        const float gain = bp.level * out.velocity * out.velocity2 * vol;
        const float pan = std::clamp(pan_s + p_trig, -1.0f, 1.0f);
        // Panning only turns the far side down: 0 leaves both at full gain, 0.5 gives left 0.5 and
        // right 1.
        l[i] *= std::min(1.0f, 1.0f - pan) * gain;
        r[i] *= std::min(1.0f, 1.0f + pan) * gain;
    }

    // 15. Output limiter, while the delay runs. Hits repeated at the delay time land on the echoes
    // still in the line, and with a long feedback the sum climbs to many times full scale. A
    // stereo-linked peak limiter holds the channel at full scale: it takes the gain down at once
    // and gives it back over about 100 ms. At unity gain it leaves every sample as it was.
    if (echoes || limit_gain_ < 1.0f) {
        // Runs on after the echoes stop until the gain is back at 1, so a hit that ends while held
        // down does not jump in level.
        float g = limit_gain_;
        const float k = limit_release_;
        for (std::size_t i = 0; i < kBlock; ++i) {
            // Recovery comes first and the peak test last, so the gain applied fits the current
            // frame: a peak of 2 pulls g to 0.5 at once.
            g = 1.0f - (1.0f - g) * k;
            // The recovery only creeps towards 1; this jump ends it and lets the whole step be
            // skipped again.
            if (g > 0.999999f) g = 1.0f;
            const float peak = std::max(std::fabs(l[i]), std::fabs(r[i]));
            if (peak * g > 1.0f) g = 1.0f / peak;
            if (g != 1.0f) {
                l[i] *= g;
                r[i] *= g;
            }
        }
        limit_gain_ = g;
    }
}

}  // namespace plix::synths::zirka
