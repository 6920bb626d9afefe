// An export handed to its file block by block, as the render makes it: the same frames as a render
// held whole, on one thread and on several, the same file to the bit through the writer with a
// loudness target and a ceiling, no more than a block held at a time, and a render whose file
// fails ends with the file's reason and leaves nothing behind.
#include "wav_file.hpp"

#include "assets/shared_audio_pool.hpp"
#include "export/wav_export.hpp"
#include "export/wav_writer.hpp"
#include "model/project.hpp"
#include "offline_render/render_master.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"
#include "synths/zirka/zirka_synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

namespace plix::ftr_export {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kStart = kRate / 4;
constexpr std::uint64_t kEnd = 3 * kRate;
constexpr std::uint64_t kPreroll = kRate / 4;

model::ArrangementClip part(int root, int keys) {
    model::ArrangementClip c;
    c.clip_type = model::ArrangementClipType::Midi;
    c.length.samples = kEnd + kRate;
    for (int i = 0; i < 12; ++i) {
        model::Note n;
        n.start = 0.5 * i;
        n.duration = i % 3 == 2 ? 1.5 : 0.2;
        n.key = static_cast<std::uint8_t>(root + (5 * i) % keys);
        n.velocity = static_cast<std::uint8_t>(80 + 3 * i);
        c.midi_notes.push_back(n);
    }
    return c;
}

// Two drum synthesizers that render ahead of the mix where the threads allow, a synthesizer beside
// them, and two tied to the mix through a group, into a return and a master limiter.
model::Project song() {
    auto p = model::Project::make_default();
    p.arrangement_mode = true;
    model::FxSlotData reverb;
    reverb.fx_type = "Reverb";
    p.return_buses.push_back(model::ReturnBusData{"Reverb", 0.6f, {reverb}, {}, {}});
    model::FxSlotData limiter;
    limiter.fx_type = "Limiter";
    p.master_fx.push_back(limiter);
    auto group = model::Track::make_default();
    group.id = Uuid::new_v4();
    group.name = "Group";
    group.is_group = true;
    for (int t = 0; t < 5; ++t) {
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.name = "Synth " + std::to_string(t);
        const bool drums = t == 0 || t == 2;
        track.plugin_path = std::string(drums ? synths::zirka::uri
                                        : t % 2 ? synths::bass_synth::uri
                                                : synths::polysynth::uri);
        track.volume = 0.5f;
        track.send_levels = {0.25f};
        track.arrangement.clips.push_back(drums ? part(36, 8) : part(40 + 7 * t, 12));
        if (t >= 3) track.group_target = group.id;
        p.tracks.push_back(std::move(track));
    }
    p.tracks.push_back(std::move(group));
    return p;
}

std::vector<float> held_whole(const model::Project& p, unsigned threads) {
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(offline_reservation(kEnd - kStart));
    auto st = render_master(p, std::make_shared<assets::SharedAudioPool>(), kRate, nodes::PluginHostMode::InProcess,
                            kStart, kEnd, kPreroll, capture, std::make_shared<std::atomic<std::uint64_t>>(0),
                            std::make_shared<std::atomic<bool>>(false), settings::BrowserSettings{}, {}, threads);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    std::lock_guard lock(capture->mutex);
    return capture->samples;
}

// What a sink was handed, and the most it was handed at once; it fails once it holds `fail_after`
// frames, when told to.
struct Collected final : MasterSink {
    std::vector<float> samples;
    std::size_t largest = 0;
    std::size_t takes = 0;
    std::size_t fail_after = SIZE_MAX;
    Status take(std::span<const float> stereo) override {
        ++takes;
        largest = std::max(largest, stereo.size() / 2);
        samples.insert(samples.end(), stereo.begin(), stereo.end());
        if (samples.size() / 2 >= fail_after) return fail("the disk is full");
        return {};
    }
    Status restart() override {
        samples.clear();
        return {};
    }
};

Status streamed(const model::Project& p, MasterSink& sink, unsigned threads) {
    return render_master(p, std::make_shared<assets::SharedAudioPool>(), kRate, nodes::PluginHostMode::InProcess, kStart,
                         kEnd, kPreroll, sink, std::make_shared<std::atomic<std::uint64_t>>(0),
                         std::make_shared<std::atomic<bool>>(false), settings::BrowserSettings{}, {}, threads);
}

std::ptrdiff_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return static_cast<std::ptrdiff_t>(i);
    return a.size() == b.size() ? -1 : static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
}

