/*
 * Describes how a track, its two mode enums, its MIDI output and its audio source are read from
 * and written to JSON. Every description is a function-local static, built on the first call and
 * returned by reference afterwards, so callers share one table. The track's table names the
 * member, its key and what a missing key becomes; nested values go through their own descriptions,
 * except the plugin state and the audio source, which name a codec explicitly.
 */
#include "model/track.hpp"

#include "json/record.hpp"
#include "model/state_bytes.hpp"

namespace plix::model {

const json::Enum<PlaybackSource>& json_enum(json::Tag<PlaybackSource>) {
    // Each value is paired with its text explicitly, so the file form does not depend on the order
    // of the enumerators. Renaming a text changes what stored projects must contain.
    static const json::Enum<PlaybackSource> e{"PlaybackSource", {
        {PlaybackSource::Auto, "Auto"}, {PlaybackSource::Session, "Session"},
        {PlaybackSource::Arrangement, "Arrangement"}}};
    return e;
}

const json::Enum<RecordMode>& json_enum(json::Tag<RecordMode>) {
    static const json::Enum<RecordMode> e{"RecordMode", {
        {RecordMode::Auto, "Auto"}, {RecordMode::Bounce, "Bounce"}, {RecordMode::Midi, "Midi"}}};
    return e;
}

// None of the four fields carries a default here. The fallback for a track without any MIDI output
// sits one level up, at `midi_output` in the track's table, where an absent member becomes none.
const json::Record<MidiOutputConfig>& json_record(json::Tag<MidiOutputConfig>) {
    using T = MidiOutputConfig;
    static const json::Record<T> r{"MidiOutputConfig", {
        json::field<&T::enabled>("enabled"),
        json::field<&T::port_name>("port_name"),
        json::field<&T::channel>("channel"),
        json::field<&T::silence_internal>("silence_internal"),
    }};
    return r;
}

using AudioSourceForm = decltype(TrackAudioSource::source);

// Tagged by the member `type`, in any position; also ["AuxOutput", id, bus].
const json::TaggedVariant<AudioSourceForm>& json_variant(json::Tag<AudioSourceForm>) {
    using V = json::TaggedVariant<AudioSourceForm>;
    using Aux = TrackAudioSource::AuxOutput;
    // OwnPlugin has no data beyond its tag, while AuxOutput adds two fields. Their order here is
    // also the order of id and bus in the array form, so swapping them would change its meaning.
    static const V v{"TrackAudioSource", "type", {
        V::unit<TrackAudioSource::OwnPlugin>("OwnPlugin"),
        V::structure<Aux>("AuxOutput", {
            json::field<&Aux::source_track_id>("source_track_id"),
            json::field<&Aux::bus_index>("bus_index"),
        }),
    }};
    return v;
}

namespace {

// Reads and writes the wrapped variant directly, so the file holds no extra object around
// `source`. Reading only adds a check for the empty array before handing over to the variant's
// description.
struct AudioSourceCodec {
    static bool read(json::Reader& r, TrackAudioSource& out) {
        if (r.peek() == json::Kind::array) {
            // An empty array names no variant: report the tag as missing.
            const std::string_view text = r.text();
            // Starts behind the opening bracket and looks ahead with a local index. The reader
            // itself is not advanced by this scan, so read_value below still gets the whole array.
            std::size_t p = r.pos() + 1;
            while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) ++p;
            // The bound comes first because the text may end right after the bracket; that case
            // falls through to read_value. For `[ ]` with the bracket at 10, p stops at 12 and the
            // error points at the closing bracket.
            if (p < text.size() && text[p] == ']') {
                return r.fail_at(p, "missing field `type`");
            }
        }
        return json::read_value(r, out.source);
    }
    static void write(json::Writer& w, const TrackAudioSource& s) { json::write_value(w, s.source); }
};

// Leaving an empty text out loses nothing: the field's default is the empty text too, so it reads
// back the same.
bool empty_text(const std::string& s) { return s.empty(); }

}  // namespace

const json::Record<Track>& json_record(json::Tag<Track>) {
    using T = Track;
    // The order of the entries is the order of the positional form, so inserting or moving one
    // shifts those behind it. Defaults given here apply when a key is absent and need not be zero:
    // trim reads as 1.0, height as 80.0, is_expanded as true. A field omitted on writing must have
    // a default equal to the omitted value, as the omit_if_none ones do with nullopt, or it would
    // not survive a save and load.
    static const json::Record<T> r{"Track", {
        json::field<&T::id>("id"),
        json::field<&T::name>("name"),
        json::field<&T::plugin_path>("plugin_path"),
        json::field<&T::volume>("volume"),
        json::field<&T::pan>("pan"),
        json::field<&T::trim>("trim").or_default(1.0f),
        json::field<&T::mute>("mute"),
        json::field<&T::solo>("solo"),
        json::field<&T::clips>("clips"),
        // Keyed: absent reads as none; positional: the element must be there (null allowed).
        json::field<&T::active_clip_index>("active_clip_index"),
        json::field<&T::queued_clip_index>("queued_clip_index").or_default(std::nullopt),
        json::field<&T::queued_stop>("queued_stop").or_default(false),
        json::field<&T::drum_mode>("drum_mode").or_default(false),
        json::field<&T::parameters>("parameters"),
        json::field<&T::arrangement>("arrangement"),
        json::field<&T::plugin_state, OptionalStateBytesCodec>("plugin_state").or_default(std::nullopt),
        json::field<&T::fx_slots>("fx_slots").or_type_default(),
        json::field<&T::midi_fx>("midi_fx").or_type_default(),
        json::field<&T::color>("color").or_default(kDefaultTrackColor),
        json::field<&T::height>("height").or_default(80.0f),
        json::field<&T::collapsed>("collapsed").or_default(false),
        json::field<&T::depth>("depth").or_default(0),
        json::field<&T::is_group>("is_group").or_default(false),
        json::field<&T::group_target>("group_target").or_default(std::nullopt).omit_if_none(),
        json::field<&T::is_expanded>("is_expanded").or_default(true),
        json::field<&T::record_armed>("record_armed").or_default(false),
        json::field<&T::frozen>("frozen").or_default(false),
        json::field<&T::freeze_asset_id>("freeze_asset_id").or_default(std::nullopt).omit_if_none(),
        json::field<&T::freeze_loop_frames>("freeze_loop_frames").or_default(std::nullopt).omit_if_none(),
        json::field<&T::freeze_pre_fader>("freeze_pre_fader").or_default(false),
        json::field<&T::sampler>("sampler").or_default(std::nullopt),
        json::field<&T::macro_assignments>("macro_assignments").or_type_default(),
        json::field<&T::clip_chain>("clip_chain").or_type_default(),
        json::field<&T::automation>("automation").or_type_default(),
        json::field<&T::modulation_rack>("modulation_rack").or_type_default(),
        json::field<&T::playback_source>("playback_source").or_default(PlaybackSource::Auto),
        json::field<&T::record_mode>("record_mode").or_default(RecordMode::Auto),
        json::field<&T::scratch_deck_sample>("scratch_deck_sample").or_default("").omit_if(empty_text),
        json::field<&T::audio_source, AudioSourceCodec>("audio_source").or_type_default(),
        json::field<&T::midi_output>("midi_output").or_default(std::nullopt).omit_if_none(),
        json::field<&T::send_levels>("send_levels").or_type_default(),
        json::field<&T::send_pre_fader>("send_pre_fader").or_type_default(),
    }};
    return r;
}

}  // namespace plix::model
