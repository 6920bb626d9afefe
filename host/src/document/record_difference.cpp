#include "document/record_difference.hpp"

#include "commands/areas/arrangement.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/transport.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "engine_base/transport.hpp"
#include "model/effect_names.hpp"
#include "project/clip_commands.hpp"
#include "project/tempo_rescale.hpp"

#include <algorithm>
#include <utility>

namespace plix::undo {

namespace {

template <class C>
void send(commands::CommandSender& tx, C c) {
    // A command that cannot be sent is dropped; the user interface keeps the change.
    (void)tx.try_send(std::move(c));
}

bool same(const widgets::ParamValue& a, const widgets::ParamValue& b) { return a.value == b.value && a.set == b.set; }

// Walks the difference: `changed` once any field differs, `placed` once one of them found its place.
struct Difference {
    const RecordFields& before;
    const RecordFields& after;
    PutBack out;
    bool changed = false;
    bool placed = false;

    // One field kept whole: `in_record` is where it lives (null: gone), `sent` tells the engine of
    // it once written, given the value it replaced.
    template <class T, class Sent>
    void field(std::optional<T> RecordFields::*f, T* in_record, Sent sent) {
        const std::optional<T>& b = before.*f;
        const std::optional<T>& a = after.*f;
        if (!b || !a || *b == *a) return;
        changed = true;
        if (!in_record) return;
        placed = true;
        out.now.*f = *b;
        T was = std::exchange(*in_record, *b);
        sent(was);
        out.was.*f = std::move(was);
    }
};

const DeviceValue* value_at(const std::vector<DeviceValue>& values, const ValueAt& at) {
    const auto it = std::find_if(values.begin(), values.end(), [&](const DeviceValue& v) { return v.at == at; });
    return it == values.end() ? nullptr : &*it;
}

template <class Of>
const Of* at_slot(const std::vector<Of>& list, std::size_t slot) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const Of& x) { return x.slot == slot; });
    return it == list.end() ? nullptr : &*it;
}

