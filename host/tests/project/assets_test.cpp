// A loaded project's audio and file references: each file decoded once, ids rewritten to the
// files' new ids, and nothing read from outside the project's folders.

#include "project_fixture.hpp"
#include "recording_sink.hpp"

#include "base/log.hpp"
#include "model/iris.hpp"
#include "project/asset_remap.hpp"
#include "project_io/wav_writer.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace plix::project::test {
namespace {

void write_wav(const fs::path& file, float level) {
    std::vector<float> samples(2 * 480, level);
    ASSERT_TRUE(project_io::write_stereo_float_wav(file, 48000, samples).ok()) << file;
}

model::ArrangementClip audio_clip(std::uint32_t id, std::string file) {
    model::ArrangementClip c;
    c.source_id = id;
    c.source_path = std::move(file);
    c.length.samples = 480;
    return c;
}

TEST(AssetRemap, EachFileDecodesOnceAndEveryIdTakesItsFilesNewId) {
    TempDir dir;
    const auto audio = dir.path / "song_audio";
    fs::create_directories(audio);
    write_wav(audio / "a.wav", 0.5f);
    write_wav(audio / "b.wav", 0.25f);
    write_wav(dir.path / "outside.wav", 0.125f);
    const auto elsewhere = dir.path / "library";
    fs::create_directories(elsewhere);
    write_wav(elsewhere / "c.wav", 0.75f);

    model::Project p = model::Project::make_default();
    auto t = named_track("Audio");
    t.arrangement.clips = {audio_clip(7, "a.wav"), audio_clip(9, "a.wav"), audio_clip(7, "b.wav"),
                           audio_clip(11, "missing.wav"), audio_clip(12, "../outside.wav")};
    t.arrangement.clips[0].takes = {audio_clip(9, "a.wav")};
    model::SamplerData no_file = model::SamplerData::make_default();
    no_file.source_id = 20;  // an id with no file behind it
    t.sampler = no_file;
    model::Clip session = model::Clip::make_default();
    session.sampler.source_id = 30;
    session.sampler.source_path = (elsewhere / "c.wav").string();
    t.clips = {session};
    t.frozen = true;
    t.freeze_asset_id = 99;
    p.tracks.push_back(t);

    // The pool already holds an unrelated asset under the ids the file stored.
    assets::AudioPool pool;
    pool.next_id = 1;
    (void)pool.insert_stereo_asset(std::vector<float>(8, 1.0f), "[Recorded 1]", 48000);
    log::Capture capture;
    auto result = remap_project_assets(p, (dir.path / "song.plix").string(), pool, 48000);

    const auto& clips = p.tracks[0].arrangement.clips;
    const std::uint32_t a = clips[0].source_id;
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, 7u);
    EXPECT_EQ(clips[1].source_id, a) << "same file, same new id";
    EXPECT_EQ(clips[2].source_id, a) << "the first file of an old id decides";
    EXPECT_EQ(clips[0].takes[0].source_id, a);
    EXPECT_EQ(clips[3].source_id, 0u) << "a missing file silences its clip";
    EXPECT_EQ(clips[4].source_id, 0u) << "a path out of the folder is refused";
    EXPECT_EQ(p.tracks[0].sampler->source_id, 0u);
    const std::uint32_t c = p.tracks[0].clips[0].sampler.source_id;
    EXPECT_NE(c, 0u);
    EXPECT_NE(c, a);
    EXPECT_FALSE(p.tracks[0].freeze_asset_id) << "a frozen track's asset no file backs is not replayed";

    EXPECT_EQ(result.remap, (std::unordered_map<std::uint32_t, std::uint32_t>{{7, a}, {9, a}, {30, c}}));
    EXPECT_EQ(result.loaded_paths.size(), 2u);
    EXPECT_EQ(pool.assets.size(), 3u) << "a.wav once, c.wav, and the asset that was there";
    for (const auto& [id, asset] : pool.assets) EXPECT_EQ(asset.name.find("outside"), std::string::npos);
    EXPECT_TRUE(capture.contains("[ProjectIO] Loaded audio asset 'a.wav' -> id " + std::to_string(a) + " (was 7)"));
    EXPECT_TRUE(capture.contains("[ProjectIO] Audio file not found: " + (audio / "missing.wav").string()));
    EXPECT_TRUE(capture.contains("[ProjectIO] Refusing audio file '../outside.wav'"));
    EXPECT_TRUE(capture.contains("[ProjectIO] Audio pool updated with 3 remapped assets"));
}

