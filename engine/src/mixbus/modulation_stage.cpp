// The modulation stage: the racks of the tracks, the master and the returns, their amounts on
// instruments and effects, and the automation of effect parameters.
#include "mixbus/mix_bus.hpp"

#include "engine_base/stage_clock.hpp"
#include "mixbus/mix_math.hpp"
#include "mixbus/song_time.hpp"
#include "mixbus/stage_common.hpp"
#include "pool/rt_thread_pool.hpp"
#include "sampler/sample_source.hpp"

#include <algorithm>

namespace plix::mixbus {

using sampler::has_sample;

namespace {

void trigger_rack(ModulationRack& rack, const BlockEventList& events) {
    for (const auto& e : events) {
        if (e.velocity > 0) rack.note_on(std::min(1.0f, static_cast<float>(e.velocity) / 127.0f));
        else rack.note_off();
    }
}

// `kind` and `index` as commands::RackLocation names the rack.
void publish_rack(const ModulationRack& rack, std::uint64_t kind, std::size_t index, core::ModulatorValueTable* values,
                  core::ModulatorTrailTable* trails) {
    if (values && trails)
        core::modulator_display::publish(rack.display_sources(), core::display_rack(kind, index), *values, *trails);
}

// The rack's values over the grid step at song frame `step_start` of the block starting at
// `block_start`: the rack run over the whole step from its first frame, its values those of the
// step's last frame, as in a block that starts and ends with the step. A block starting inside
// the step the block before it ran to its end takes the values that block left.
// `before` runs ahead of a step the rack runs now.
template <class Before>
const RackResult& run_step(ModulationRack& rack, RackInput& in, std::uint64_t step_start, std::uint64_t block_start,
                           Before&& before) {
    const std::uint64_t step_end = step_start + core::automation_step_frames;
    if (step_start < block_start && rack.held_step_end == step_end && rack.held_resume_at == block_start)
        return rack.last_result();
    before();
    in.frames = core::automation_step_frames;
    const RackResult& r = rack.evaluate(in);
    rack.held_step_end = step_end;
    return r;
}

}  // namespace

void MixBus::evaluate_track_rack(core::MixerBuffers& b, std::size_t t, std::size_t frames, bool playing, std::uint32_t rate,
                                 double tempo, double beats, bool pre, MixInputs* c, const AutomationClock* song) {
    auto& rack = *strips[t].rack;
    auto& st = strips[t];
    const std::uint64_t start = song ? song->start : 0;
    const bool stepped = song && song->map && playing && frames > 0;
    // The notes handed over in the rack's steps, in order; past the room they go at once.
    const auto hand_over_until = [&](std::uint64_t frame) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < st.rack_trigger_count; ++i) {
            const auto& n = st.rack_triggers[i];
            if (n.frame > frame) {
                st.rack_triggers[kept++] = n;
                continue;
            }
            if (n.velocity > 0.0f) rack.note_on(n.velocity);
            else rack.note_off();
        }
        st.rack_trigger_count = kept;
    };
    if (!stepped) {
        hand_over_until(~std::uint64_t{0});
        if (t < b.events.size()) trigger_rack(rack, b.events[t]);
    } else if (t < b.events.size()) {
        for (const auto& e : b.events[t]) {
            if (st.rack_trigger_count == st.rack_triggers.size()) hand_over_until(~std::uint64_t{0});
            st.rack_triggers[st.rack_trigger_count++] = {
                start + e.offset, e.velocity > 0 ? std::min(1.0f, static_cast<float>(e.velocity) / 127.0f) : 0.0f};
        }
    }
    RackInput in;
    in.frames = frames;
    in.playing = playing;
    // A copy from before the rack read it would be stale: the first buffer after that hears none.
    if (st.mono_fresh) in.sidechain = st.mono;
    in.sample_rate = static_cast<float>(rate);
    in.tempo = tempo;
    in.position_beats = beats;
    in.beats_per_sample = beats_per_sample(tempo, rate);
    const std::size_t fx_start = effect_targets.size();
    const std::size_t inst_start = instrument_targets.size();
    // While the song plays, the rack runs step by step of the automation grid and each step's
    // amounts on effects, the fader and the master's and returns' effects are kept: they are
    // heard at the same frames at every buffer size. The rest of what it routes is the last
    // step's. The samplers that play ahead of the rest take the last step's amounts for the block.
    const std::size_t first = static_cast<std::size_t>(
        std::min<std::uint64_t>(core::automation_step_at(start) + core::automation_step_frames - start, frames));
    st.bus_amounts_stepped = stepped;
    const RackResult* last = nullptr;
    st.offset_steps.clear();
    st.first_step_frames = first;
    bool offsets_move = false;
    nodes::InstrumentNode* inst = nullptr;
    // An instrument a late worker still runs is neither read nor modulated: its job is skipped
    // this buffer, and its bases may not be back yet.
    bool busy = false;
    if (c && c->pool && t < c->track_node_index.size()) {
        busy = c->pool->node_busy(c->track_node_index[t]);
        if (!busy) inst = c->pool->node(c->track_node_index[t]);
    }
    // A track playing through its built-in sampler has no instrument whose parameters the rack
    // moves: the sampler takes the amounts on its own settings (worked out ahead of it), and a
    // base read from the track's node would set the sampler's parameters to another's values.
    const bool sampler_track = c && t < c->project.tracks.size() && has_sample(c->project.tracks[t]);
    const bool instrument_params = !pre && !busy && !sampler_track;
    stepped_instrument_params.clear();
    // A pre-evaluated sampler takes each step's amounts on its own parameters at the step's frames.
    const std::size_t inst_steps_start = instrument_steps.size();
    st.instrument_steps_start = inst_steps_start;
    st.instrument_step_count = 0;
    if (stepped) {
        const std::size_t step_count = 1 + (frames - first + core::automation_step_frames - 1) / core::automation_step_frames;
        if (pre) st.instrument_step_count = step_count;
        const std::span<const float> key = in.sidechain;
        std::size_t from = 0;
        for (std::size_t k = 0; from < frames; ++k) {
            const std::size_t count = k == 0 ? first : std::min<std::size_t>(core::automation_step_frames, frames - from);
            const std::uint64_t step_start = core::automation_step_at(start + from);
            in.position_beats = step_start == start ? beats
                                                    : beats_at_sample(step_start, rate, song->base_tempo, *song->map);
            // The key (the last buffer's copy) is read at the step's frames of the block; a step
            // an earlier block ran to its end heard that block's key instead.
            in.sidechain = key.size() >= from + count ? key.subspan(from, count) : std::span<const float>{};
            const RackResult& step = run_step(rack, in, step_start, start, [&] { hand_over_until(step_start); });
            // The fader hears each step's offsets, as a block of the step would give them.
            if (st.offset_steps.size() < st.offset_steps.capacity()) {
                const RackOffsets at{step.volume_offset, step.pan_offset};
                offsets_move = offsets_move || (k > 0 && (at.volume != st.offset_steps[0].volume ||
                                                          at.pan != st.offset_steps[0].pan));
                st.offset_steps.push_back(at);
            }
            for (const auto& a : step.amounts) {
                if (a.target != ModTarget::fx_param) continue;
                const auto slot = static_cast<std::size_t>(a.slot), param = static_cast<std::size_t>(a.param);
                EffectTarget* target = nullptr;
                for (std::size_t i = fx_start; i < effect_targets.size() && !target; ++i)
                    if (effect_targets[i].slot == slot && effect_targets[i].param == param) target = &effect_targets[i];
                if (!target) {
                    if (effect_targets.size() == effect_targets.capacity() ||
                        effect_steps.size() + step_count > effect_steps.capacity())
                        continue;
                    effect_targets.push_back({slot, param, 0.0f, effect_steps.size()});
                    effect_steps.resize(effect_steps.size() + step_count, 0.0f);
                    target = &effect_targets.back();
                }
                effect_steps[target->steps + k] = a.amount;
                if (k == 0) target->value = a.amount;
            }
            if (pre)
                for (const auto& a : step.amounts) {
                    if (a.target != ModTarget::synth_param && a.target != ModTarget::plugin_param) continue;
                    const auto id = static_cast<std::uint32_t>(a.param);
                    std::size_t i = inst_start;
                    while (i < instrument_targets.size() && instrument_targets[i].id != id) ++i;
                    if (i == instrument_targets.size()) {
                        if (instrument_targets.size() == instrument_targets.capacity() ||
                            instrument_steps.size() + step_count > instrument_steps.capacity())
                            continue;
                        instrument_targets.push_back(core::ModulatedParam{id, 0.0f});
                        instrument_steps.resize(instrument_steps.size() + step_count, 0.0f);
                    }
                    // Routes to one parameter add up.
                    instrument_steps[inst_steps_start + (i - inst_start) * step_count + k] += a.amount;
                }
            merge_bus_amounts(step, k);
            if (instrument_params && t < b.params.size()) step_instrument_params(b.params[t], step, t, from, count, inst);
            last = &step;
            from += count;
        }
        rack.held_resume_at = start + frames;
    }
    // The bases go back to the values without the rack where the block ends, the lane's last
    // among them: a block starting there holds them, whatever the period.
    for (const auto& p : stepped_instrument_params)
        if (p.restore < instrument_restore.size()) instrument_restore[p.restore].base = p.base;
    if (!last) rack.drop_held_step();
    const RackResult& r = last ? *last : rack.evaluate(in);
    st.volume_offset = r.volume_offset;
    st.pan_offset = r.pan_offset;
    // Offsets alike in every step are the block's: the fader then takes the block whole.
    if (!offsets_move) st.offset_steps.clear();
    if (inst)
        for (const auto& p : stepped_instrument_params) {
            float value = p.base;
            for (const auto& a : r.amounts)
                if ((a.target == ModTarget::synth_param || a.target == ModTarget::plugin_param) &&
                    static_cast<std::uint32_t>(a.param) == p.id)
                    value += a.amount;
            inst->sync_param_to_editor(p.id, value);
        }

    for (const auto& a : r.amounts) {
        switch (a.target) {
            case ModTarget::synth_param:
            case ModTarget::plugin_param: {
                const auto id = static_cast<std::uint32_t>(a.param);
                if (pre) {
                    // Stepped, the targets were listed step by step above; the block's amount is
                    // the last step's.
                    if (!stepped) instrument_targets.push_back(core::ModulatedParam{id, a.amount});
                    break;
                }
                if (stepped) break;  // set step by step above
                if (!instrument_params || instrument_restore.size() >= kInstrumentRestoreLimit || t >= b.params.size())
                    break;
                auto& pending = b.params[t];
                auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.id == id; });
                float value;
                if (it != pending.end()) {
                    instrument_restore.push_back({t, id, static_cast<float>(it->value)});
                    // A lane sets the parameter at several frames of the block: each value is
                    // modulated alike.
                    for (auto later = it; later != pending.end(); ++later)
                        if (later->id == id) later->value += a.amount;
                    value = static_cast<float>(it->value);
                } else if (inst) {
                    const float base = inst->get_param(id);
                    instrument_restore.push_back({t, id, base});
                    value = base + a.amount;
                    pending.push_back({id, value, 0});
                } else {
                    break;
                }
                if (inst) inst->sync_param_to_editor(id, value);
                break;
            }
            case ModTarget::fx_param:
                if (!stepped)
                    effect_targets.push_back({static_cast<std::size_t>(a.slot), static_cast<std::size_t>(a.param), a.amount});
                break;
            case ModTarget::midi_fx_param:
                if (!pre)
                    midi_fx_targets.push_back({t, static_cast<std::size_t>(a.slot), static_cast<std::size_t>(a.param), a.amount});
                break;
            case ModTarget::master_fx_param:
            case ModTarget::return_fx_param: break;  // merged for every track afterwards
        }
    }
    st.effect_targets = {fx_start, effect_targets.size()};
    if (pre && stepped && st.instrument_step_count > 0)
        for (std::size_t i = inst_start; i < instrument_targets.size(); ++i)
            instrument_targets[i].value =
                instrument_steps[inst_steps_start + (i - inst_start + 1) * st.instrument_step_count - 1];
    if (pre) st.instrument_targets = {inst_start, instrument_targets.size()};
}