// Puts one device value back and tells the engine; false when its place is gone. `left` is the
// value as the edit left it.
bool put_value(project::TrackState& track, std::size_t index, const DeviceValue& to, const widgets::ParamValue& left,
               widgets::ParamValue& was, commands::CommandSender& tx) {
    using Owner = widgets::ParamAddress::Owner;
    const ValueAt& at = to.at;
    const float v = to.value.value;
    switch (at.owner) {
        case Owner::Effect: {
            auto& slots = track.data.fx_slots;
            if (at.slot >= slots.size()) return false;
            auto& values = slots[at.slot].values;
            if (at.param >= values.size()) return false;
            was = {std::exchange(values[at.param], v), true};
            send(tx, commands::effect_param_command({commands::EffectChainTarget::Kind::Track, index}, at.slot,
                                                    at.param, v));
            return true;
        }
        case Owner::Instrument: {
            auto& values = track.data.parameters;
            const auto it = values.find(at.param);
            // A value of no one's own is the default the engine plays, which the edit that left it
            // so showed; putting it back again sends that default, not the value it replaced.
            was = it != values.end() ? widgets::ParamValue{it->second, true}
                                     : widgets::ParamValue{left.set ? v : left.value, false};
            if (to.value.set) values[at.param] = v;
            else values.erase(at.param);
            send(tx, commands::cmd::SetInstrumentParam{index, at.param, v});
            return true;
        }
        case Owner::Modulator:
        case Owner::ModAmount: {
            const auto m = std::find_if(track.modulators.begin(), track.modulators.end(),
                                        [&](const model::LiveModulator& x) { return x.id == at.modulator; });
            if (m == track.modulators.end()) return false;
            const commands::RackLocation rack{0, index};
            if (at.owner == Owner::Modulator) {
                if (at.param >= m->params.size()) return false;
                was = {std::exchange(m->params[at.param], v), true};
                send(tx, commands::cmd::SetModulatorParam{rack, at.modulator, at.param, v});
            } else {
                if (at.slot >= m->routings.size()) return false;
                was = {std::exchange(m->routings[at.slot].amount, v), true};
                send(tx, commands::cmd::SetModRoutingAmount{rack, at.modulator, at.slot, v});
            }
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<PutBack> put_back(const RecordFields& before, const RecordFields& after, std::optional<std::size_t> track,
                                RecordPlace place) {
    commands::CommandSender& tx = place.command_tx;
    Difference d{before, after, {}};

    d.field(&RecordFields::bpm, &place.bpm, [&](float was) {
        // The arrangement's clips keep their places in beats, as they did when the tempo was
        // edited; the engine takes the same positions after its own rescale.
        project::rescale_for_tempo(place.tracks, project::begin_tempo_edit(place.tracks, was), place.bpm);
        send(tx, commands::cmd::SetBpm{place.bpm});
        for (std::size_t i = 0; i < place.tracks.size(); ++i)
            if (!place.tracks[i].data.arrangement.clips.empty())
                send(tx, commands::cmd::SetArrangementClips{place.tracks[i].data.arrangement.clips, i});
    });
    d.field(&RecordFields::master_volume, &place.master_volume,
            [&](float) { send(tx, commands::cmd::SetMasterVolume{place.master_volume}); });

    project::TrackState* t = track && *track < place.tracks.size() ? &place.tracks[*track] : nullptr;
    const std::size_t i = track.value_or(0);
    d.field(&RecordFields::name, t ? &t->data.name : nullptr,
            [&](const std::string&) { send(tx, commands::cmd::SetTrackName{t->data.name, i}); });
    d.field(&RecordFields::volume, t ? &t->data.volume : nullptr,
            [&](float) { send(tx, commands::cmd::SetTrackVolume{i, t->data.volume}); });
    d.field(&RecordFields::pan, t ? &t->data.pan : nullptr,
            [&](float) { send(tx, commands::cmd::SetTrackPan{i, t->data.pan}); });
    d.field(&RecordFields::trim, t ? &t->data.trim : nullptr,
            [&](float) { send(tx, commands::cmd::SetTrackTrim{i, t->data.trim}); });
    d.field(&RecordFields::mute, t ? &t->data.mute : nullptr,
            [&](bool) { send(tx, commands::cmd::SetTrackMute{i, t->data.mute}); });

    for (const DeviceValue& b : before.values) {
        const DeviceValue* a = value_at(after.values, b.at);
        if (!a || same(a->value, b.value)) continue;
        d.changed = true;
        widgets::ParamValue was;
        if (!t || !put_value(*t, i, b, a->value, was, tx)) continue;
        d.placed = true;
        d.out.was.values.push_back({b.at, was});
        d.out.now.values.push_back(b);
    }
    // The track keeps its sampler in two fields; the difference takes them as one.
    TrackSampler track_sampler;
    if (t) track_sampler = {t->data.sampler, t->sampler_cache};
    for (const SlotColour& b : before.clip_colours) {
        const SlotColour* a = at_slot(after.clip_colours, b.slot);
        if (!a || a->colour == b.colour) continue;
        d.changed = true;
        if (!t || b.slot >= t->slots.size()) continue;
        d.placed = true;
        auto& colour = t->slots[b.slot].clip.color;
        d.out.was.clip_colours.push_back({b.slot, std::exchange(colour, b.colour)});
        d.out.now.clip_colours.push_back(b);
        send(tx, commands::cmd::SetClipColor{i, b.slot, b.colour});
    }
    d.field(&RecordFields::sampler, t ? &track_sampler : nullptr, [&](const TrackSampler&) {
        t->data.sampler = track_sampler.data;
        t->sampler_cache = track_sampler.cache;
        if (t->data.sampler)
            send(tx, commands::cmd::UpdateTrackSampler{std::make_unique<model::SamplerData>(*t->data.sampler), i});
    });
    for (const SlotContent& b : before.clips) {
        const SlotContent* a = at_slot(after.clips, b.slot);
        if (!a || (a->clip == b.clip && a->audio_cache == b.audio_cache)) continue;
        d.changed = true;
        if (!t || b.slot >= core::max_command_slots) continue;
        d.placed = true;
        auto& slots = t->slots;
        const std::size_t engine_size = slots.size();
        while (slots.size() <= b.slot) slots.push_back(project::ClipState{model::Clip::make_default(), nullptr});
        project::ClipState& s = slots[b.slot];
        d.out.was.clips.push_back({b.slot, std::exchange(s.clip, b.clip), std::exchange(s.audio_cache, b.audio_cache)});
        d.out.now.clips.push_back(b);
        send(tx, session::set_clip_command(slots, engine_size, i, b.slot));
    }
    d.field(&RecordFields::fx_chain, t ? &t->data.fx_slots : nullptr, [&](const std::vector<model::FxSlotData>&) {
        std::vector<commands::EffectSlotRecord> records;
        records.reserve(t->data.fx_slots.size());
        for (const auto& s : t->data.fx_slots) {
            const auto kind = model::fx_kind_from_name(s.fx_type);
            records.push_back({kind, nodes::EffectState{builtin_fx::FxKind{kind}, s.values, s.bypass}});
        }
        send(tx, commands::prepare_track_effect_chain(std::move(records), i, place.sample_rate));
    });

    if (d.changed && !d.placed) return std::nullopt;
    return std::move(d.out);
}

}  // namespace plix::undo
