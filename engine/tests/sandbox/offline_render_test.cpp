// An export waits for a sandboxed instrument as long as its child takes: the slow test plug-in
// spends 150 ms on every block, far beyond a live block's deadline, and its note still sounds in
// every block of the file.
#include "assets/shared_audio_pool.hpp"
#include "offline_render/render_master.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace plix;

namespace {

TEST(SandboxedExport, ASlowChildLeavesNoSilentBlockInTheFile) {
    // Set before the render, which starts the host; the final 1 replaces a value already in the
    // environment.
    setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 1);
    constexpr std::uint32_t rate = 48000;
    constexpr std::uint64_t blocks = 8;
    // A whole number of blocks, so the check at the end can step through the file with no partial
    // block left over.
    constexpr std::uint64_t frames = blocks * ftr_export::max_block_frames;
    const std::string path = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.slow";

    auto project = model::Project::make_default();
    project.master_volume = 1.0f;
    project.arrangement_mode = true;
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    track.plugin_path = path;
    track.volume = 1.0f;
    model::ArrangementClip clip;
    clip.clip_type = model::ArrangementClipType::Midi;
    // Twice the rendered length, so the clip's end cannot cut the note short within the file.
    clip.length.samples = 2 * frames;
    model::Note note;
    note.key = 69;
    note.velocity = 100;
    note.duration = 4.0;  // beyond the render's end
    clip.midi_notes.push_back(note);
    track.arrangement.clips.push_back(clip);
    project.tracks.push_back(track);
    settings::BrowserSettings trust;
    // Takes the plug-in file alone, without the "::" and id that the track's path carries.
    trust.allow(PLIX_TEST_CLAP_PATH);

    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(ftr_export::offline_reservation(frames));
    const auto st = ftr_export::render_master(project, std::make_shared<assets::SharedAudioPool>(), rate,
                                              nodes::PluginHostMode::Sandbox, 0, frames, 0, capture,
                                              std::make_shared<std::atomic<std::uint64_t>>(0),
                                              std::make_shared<std::atomic<bool>>(false), trust);
    ASSERT_TRUE(st.ok()) << st.error();
    // Held to the end of the test, since out refers to the capture's own samples.
    std::lock_guard lock(capture->mutex);
    const auto& out = capture->samples;
    // Two samples per frame. A fatal check, because the loop below would run past the end of a
    // shorter capture.
    ASSERT_EQ(out.size(), 2 * frames);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        // Block 3, for example, spans samples 6 to 8 times max_block_frames, the end excluded.
        const auto from = out.begin() + static_cast<std::ptrdiff_t>(2 * b * ftr_export::max_block_frames);
        const auto to = from + 2 * ftr_export::max_block_frames;
        // Starts afresh for each block: one peak over the whole file would let a loud block hide a
        // silent one.
        float peak = 0.0f;
        for (auto it = from; it != to; ++it) peak = std::max(peak, std::fabs(*it));
        EXPECT_GT(peak, 0.01f) << "block " << b << " of the export is silent";
    }
}

}  // namespace