// One step's amounts on the instrument's parameters, over the frames [from, from + count) of the
// block: the lane's changes inside the step take the amount on top, and a parameter without one
// at the step's first frame gets a change there, its value without the rack plus the amount. A
// parameter the rack moved in an earlier step of the block and routes nothing to now goes back
// to its value without the rack, as a block starting at the step would hear it.
void MixBus::step_instrument_params(std::vector<core::ParamChange>& pending, const RackResult& step, std::size_t t,
                                    std::size_t from, std::size_t count, nodes::InstrumentNode* inst) {
    const auto frame_of = [](const core::ParamChange& p) { return static_cast<std::size_t>(core::change_frame(p)); };
    const std::size_t to = from + count;
    // The changes listed before this step are the lane's and the earlier steps' (which stand
    // before `from`): the ones in the step are the lane's alone.
    const std::size_t listed = pending.size();
    for (auto& p : stepped_instrument_params) p.amount = 0.0f;
    // Routes to one parameter add up: the step moves it once, by their sum.
    for (const auto& a : step.amounts) {
        if (a.target != ModTarget::synth_param && a.target != ModTarget::plugin_param) continue;
        const auto id = static_cast<std::uint32_t>(a.param);
        SteppedInstrumentParam* p = nullptr;
        for (auto& e : stepped_instrument_params)
            if (e.id == id) p = &e;
        if (!p) {
            if (stepped_instrument_params.size() == stepped_instrument_params.capacity() ||
                instrument_restore.size() >= kInstrumentRestoreLimit)
                continue;
            // Its value without the rack where the step starts: the lane's last change before
            // it in the block, else the one the instrument holds. Without an instrument to ask,
            // the lane's first change stands for it.
            const core::ParamChange* before = nullptr;
            const core::ParamChange* first = nullptr;
            for (std::size_t i = 0; i < listed; ++i) {
                const auto& change = pending[i];
                if (change.id != id) continue;
                if (!first || frame_of(change) < frame_of(*first)) first = &change;
                if (frame_of(change) < from && (!before || frame_of(change) >= frame_of(*before))) before = &change;
            }
            if (!first && !inst) continue;
            const float base = before ? static_cast<float>(before->value)
                                      : (inst ? inst->get_param(id) : static_cast<float>(first->value));
            stepped_instrument_params.push_back({id, base, 0.0f, instrument_restore.size()});
            instrument_restore.push_back({t, id, base});
            p = &stepped_instrument_params.back();
        }
        p->amount += a.amount;
    }
    for (auto& p : stepped_instrument_params) {
        // The lane's changes in the step: whether one stands at its first frame, and the last.
        bool at_first = false;
        std::size_t latest = listed;
        for (std::size_t i = 0; i < listed; ++i) {
            const auto& change = pending[i];
            if (change.id != p.id || frame_of(change) < from || frame_of(change) >= to) continue;
            at_first = at_first || frame_of(change) == from;
            if (latest == listed || frame_of(change) >= frame_of(pending[latest])) latest = i;
        }
        if (!at_first && pending.size() < pending.capacity())
            pending.push_back({p.id, static_cast<double>(p.base + p.amount), static_cast<std::uint64_t>(from)});
        if (latest < listed) p.base = static_cast<float>(pending[latest].value);
        for (std::size_t i = 0; i < listed; ++i) {
            auto& change = pending[i];
            if (change.id == p.id && frame_of(change) >= from && frame_of(change) < to) change.value += p.amount;
        }
    }
}

