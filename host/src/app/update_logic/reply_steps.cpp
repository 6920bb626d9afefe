// Steps 27, 28 and 31 of the frame: the parameter polls, the note names an
// instrument declares, and the scratch decks' sample paths kept in step with
// the tracks.

#include "app/plix_app.hpp"
#include "app/update_logic/steps.hpp"
#include "base/log.hpp"
#include "model/drum_pattern.hpp"

#include <algorithm>
#include <string>

namespace plix::app::update_logic {

namespace {

// The drum synthesizer as a plug-in declares no names; it plays one key per
// drum channel.
constexpr std::string_view drum_synth_plugin_id = "com.zirka.drum-synth";

void take_note_names(app::PlixApp &app) {
  auto &request = app.engine_link.note_names_query;
  if (!request)
    return;
  rt::RecvError why = rt::RecvError::empty;
  auto got = request->reply.try_recv(&why);
  if (!got) {
    if (why == rt::RecvError::disconnected) {
      log::error("[PlixApp Debug] Channel error: {}",
                 "receiving on an empty and disconnected channel");
      request.reset();
    }
    return;
  }
  const Uuid track = request->track;
  request.reset();
  // Found by its id: a track deleted while the answer was on its way gets no
  // names, and none land on the track that took its row.
  const auto t = project::track_index(app.document.state.tracks, track);
  if (!t)
    return;
  log::debug("[PlixApp Debug] Received response for track {}: clap_id='{}', "
             "names.len={}",
             *t, got->id, got->notes.size());
  auto &valid = app.engine_link.track_mirrors.of(track).valid_notes;
  valid.reset();
  if (!got->notes.empty()) {
    std::vector<std::int16_t> keys;
    for (const auto &n : got->notes)
      keys.push_back(static_cast<std::int16_t>(n.key));
    valid = std::move(keys);
  } else if (got->id == drum_synth_plugin_id) {
    log::debug("[PlixApp] Applying hardcoded map for ZIRKAN Drum Synth");
    valid = std::vector<std::int16_t>{36, 37, 38, 39, 40, 41, 42, 43};
  }
  if (valid)
    log::debug("[PlixApp] Track {} has {} valid notes", *t, valid->size());
}

// The drum-synthesizer pattern a load asked for: handed to the track's editor
// when it arrived; the question ends with its answer or its closed channel.
void poll_zirka_pattern(const project::TrackState &track,
                        engine_link::TrackMirror &mirror, std::size_t index) {
  auto &pending = mirror.pattern_reply;
  if (!pending)
    return;
  rt::RecvError why = rt::RecvError::empty;
  auto got = pending->try_recv(&why);
  if (!got) {
    if (why != rt::RecvError::empty)
      pending.reset();
    return;
  }
  pending.reset();
  // The editor writes a pattern it is handed into the selected clip. When one
  // of the track's clips already holds this pattern, the file keeps it there;
  // handing it over would copy it over the selected clip's own pattern, which
  // would then be lost.
  const bool held =
      std::any_of(track.slots.begin(), track.slots.end(),
                  [&](const project::ClipState &s) {
                    const model::Clip &c = s.clip;
                    if (!c.zirka_pattern_bytes)
                      return false;
                    auto decoded =
                        zirkan::decode_pattern_channels(*c.zirka_pattern_bytes);
                    return decoded.ok() && decoded.value() == *got;
                  });
  if (!held)
    mirror.reported_pattern = std::move(*got);
  log::debug("[UI] Restored ZIRKa pattern for track {}", index);
}

} // namespace

void run_reply_steps(app::PlixApp &app, ui::AppMemory &) {
  poll_touched_params(app); // 27
  take_note_names(app);     // 28
  const auto &tracks = app.document.state.tracks;
  for (std::size_t i = 0; i < tracks.size(); ++i)
    poll_zirka_pattern(tracks[i],
                       app.engine_link.track_mirrors.of(tracks[i].id), i);
}

// The path a deck's panel loaded reaches the frame's shared state through the
// window; the project saves it in the track. The panel's wins; a loaded
// project's path goes to the panel. The paths are kept by track id, not row:
// by row, deleting or moving a track would hand one deck's file to another.
void run_scratch_deck_step(app::PlixApp &app) {
  SharedFrame &shared = app.windows.frame_logic.shared;
  if (app.engine_link.engine)
    shared.engine_sample_rate = app.engine_link.timeline_sample_rate();
  else
    shared.engine_sample_rate.reset();
  for (auto &track : app.document.state.tracks) {
    auto &t = track.data;
    if (t.plugin_path != "builtin://scratch-deck")
      continue;
    if (const auto shown = shared.deck_sample_paths.find(track.id);
        shown != shared.deck_sample_paths.end()) {
      if (t.scratch_deck_sample != shown->second) {
        t.scratch_deck_sample = shown->second;
        app.document.mark_dirty();
      }
    } else if (!t.scratch_deck_sample.empty()) {
      shared.deck_sample_paths[track.id] = t.scratch_deck_sample;
      // The panel shows the loaded file, not the built-in chirp it shows before
      // any load.
      shared.restored_deck_samples[track.id] = {
          track.scratch_sample_label.value_or(t.scratch_deck_sample),
          track.scratch_sample};
    }
  }
}

} // namespace plix::app::update_logic