TEST(AssetRemap, WithoutAnAudioFolderOnlyAbsoluteFilesLoad) {
    TempDir dir;
    write_wav(dir.path / "abs.wav", 0.5f);
    model::Project p = model::Project::make_default();
    auto t = named_track("Audio");
    t.arrangement.clips = {audio_clip(3, "rel.wav"), audio_clip(4, (dir.path / "abs.wav").string())};
    p.tracks.push_back(t);
    assets::AudioPool pool;
    log::Capture capture;
    auto result = remap_project_assets(p, (dir.path / "song.plix").string(), pool, 48000);
    EXPECT_FALSE(result.audio_dir_found);
    EXPECT_TRUE(capture.contains("[ProjectIO] No audio directory found at " + (dir.path / "song_audio").string() +
                                 ", skipping audio reload"));
    EXPECT_EQ(p.tracks[0].arrangement.clips[0].source_id, 0u);
    EXPECT_NE(p.tracks[0].arrangement.clips[1].source_id, 0u);
}

TEST(AssetRemap, DrumPadSamplesLoadAndTakeTheirFilesNewIds) {
    TempDir dir;
    const auto audio = dir.path / "song_audio";
    fs::create_directories(audio);
    write_wav(audio / "kick.wav", 0.5f);
    write_wav(dir.path / "hat.wav", 0.25f);
    model::Project p = model::Project::make_default();
    auto t = named_track("Drums");
    model::Clip clip = model::Clip::make_default();
    clip.sequencer_mode = model::SequencerMode::DrumMachine;
    clip.drum_rack.pads = model::DrumRackData::default_kit();
    clip.drum_rack.pads[0].sample = model::DrumPadSample{4, "kick.wav", 0.0f};
    clip.drum_rack.pads[2].sample = model::DrumPadSample{5, (dir.path / "hat.wav").string(), 0.0f};
    clip.drum_rack.pads[3].sample = model::DrumPadSample{6, "gone.wav", 0.0f};
    t.clips = {clip};
    p.tracks.push_back(t);
    assets::AudioPool pool;
    pool.next_id = 1;
    (void)pool.insert_stereo_asset(std::vector<float>(8, 1.0f), "[Recorded 1]", 48000);
    auto result = remap_project_assets(p, (dir.path / "song.plix").string(), pool, 48000);
    const auto& pads = p.tracks[0].clips[0].drum_rack.pads;
    const std::uint32_t kick = pads[0].sample->source_id, hat = pads[2].sample->source_id;
    EXPECT_TRUE(pool.assets.count(kick) && pool.assets.count(hat) && kick != hat);
    EXPECT_EQ(result.remap, (std::unordered_map<std::uint32_t, std::uint32_t>{{4, kick}, {5, hat}}));
    EXPECT_EQ(pads[3].sample->source_id, 0u) << "a missing file silences its pad";
    EXPECT_EQ(pads[3].sample->source_path, "gone.wav") << "and keeps its file";
}

TEST(FileReferences, OnlyPlainNamesResolveIntoTheAudioFolder) {
    TempDir dir;
    const auto audio = dir.path / "song_audio";
    fs::create_directories(audio);
    write_wav(audio / "room.wav", 0.5f);
    struct Case {
        std::string stored;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"room.wav", (audio / "room.wav").string()},
        {"elevenlabs:abc123", "elevenlabs:abc123"},
        {"/srv/ir/hall.wav", "/srv/ir/hall.wav"},
        {"../room.wav", "../room.wav"},
        {"sub/room.wav", "sub/room.wav"},
        {"gone.wav", "gone.wav"},
    };
    model::Project p = model::Project::make_default();
    auto t = named_track("Verb");
    for (const auto& c : cases) {
        auto slot = builtin_slot("ConvolutionReverb");
        slot.ir_path = c.stored;
        t.fx_slots.push_back(slot);
    }
    p.tracks.push_back(t);
    p.master_console.reference_path = "room.wav";
    resolve_file_references(p, audio);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(*p.tracks[0].fx_slots[i].ir_path, cases[i].expected);
    EXPECT_EQ(*p.master_console.reference_path, (audio / "room.wav").string());
}