void MixBus::update_modulation(core::MixerBuffers& b, core::ModulatorValueTable* values, core::ModulatorTrailTable* trails,
                               const model::Project& project, std::size_t track_count, std::uint32_t rate,
                               double tempo, std::uint64_t position, double map_base_tempo) {
    track_count = std::min(track_count, strips.size());
    instrument_targets.clear();
    instrument_steps.clear();
    effect_targets.clear();
    effect_steps.clear();
    for (auto& st : live_strips(track_count)) {
        st.pre_evaluated = false;
        st.instrument_targets = {};
        st.instrument_step_count = 0;
        st.effect_targets = {};
    }
    const AutomationClock song{&project.tempo_map, map_base_tempo > 0.0 ? map_base_tempo : tempo, rate, position};
    const double beats = beats_at_sample(position, rate, song.base_tempo, project.tempo_map);
    const std::size_t frames = b.master.size() / 2;
    // Only while the song plays.
    begin_bus_steps(position, frames, true);
    const std::size_t count = std::min(strips.size(), std::min(track_count, project.tracks.size()));
    for (std::size_t t = 0; t < count; ++t) {
        if (!has_sample(project.tracks[t])) continue;
        evaluate_track_rack(b, t, frames, true, rate, tempo, beats, true, nullptr, &song);
        publish_rack(*strips[t].rack, core::track_rack_kind, t, values, trails);
        strips[t].pre_evaluated = true;
    }
}

