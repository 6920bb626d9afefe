#pragma once
// A song a flow saved, rendered offline the way its clip plays in the window: its first track's
// first clip launched in the clip launcher.

#include "flow_run.hpp"

#include "assets/shared_audio_pool.hpp"
#include "offline_render/project_audio.hpp"
#include "offline_render/render_master.hpp"
#include "project_io/asset_paths.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace plix::flows {

// The saved song with its first track's first clip launched, rendered offline by the engine for
// `frames` frames at 48 kHz from the start (its audio found beside `file`).
inline std::vector<float> render_song(model::Project song, const fs::path& file, std::uint64_t frames) {
    song.arrangement_mode = false;
    song.tracks.at(0).active_clip_index = 0;
    auto pool = std::make_shared<assets::SharedAudioPool>();
    ftr_export::load_project_audio(song, *pool, 48000, project_io::audio_dir_for(file.string()));
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(frames));
    const settings::BrowserSettings trust;
    auto st = ftr_export::render_master(song, pool, 48000, nodes::PluginHostMode::InProcess, 0, frames, 0, capture,
                                        std::make_shared<std::atomic<std::uint64_t>>(0),
                                        std::make_shared<std::atomic<bool>>(false), trust, file, 1);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

}  // namespace plix::flows
