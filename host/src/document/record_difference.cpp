#include "document/record_difference.hpp"

#include "commands/areas/arrangement.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/transport.hpp"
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

    if (d.changed && !d.placed) return std::nullopt;
    return std::move(d.out);
}

}  // namespace plix::undo