void MixBus::modulation_phase(MixInputs& c, double beats) {
    core::stage_clock::lap(core::stage_clock::Stage::automation);
    auto& b = c.buffers;
    const std::size_t count = std::min(strips.size(), std::min(c.track_count, c.project.tracks.size()));
    bool any_pre = false;
    const auto live = live_strips(c.track_count);
    for (auto& st : live) {
        if (st.pre_evaluated) {
            any_pre = true;
            continue;
        }
        st.volume_offset = 0.0f;
        st.pan_offset = 0.0f;
        st.offset_steps.clear();
        st.effect_targets = {};
    }
    // The strips' ranges were emptied above; without a pre-evaluation nothing refers to the lists.
    if (!any_pre) {
        effect_targets.clear();
        effect_steps.clear();
    }
    instrument_restore.clear();
    restore_late_instruments(c);
    midi_fx_targets.clear();
    // The master's and the returns' targets take the tracks' steps as their racks run, those
    // worked out before the samplers already in.
    if (!bus_steps_begun_ || bus_steps_start_ != c.sample_position || !any_pre)
        begin_bus_steps(c.sample_position, c.frames, c.playing);
    const AutomationClock song{&c.project.tempo_map, map_tempo(c), c.sample_rate, c.sample_position};
    // An idle rack leaves the offsets at zero and routes nothing, as set above.
    for (std::size_t t = 0; t < count; ++t) {
        if (t < strips.size() && strips[t].pre_evaluated) continue;
        if (strips[t].rack->idle()) continue;
        evaluate_track_rack(b, t, c.frames, c.playing, c.sample_rate, c.tempo, beats, false, &c, &song);
        publish_rack(*strips[t].rack, core::track_rack_kind, t, c.mod_values, c.mod_trails);
    }

    for (std::size_t t = 0; t < count; ++t)
        if (!strips[t].rack->idle() && !strips[t].bus_amounts_stepped)
            merge_bus_amounts(strips[t].rack->last_result(), kWholeBlock);
    if (master_rack) {
        evaluate_bus_rack(*master_rack, c, beats);
        publish_rack(*master_rack, core::master_rack_kind, 0, c.mod_values, c.mod_trails);
    }
    for (std::size_t i = 0; i < return_racks.size(); ++i) {
        if (!return_racks[i]) continue;
        evaluate_bus_rack(*return_racks[i], c, beats);
        publish_rack(*return_racks[i], core::return_rack_kind, i, c.mod_values, c.mod_trails);
    }
}

