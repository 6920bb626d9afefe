#pragma once
// Loading a file into a track's scratch deck: decoded and converted to the engine's rate (on a job
// for the loads a user starts) and handed to the engine finished in one command. UI memory keeps
// what the panels show of it: the name and the waveform (the same list the engine plays), each
// by the track's identity so that it stays with the track wherever it moves; the file path goes
// to the frame's shared state when the window hands it over. The track's index addresses the
// engine alone.

#include "app/update_logic/shared_frame.hpp"
#include "assets/audio_decode.hpp"
#include "base/result.hpp"
#include "base/uuid.hpp"
#include "commands/engine_command.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::synth_panels::scratch_deck {

// Loads the file into the deck; false when it could not be decoded or converted to the engine's
// rate, which leaves the deck's sample, waveform and path as they were and shows the reason as
// the sample's name "(load failed: …)".
bool load_sample(commands::CommandSender& command_tx, std::uint64_t track, const Uuid& track_id, const std::string& path);
// The same load without holding the window: the file is decoded and converted on a job of the
// program, and the deck takes it (or shows why not) at the `finish_sample_loads` that finds it
// ready; meanwhile the deck keeps its sample and its name says what is loading. `done` hears
// there whether it loaded.
void start_sample_load(const Uuid& track_id, const std::string& path, std::function<void(bool)> done = {});
// Where a track is in the list now, by its identity; none for a track that is not there.
using TrackPlace = std::function<std::optional<std::uint64_t>(const Uuid&)>;
// Once per frame on the window's thread, with the engine's command channel and where the tracks
// are now: a load goes to its deck's track wherever that has moved meanwhile, and a load for a
// track that has gone is dropped (its `done` hears false).
void finish_sample_loads(commands::CommandSender& command_tx, const TrackPlace& place_of);
bool sample_loads_pending();
// The file a started load is reading for the deck of `track`.
std::optional<std::string> loading_file(const Uuid& track);
// What reads a file for a started load; the program's decoder unless replaced (tests hold a read
// with it). Taken by each start.
using Decoder = std::function<Result<assets::audio_decode::StereoAudio>(const std::string& path)>;
void set_decoder(Decoder decoder);

// What the panel shows of a sample a project load gave the deck: the file's name and, when the
// load passed it on, its sound as the waveform. Nothing is sent: the engine has it already.
void show_restored_sample(const Uuid& track, const std::string& path, std::shared_ptr<const std::vector<float>> samples);
// Shows every sample the frame logic posted, each on its deck, and empties the post.
void show_restored_samples(std::map<Uuid, app::update_logic::RestoredDeckSample>& posted);
// Moves the files the decks took (or dropped, as an empty path) since the last hand-over into
// `shown`, by track, for the frame logic to save in the tracks.
void hand_over_sample_paths(std::map<Uuid, std::string>& shown);

// Interleaved stereo at `from` hertz converted to `to` hertz; unchanged when the rates agree.
Result<std::vector<float>> convert_to_rate(std::vector<float> stereo, float from, float to);

// The deck's sample as interleaved stereo at the engine rate; the built-in chirp (then stored)
// while none was loaded.
std::shared_ptr<const std::vector<float>> waveform(const Uuid& track);
void set_waveform(const Uuid& track, std::shared_ptr<const std::vector<float>> samples);
std::string sample_name(const Uuid& track);
// Back to the built-in chirp on the panel's side: the waveform is dropped (the next lookup
// rebuilds the chirp) and the path emptied, so that the project forgets the file too.
void forget_sample(const Uuid& track);
void set_sample_name(const Uuid& track, const std::string& name);

// The engine's sample rate as the window hands it over each frame; 48000 while none is.
float engine_sample_rate();
void publish_engine_sample_rate(std::optional<float> rate);

}  // namespace plix::synth_panels::scratch_deck
