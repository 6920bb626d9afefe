#pragma once
// Loading a file into a track's scratch deck: decoded and converted to the engine's rate here, on
// the main thread, and handed to the engine finished in one command. UI memory keeps what the
// panels show of it: the name, the waveform (the same list the engine plays) and the file path.

#include "base/result.hpp"
#include "commands/engine_command.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plix::synths::deck_panel {

// Loads the file into the deck; false when it could not be decoded or converted to the engine's
// rate, which leaves the deck's sample, waveform and path as they were and shows the reason as
// the sample's name "(load failed: …)".
bool load_sample(commands::CommandSender& command_tx, std::uint64_t track, const std::string& path);

// What the panel shows of a sample a project load gave the deck: the file's name and, when the
// load passed it on, its sound as the waveform. Nothing is sent: the engine has it already.
void show_restored_sample(std::uint64_t track, const std::string& path, std::shared_ptr<const std::vector<float>> samples);

// Interleaved stereo at `from` hertz converted to `to` hertz; unchanged when the rates agree.
Result<std::vector<float>> convert_to_rate(std::vector<float> stereo, float from, float to);

// The deck's sample as interleaved stereo at the engine rate; the built-in chirp (then stored)
// while none was loaded.
std::shared_ptr<const std::vector<float>> waveform(std::uint64_t track);
void set_waveform(std::uint64_t track, std::shared_ptr<const std::vector<float>> samples);
std::string sample_name(std::uint64_t track);
// Back to the built-in chirp on the panel's side: the waveform is dropped (the next lookup
// rebuilds the chirp) and the path emptied, so that the project forgets the file too.
void forget_sample(std::uint64_t track);
void set_sample_name(std::uint64_t track, const std::string& name);

// The engine's sample rate as the frame logic publishes it each frame; 48000 while none is.
float engine_sample_rate();
void publish_engine_sample_rate(float rate);

}  // namespace plix::synths::deck_panel