void MixBus::begin_bus_steps(std::uint64_t start, std::size_t frames, bool playing) {
    master_targets.clear();
    return_targets.clear();
    bus_steps.clear();
    bus_first_step_frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(core::automation_step_at(start) + core::automation_step_frames - start, frames));
    bus_step_count = playing && frames > 0 ? 1 + (frames - bus_first_step_frames + core::automation_step_frames - 1) /
                                                     core::automation_step_frames
                                           : 0;
    bus_steps_begun_ = true;
    bus_steps_start_ = start;
}

// While the song plays, a bus's rack runs step by step of the automation grid as a track's does,
// each step's amounts kept for the chain: its effects hear them at the same frames at every
// buffer size.
void MixBus::evaluate_bus_rack(ModulationRack& rack, MixInputs& c, double beats) {
    RackInput in;
    in.frames = c.frames;
    in.playing = c.playing;
    in.sample_rate = static_cast<float>(c.sample_rate);
    in.tempo = c.tempo;
    in.position_beats = beats;
    in.beats_per_sample = beats_per_sample(c.tempo, c.sample_rate);
    if (bus_step_count == 0) {
        rack.drop_held_step();
        merge_bus_amounts(rack.evaluate(in), kWholeBlock);
        return;
    }
    const std::uint64_t start = c.sample_position;
    std::size_t from = 0;
    for (std::size_t k = 0; from < c.frames; ++k) {
        const std::size_t count =
            k == 0 ? bus_first_step_frames : std::min<std::size_t>(core::automation_step_frames, c.frames - from);
        const std::uint64_t step_start = core::automation_step_at(start + from);
        in.position_beats = step_start == start
                                ? beats
                                : beats_at_sample(step_start, c.sample_rate, map_tempo(c), c.project.tempo_map);
        merge_bus_amounts(run_step(rack, in, step_start, start, [] {}), k);
        from += count;
    }
    rack.held_resume_at = start + c.frames;
}