TEST(StreamedExport, TheSinkIsHandedTheFramesOfARenderHeldWholeABlockAtATime) {
    const auto project = song();
    const auto reference = held_whole(project, 1);
    ASSERT_EQ(reference.size(), 2 * (kEnd - kStart));
    ASSERT_GT(*std::max_element(reference.begin(), reference.end()), 0.01f) << "the fixture must sound";
    for (const unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Collected sink;
        RenderFacts facts;
        ASSERT_TRUE(render_master(project, std::make_shared<assets::SharedAudioPool>(), kRate,
                                  nodes::PluginHostMode::InProcess, kStart, kEnd, kPreroll, sink,
                                  std::make_shared<std::atomic<std::uint64_t>>(0),
                                  std::make_shared<std::atomic<bool>>(false), settings::BrowserSettings{}, {}, threads,
                                  RenderSchedule::Stretches, &facts)
                        .ok());
        if (threads == 1) EXPECT_EQ(facts.stretched_tracks, 0u);
        else EXPECT_GE(facts.stretched_tracks, 2u) << "the drums render ahead";
        EXPECT_EQ(first_difference(sink.samples, reference), -1);
        EXPECT_LE(sink.largest, max_block_frames);
        EXPECT_GE(sink.takes, (kEnd - kStart) / max_block_frames);
    }
}

// The render's file written as it goes is the file of the render held whole, written at once, with
// the song's loudness taken over all of it before the first sample is written, under a ceiling
// and dithered to 16 bits.
TEST(StreamedExport, TheFileWrittenAsTheRenderGoesIsTheFileOfTheWholeRender) {
    const fs::path dir = fs::temp_directory_path() / ("plix_streamed_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto project = song();
    wav_export::WavExportOptions o;
    o.sample_format = 0;
    o.dither = 3;
    o.loudness_target = -11.0f;
    o.peak_ceiling = -1.0f;
    ASSERT_TRUE(wav_export::write_wav((dir / "whole.wav").string(), held_whole(project, 1), o).ok());

    struct ToFile final : MasterSink {
        wav_export::WavWriter& file;
        explicit ToFile(wav_export::WavWriter& f) : file(f) {}
        Status take(std::span<const float> stereo) override { return file.add(stereo); }
        Status restart() override { return file.restart(); }
    };
    auto writer = wav_export::WavWriter::open((dir / "streamed.wav").string(), o);
    ASSERT_TRUE(writer.ok()) << writer.error();
    ToFile sink(*writer);
    ASSERT_TRUE(streamed(project, sink, 4).ok());
    ASSERT_TRUE(writer->finish().ok());
    const auto whole = test::read_wav((dir / "whole.wav").string());
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.chunk("data")->size, 2u * 2 * (kEnd - kStart));
    EXPECT_EQ(test::read_wav((dir / "streamed.wav").string()).bytes, whole.bytes);
    fs::remove_all(dir);
}

// A sink that fails (a full disk) ends the render at that block with the sink's reason; a writer
// behind it leaves no file and no part of one.
TEST(StreamedExport, ASinkThatFailsEndsTheRenderWithItsReason) {
    const auto project = song();
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Collected sink;
        sink.fail_after = kRate / 2;
        auto st = streamed(project, sink, threads);
        ASSERT_FALSE(st.ok());
        EXPECT_NE(st.error().find("the disk is full"), std::string::npos) << st.error();
        EXPECT_LT(sink.samples.size() / 2, kRate / 2 + max_block_frames) << "no block after the failure";
    }

    const fs::path dir = fs::temp_directory_path() / ("plix_streamed_fail_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        wav_export::WavExportOptions o;
        o.loudness_target = -14.0f;
        auto writer = wav_export::WavWriter::open((dir / "song.wav").string(), o);
        ASSERT_TRUE(writer.ok());
        struct Failing final : MasterSink {
            wav_export::WavWriter& file;
            std::size_t frames = 0;
            explicit Failing(wav_export::WavWriter& f) : file(f) {}
            Status take(std::span<const float> stereo) override {
                if (auto st = file.add(stereo); !st.ok()) return st;
                frames += stereo.size() / 2;
                return frames > kRate ? fail("the disk is full") : Status{};
            }
            Status restart() override { return file.restart(); }
        } sink(*writer);
        ASSERT_FALSE(streamed(project, sink, 2).ok());
    }
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace plix::ftr_export
