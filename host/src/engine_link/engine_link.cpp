#include "engine_link/engine_link.hpp"

#include "audio_engine/audio_engine.hpp"

namespace plix::app {

EngineLink::EngineLink(commands::CommandSender tx) : command_tx(std::move(tx)) {}
EngineLink::~EngineLink() = default;

float EngineLink::timeline_sample_rate() const { return engine ? static_cast<float>(engine->sample_rate) : 44100.0f; }

}  // namespace plix::app