void MixBus::merge_bus_amounts(const RackResult& r, std::size_t step) {
    // A target's steps, made when it first comes; none once the reserved room is used.
    auto new_steps = [&]() -> std::size_t {
        if (bus_step_count == 0 || bus_steps.size() + bus_step_count > bus_steps.capacity()) return EffectTarget::kNoSteps;
        const std::size_t at = bus_steps.size();
        bus_steps.resize(at + bus_step_count, 0.0f);
        return at;
    };
    auto add = [&](float& value, std::size_t steps, float amount) {
        if (step == kWholeBlock || step == 0) value += amount;
        if (steps == EffectTarget::kNoSteps) return;
        if (step == kWholeBlock)
            for (std::size_t k = 0; k < bus_step_count; ++k) bus_steps[steps + k] += amount;
        else if (step < bus_step_count)
            bus_steps[steps + step] += amount;
    };
    for (const auto& a : r.amounts) {
        const auto slot = static_cast<std::size_t>(a.slot), param = static_cast<std::size_t>(a.param);
        if (a.target == ModTarget::master_fx_param) {
            auto it = std::find_if(master_targets.begin(), master_targets.end(),
                                   [&](const EffectTarget& e) { return e.slot == slot && e.param == param; });
            if (it == master_targets.end()) {
                if (master_targets.size() == master_targets.capacity()) continue;
                master_targets.push_back({slot, param, 0.0f, new_steps()});
                it = master_targets.end() - 1;
            }
            add(it->value, it->steps, a.amount);
        } else if (a.target == ModTarget::return_fx_param) {
            const auto bus = static_cast<std::size_t>(a.bus);
            auto it = std::find_if(return_targets.begin(), return_targets.end(), [&](const ReturnTarget& e) {
                return e.bus == bus && e.slot == slot && e.param == param;
            });
            if (it == return_targets.end()) {
                if (return_targets.size() == return_targets.capacity()) continue;
                return_targets.push_back({bus, slot, param, 0.0f, new_steps()});
                it = return_targets.end() - 1;
            }
            add(it->value, it->steps, a.amount);
        }
    }
}

void MixBus::automation(MixInputs& c, double beats, bool track_audio) {
    const auto& tracks = c.project.tracks;
    automation_clock_ = AutomationClock{&c.project.tempo_map, map_tempo(c), c.sample_rate, c.sample_position};
    // The value of the grid step the block starts in; the chain sets the later steps' as it runs
    // the effect.
    const std::uint64_t first_step = core::automation_step_at(c.sample_position);
    const double step_beats =
        first_step == c.sample_position ? beats
                                        : beats_at_sample(first_step, c.sample_rate, map_tempo(c), c.project.tempo_map);
    auto set_on = [&](EffectChain& chain, std::uint64_t slot, std::uint64_t param, const model::AutomationLane& lane) {
        if (slot >= chain.effects.size() || !chain.effects[slot]) return;
        chain.effects[slot]->set_param(param, lane_parameter(lane, step_beats));
        if (chain.automated.size() == chain.automated.capacity()) return;
        AutomatedParam a;
        a.slot = static_cast<std::size_t>(slot);
        a.param = static_cast<std::size_t>(param);
        a.lane = &lane;
        chain.automated.push_back(a);
    };
    for (std::size_t t = 0; t < c.track_count && t < tracks.size(); ++t) {
        if (track_audio && c.arrangement) c.arrangement->track_automation(t, c.sample_position, c.frames);
        if (t >= strips.size()) continue;
        for (const auto& lane : tracks[t].automation.lanes) {
            if (lane.clip_scope) continue;  // clip-bound lanes belong to the arrangement renderer
            if (!lane_has_points(lane)) continue;
            if (const auto* fx = std::get_if<model::autom_target::FxParam>(&lane.target))
                set_on(strips[t].chain, fx->slot_index, fx->param_index, lane);
        }
    }
    for (const auto& lane : c.project.master_automation.lanes) {
        if (!lane_has_points(lane)) continue;
        if (const auto* fx = std::get_if<model::autom_target::MasterFxParam>(&lane.target))
            set_on(master_chain, fx->slot_index, fx->param_index, lane);
        else if (const auto* own = std::get_if<model::autom_target::FxParam>(&lane.target))
            set_on(master_chain, own->slot_index, own->param_index, lane);
    }
    for (std::size_t bus = 0; bus < c.project.return_buses.size(); ++bus) {
        for (const auto& lane : c.project.return_buses[bus].automation.lanes) {
            if (!lane_has_points(lane)) continue;
            if (const auto* fx = std::get_if<model::autom_target::ReturnFxParam>(&lane.target)) {
                if (fx->return_index < return_buses.size())
                    set_on(return_buses[fx->return_index].chain, fx->slot_index, fx->param_index, lane);
            } else if (const auto* own = std::get_if<model::autom_target::FxParam>(&lane.target)) {
                if (bus < return_buses.size()) set_on(return_buses[bus].chain, own->slot_index, own->param_index, lane);
            }
        }
    }
}

