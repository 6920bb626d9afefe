#pragma once
// The workstation's start-up services for a test without a sound device: the given secret store,
// and an engine start that fails as it does on a machine with no output, so the program runs on
// without an engine.

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"

namespace plix::test {

inline app::StartupServices services_without_sound_device(settings::secrets::SecretStore& store) {
    app::StartupServices s;
    s.secret_store = &store;
    s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
        -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
    return s;
}

}  // namespace plix::test