// The picture goes to the panel with the path as the file stores it, so that the instrument keeps
// that reference and the next save writes the same one.
TEST(ProjectAssets, AnImageSynthesizerPictureIsHandedOnWithItsStoredPath) {
    TempDir dir;
    const auto project_dir = dir.path / "proj";
    fs::create_directories(project_dir / "song_images");
    std::ofstream(project_dir / "song_images" / "pic.png") << "picture bytes";
    model::Project p = model::Project::make_default();
    auto iris = named_track("Picture");
    iris.plugin_path = "builtin://iris";
    model::IrisParams params = model::IrisParams::make_default();
    params.image_path = "pic.png";
    const auto text = model::IrisParams::serialize(params);
    iris.plugin_state = std::vector<std::uint8_t>(text.begin(), text.end());
    p.tracks.push_back(iris);
    const auto file = write_fixture(project_dir, p);

    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    std::vector<std::tuple<std::uint64_t, Uuid, std::string, std::string>> pictures;
    services.restore_iris_image = [&](std::uint64_t track, const Uuid& id, std::string_view path,
                                      std::string_view bytes) -> Status {
        pictures.emplace_back(track, id, path, bytes);
        return {};
    };
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], std::make_tuple(std::uint64_t{0}, iris.id, std::string("pic.png"), std::string("picture bytes")))
        << "the picture is kept by the identity the file gives its track";
}

TEST(HostileProject, LoadsWithoutReadingOutsideOrPlayingAWrongAsset) {
    TempDir dir;
    const auto project_dir = dir.path / "proj";
    fs::create_directories(project_dir / "song_audio");
    fs::create_directories(project_dir / "song_images");
    write_wav(dir.path / "secret.wav", 0.5f);
    std::ofstream(dir.path / "secret.png") << "not for you";

    model::Project p = model::Project::make_default();
    auto iris = named_track("Picture");
    iris.plugin_path = "builtin://iris";
    model::IrisParams params = model::IrisParams::make_default();
    params.image_path = "../../secret.png";
    const auto text = model::IrisParams::serialize(params);
    iris.plugin_state = std::vector<std::uint8_t>(text.begin(), text.end());
    auto verb = builtin_slot("ConvolutionReverb");
    verb.ir_path = "../secret.wav";
    auto grid = builtin_slot("SequencedFx");
    grid.sequenced_grid = model::SequencedFxGridData{1000000000, 0.25, {}};
    iris.fx_slots = {verb, grid};
    iris.arrangement.clips = {audio_clip(1, "nothing-here.wav")};
    p.tracks.push_back(iris);
    const auto file = write_fixture(project_dir, p);

    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    services.audio_pool = std::make_shared<assets::SharedAudioPool>();
    // Asset 1 exists in this run, unrelated to the file's clip.
    services.audio_pool->update([](assets::AudioPool& pool) { pool.insert_stereo_asset({1, 1}, "[Recorded 1]", 48000); });
    std::vector<std::string> pictures;
    services.restore_iris_image = [&](std::uint64_t, const Uuid&, std::string_view, std::string_view bytes) -> Status {
        pictures.emplace_back(bytes);
        return {};
    };
    RecordingSink sink;
    ProjectState state;
    log::Capture capture;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());

    EXPECT_TRUE(pictures.empty()) << "the picture outside the images folder is never read";
    EXPECT_TRUE(capture.contains("[ProjectIO] Refusing Iris image for track 0"));
    EXPECT_TRUE(sink.lines_starting("SetEffectImpulseResponse").empty());
    EXPECT_TRUE(capture.contains("[ProjectIO] ConvolutionReverb IR not found / failed to decode for track 0 slot 0: ../secret.wav"));
    EXPECT_EQ(sink.lines_starting("SetSequencedFxStepCount"),
              std::vector<std::string>{"SetSequencedFxStepCount slot=1 count=32"});
    ASSERT_TRUE(sink.loaded_project);
    EXPECT_EQ(sink.loaded_project->tracks[0].arrangement.clips[0].source_id, 0u)
        << "the clip does not play the unrelated asset 1";
    EXPECT_EQ(services.audio_pool->load()->assets.size(), 1u) << "nothing was loaded, nothing published";
}

}  // namespace
}  // namespace plix::project::test