// Automation, then the modulation amounts on top, each remembered for its restore.
void MixBus::effect_parameters(MixInputs& c, double beats, bool track_audio) {
    core::stage_clock::lap(core::stage_clock::Stage::automation);
    const std::size_t track_count = c.track_count;
    for (std::size_t t = 0; t < std::min(track_count, strips.size()); ++t) strips[t].chain.automated.clear();
    master_chain.automated.clear();
    // A chain another thread runs ahead has nothing here to clear, and is not written to.
    for (auto& rb : return_buses)
        if (!rb.chain.automated.empty()) rb.chain.automated.clear();
    if (c.playing) automation(c, beats, track_audio);
    effect_restore.clear();
    for (std::size_t t = 0; t < track_count && t < strips.size(); ++t) {
        const auto r = strips[t].effect_targets;
        if (r.end > r.start && r.end <= effect_targets.size())
            apply_effect_amounts(strips[t].chain,
                                 std::span<const EffectTarget>(effect_targets.data() + r.start, r.end - r.start),
                                 t * kTrackSlotStride, effect_restore, effect_steps);
    }
}

void MixBus::apply_effect_amounts(EffectChain& chain, std::span<const EffectTarget> targets, std::size_t key_base,
                                  std::vector<EffectRestore>& restore, const std::vector<float>& steps_of) {
    for (const auto& target : targets) {
        if (target.slot >= chain.effects.size() || !chain.effects[target.slot]) continue;
        if (target.slot >= kTrackSlotStride) continue;  // its restore key would be ambiguous
        auto& fx = *chain.effects[target.slot];
        const float v = fx.get_param(target.param);
        restore.push_back({key_base + target.slot, target.param, v});
        const auto range = param_cache_->range(fx, target.param);
        fx.set_param(target.param, modulated_value(v, target.value, range));
        const bool steps = target.steps != EffectTarget::kNoSteps && target.steps < steps_of.size();
        note_amount(chain, target.slot, target.param, target.value, range, v,
                    steps ? steps_of.data() + target.steps : nullptr);
    }
}

void note_amount(EffectChain& chain, std::size_t slot, std::size_t param, float amount,
                 const std::optional<ParamRange>& range, float base, const float* steps) {
    bool noted = false;
    for (auto& a : chain.automated)
        if (a.slot == slot && a.param == param) {
            a.modulated = true;
            a.amount = amount;
            a.step_amounts = steps;
            a.range = range;
            noted = true;
        }
    if (!noted && steps && chain.automated.size() < chain.automated.capacity()) {
        AutomatedParam a;
        a.slot = slot;
        a.param = param;
        a.base = base;
        a.modulated = true;
        a.amount = amount;
        a.step_amounts = steps;
        a.range = range;
        chain.automated.push_back(a);
    }
}

void MixBus::restore_track_effects(const std::vector<model::Track>& tracks, bool groups_only) {
    for (auto it = effect_restore.rbegin(); it != effect_restore.rend(); ++it) {
        const std::size_t t = it->key / kTrackSlotStride;
        const std::size_t slot = it->key % kTrackSlotStride;
        const bool group = t < tracks.size() && tracks[t].is_group;
        if (group != groups_only) continue;
        if (t < strips.size() && slot < strips[t].chain.effects.size() && strips[t].chain.effects[slot])
            strips[t].chain.effects[slot]->set_param(it->param, it->value);
    }
}

}  // namespace plix::mixbus
