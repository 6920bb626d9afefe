// Projects made elsewhere, through the loader and the saver: a save copies only decodable audio,
// with normal modes, into the project's own folder; a FIFO named as a sample does not hold up the
// load; files above the stated size are refused with a message; a file missing at one load and
// back before the next is heard again, and the window names what is missing.

#include "project_fixture.hpp"
#include "recording_sink.hpp"

#include "assets/sample_file.hpp"
#include "base/log.hpp"
#include "model/iris.hpp"
#include "project/asset_remap.hpp"
#include "project/pool_source.hpp"
#include "project/snapshot.hpp"
#include "project_io/wav_writer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>

namespace plix::project::test {
namespace {

void write_wav(const fs::path& file, std::uint32_t rate = 48000, std::size_t frames = 480) {
    fs::create_directories(file.parent_path());
    std::vector<float> samples(2 * frames, 0.25f);
    ASSERT_TRUE(project_io::write_stereo_float_wav(file, rate, samples).ok()) << file;
}

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

model::ArrangementClip audio_clip(std::uint32_t id, std::string file) {
    model::ArrangementClip c;
    c.source_id = id;
    c.source_path = std::move(file);
    c.length.samples = 480;
    return c;
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

struct Loaded {
    ProjectState state;
    std::unique_ptr<model::Project> sent;  // what the engine was given
};

class Elsewhere : public ::testing::Test {
protected:
    TempDir dir;
    fs::path song = dir.path / "proj";
    fs::path audio = song / "song_audio";
    fs::path file = song / "song.plix";
    RecordingFactories factories;
    LoadServices services = services_for(factories, nullptr);

    Elsewhere() {
        fs::create_directories(song);
        services.audio_pool = std::make_shared<assets::SharedAudioPool>();
    }

    Loaded load() { return load(file); }
    Loaded load(const fs::path& from) {
        Loaded out;
        RecordingSink sink;
        EXPECT_TRUE(load_project_file(out.state, from.string(), services, sink).ok());
        out.sent = std::move(sink.loaded_project);
        return out;
    }

    Result<std::uint64_t> save(const ProjectState& state) { return save(state, file); }
    Result<std::uint64_t> save(const ProjectState& state, const fs::path& to) {
        auto snapshot = build_project_snapshot_local(state, {}, {});
        EnginePoolSource pool(services.audio_pool);
        return project_io::write_project(snapshot, to.string(), pool);
    }

    const assets::AudioAsset* asset(std::uint32_t id) { return services.audio_pool->load()->find(id); }
};

TEST_F(Elsewhere, ASaveCollectsOnlyDecodableAudioWithNormalModesIntoTheProjectsOwnFolder) {
    const fs::path kick = dir.path / "library" / "kick.wav";
    write_wav(kick);
    fs::permissions(kick, static_cast<fs::perms>(04777));
    const fs::path ssh_key = dir.path / "home" / ".ssh" / "id_rsa";
    const fs::path api_key = dir.path / "home" / ".config" / "service.key";
    write_text(ssh_key, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    write_text(api_key, "sk-live-0123456789\n");
    // The folder where the project's audio belongs is a link to somewhere else.
    const fs::path elsewhere = dir.path / "autostart";
    write_text(elsewhere / "existing", "theirs");
    fs::create_symlink(elsewhere, audio);

    struct Row {
        const char* reference;
        std::string named;
        std::function<std::string(const model::Project&)> saved;
    };
    const std::vector<Row> rows = {
        {"clip audio", kick.string(), [](const model::Project& p) { return p.tracks[0].arrangement.clips[0].source_path; }},
        {"sampler", ssh_key.string(), [](const model::Project& p) { return p.tracks[0].sampler->source_path; }},
        {"impulse response", api_key.string(), [](const model::Project& p) { return *p.tracks[0].fx_slots[0].ir_path; }},
        {"reference track", "/etc/passwd", [](const model::Project& p) { return *p.master_console.reference_path; }},
        {"scratch sample", ssh_key.string(), [](const model::Project& p) { return p.tracks[0].scratch_deck_sample; }},
    };
    model::Project p = model::Project::make_default();
    auto t = named_track("Hostile");
    t.arrangement.clips = {audio_clip(1, rows[0].named)};
    model::SamplerData sampler = model::SamplerData::make_default();
    sampler.source_id = 2;
    sampler.source_path = rows[1].named;
    t.sampler = sampler;
    auto verb = builtin_slot("ConvolutionReverb");
    verb.ir_path = rows[2].named;
    t.fx_slots = {verb};
    t.scratch_deck_sample = rows[4].named;
    p.tracks = {t};
    p.master_console.reference_path = rows[3].named;
    write_fixture(song, p);

    auto loaded = load();
    const mode_t old_mask = ::umask(022);
    log::Capture capture;
    model::Project saved;
    {
        auto snapshot = build_project_snapshot_local(loaded.state, {}, {});
        EnginePoolSource pool(services.audio_pool);
        auto count = project_io::write_project(snapshot, file.string(), pool);
        ::umask(old_mask);
        ASSERT_TRUE(count) << count.error();
        saved = snapshot;
    }

    EXPECT_FALSE(fs::is_symlink(audio));
    EXPECT_EQ(listing(elsewhere), std::set<std::string>{"existing"}) << "nothing written through the link";
    EXPECT_EQ(listing(audio), std::set<std::string>{"kick.wav"});
    EXPECT_EQ(mode_of(audio / "kick.wav"), 0644u) << "not the source's set-user-id mode";
    EXPECT_EQ(rows[0].saved(saved), "kick.wav");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].saved(saved), rows[i].named) << rows[i].reference << ": the reference stays as it was";
        // The sampler's key never decoded at load, so its id is 0 and nothing was tried for it.
        if (i >= 2) {
            EXPECT_TRUE(capture.contains("[ProjectIO] Left out of the project's folder: '" + rows[i].named + "'"))
                << rows[i].reference;
        }
    }
}

// The smallest picture the decoder reads: one opaque pixel in the QOI format.
void write_picture(const fs::path& file) {
    fs::create_directories(file.parent_path());
    const unsigned char qoi[] = {'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0xFE, 0x20, 0x40, 0x60,
                                 0,   0,   0,   0,   0, 0, 0, 1};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(qoi), sizeof qoi);
}

model::Track picture_track(const std::string& name, const std::string& image) {
    auto t = named_track(name);
    t.plugin_path = "builtin://iris";
    model::IrisParams params = model::IrisParams::make_default();
    params.image_path = image;
    const auto text = model::IrisParams::serialize(params);
    t.plugin_state = std::vector<std::uint8_t>(text.begin(), text.end());
    return t;
}

std::string picture_of(const model::Track& t) {
    const auto& bytes = *t.plugin_state;
    auto params = model::IrisParams::deserialize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return params ? params.value().image_path : std::string("(unreadable state)");
}

// A private key (mode 0600) named as the picture, the impulse response, the reference track and
// a sampler zone of a project made elsewhere: with the workstation's own decoders nothing of it is
// copied beside the project, while a real picture is, with a normal mode.
TEST_F(Elsewhere, APrivateFileNamedAsAnyAssetIsNotCopiedWithTheRealDecoders) {
    const fs::path key = dir.path / "home" / ".ssh" / "id_rsa";
    write_text(key, "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n");
    fs::permissions(key, static_cast<fs::perms>(0600));
    const fs::path sky = dir.path / "pictures" / "sky.qoi";
    write_picture(sky);
    fs::permissions(sky, static_cast<fs::perms>(04755));

    model::Project p = model::Project::make_default();
    auto t = named_track("Hostile");
    auto verb = builtin_slot("ConvolutionReverb");
    verb.ir_path = key.string();
    t.fx_slots = {verb};
    model::SamplerData sampler = model::SamplerData::make_default();
    model::SampleZone zone;
    zone.asset_id = 3;
    zone.path = key.string();
    sampler.zones = {zone};
    t.sampler = sampler;
    p.tracks = {t};
    p.master_console.reference_path = key.string();
    write_fixture(song, p);

    auto loaded = load();
    const mode_t old_mask = ::umask(022);
    log::Capture capture;
    auto snapshot = build_project_snapshot_local(loaded.state, {}, {});
    // The pictures as the image synthesizer's state names them (this fixture's loader makes no
    // instrument that would hold them).
    snapshot.tracks.push_back(picture_track("Key", key.string()));
    snapshot.tracks.push_back(picture_track("Sky", sky.string()));
    EnginePoolSource pool(services.audio_pool);
    auto count = project_io::write_project(snapshot, file.string(), pool);
    ::umask(old_mask);
    ASSERT_TRUE(count) << count.error();

    const fs::path images = song / "song_images";
    EXPECT_EQ(listing(images), std::set<std::string>{"sky.qoi"});
    EXPECT_EQ(mode_of(images / "sky.qoi"), 0644u);
    if (fs::exists(audio)) {
        EXPECT_TRUE(listing(audio).empty());
    }
    ASSERT_EQ(snapshot.tracks.size(), 3u);
    EXPECT_EQ(picture_of(snapshot.tracks[1]), key.string()) << "the reference stays as it was";
    EXPECT_EQ(picture_of(snapshot.tracks[2]), "sky.qoi");
    EXPECT_EQ(*snapshot.tracks[0].fx_slots[0].ir_path, key.string());
    EXPECT_EQ(snapshot.tracks[0].sampler->zones[0].path, key.string());
    EXPECT_EQ(snapshot.tracks[0].sampler->zones[0].asset_id, 0u) << "it never decoded, so it is not in the pool";
    EXPECT_EQ(*snapshot.master_console.reference_path, key.string());
    EXPECT_TRUE(capture.contains("[ProjectIO] Left out of the project's folder: '" + key.string() +
                                 "' does not decode as a picture"));
    EXPECT_TRUE(capture.contains("[ProjectIO] Left out of the project's folder: '" + key.string() +
                                 "' does not decode as audio"));
    EXPECT_EQ(mode_of(key), 0600u);
}

TEST_F(Elsewhere, AFifoNamedAsASampleDoesNotHoldUpTheLoad) {
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"clip audio", "clip.wav"}, {"impulse response", "ir.wav"}, {"scratch sample", "deck.wav"}};
    fs::create_directories(audio);
    for (const auto& [what, name] : rows) ASSERT_EQ(::mkfifo((audio / name).c_str(), 0600), 0) << what;
    write_wav(audio / "fine.wav");

    model::Project p = model::Project::make_default();
    auto t = named_track("Pipes");
    t.plugin_path = "builtin://scratch-deck";
    t.arrangement.clips = {audio_clip(1, "clip.wav"), audio_clip(2, "fine.wav")};
    auto verb = builtin_slot("ConvolutionReverb");
    verb.ir_path = "ir.wav";
    t.fx_slots = {verb};
    t.scratch_deck_sample = "deck.wav";
    p.tracks = {t};
    write_fixture(song, p);

    log::Capture capture;
    auto pending = std::async(std::launch::async, [this] { return load(); });
    if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Release a reader stuck in the FIFOs so that the test can end, then fail.
        for (const auto& [what, name] : rows) {
            const int fd = ::open((audio / name).c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        pending.wait();
        FAIL() << "the load waited on a FIFO";
    }
    auto loaded = pending.get();
    ASSERT_TRUE(loaded.sent);
    const auto& clips = loaded.sent->tracks[0].arrangement.clips;
    EXPECT_EQ(clips[0].source_id, 0u);
    EXPECT_NE(clips[1].source_id, 0u) << "the rest of the project plays";
    EXPECT_TRUE(capture.contains("cannot open " + (audio / "clip.wav").string() + ": not a regular file"));
    EXPECT_EQ(loaded.state.missing_audio, std::vector<std::string>{"clip.wav"});
}

TEST_F(Elsewhere, AudioAboveTheStatedSizeIsRefusedWithAMessage) {
    fs::create_directories(audio);
    {
        const int fd = ::open((audio / "huge.wav").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(assets::max_sample_bytes + (1 << 20))), 0);  // sparse
        ::close(fd);
    }
    write_wav(audio / "slow.wav", 1, 49152);  // 384 KiB at 1 Hz: 18 GB at the engine's rate
    write_wav(audio / "fine.wav");
    model::Project p = model::Project::make_default();
    auto t = named_track("Sizes");
    t.arrangement.clips = {audio_clip(1, "huge.wav"), audio_clip(2, "slow.wav"), audio_clip(3, "fine.wav")};
    p.tracks = {t};
    write_fixture(song, p);

    log::Capture capture;
    auto loaded = load();
    ASSERT_TRUE(loaded.sent);
    const auto& clips = loaded.sent->tracks[0].arrangement.clips;
    EXPECT_EQ(clips[0].source_id, 0u);
    EXPECT_EQ(clips[1].source_id, 0u);
    ASSERT_NE(clips[2].source_id, 0u);
    ASSERT_TRUE(asset(clips[2].source_id));
    EXPECT_EQ(asset(clips[2].source_id)->frames, 480u);
    EXPECT_TRUE(capture.contains("[ProjectIO] Failed to load audio asset 'huge.wav': Audio file too large (4097 MB, max 4096 MB)"));
    EXPECT_TRUE(capture.contains("[ProjectIO] Failed to load audio asset 'slow.wav': Audio too long (18000 MB of samples, max 4096 MB)"));
}

TEST_F(Elsewhere, AFileMissingAtLoadAndBackBeforeTheNextIsHeardAgainAfterASave) {
    model::Project p = model::Project::make_default();
    auto t = named_track("Drums");
    t.arrangement.clips = {audio_clip(5, "kick.wav"), audio_clip(6, "snare.wav")};
    p.tracks = {t};
    write_wav(audio / "snare.wav");
    write_fixture(song, p);

    auto first = load();
    ASSERT_TRUE(first.sent);
    EXPECT_EQ(first.sent->tracks[0].arrangement.clips[0].source_id, 0u);
    EXPECT_EQ(first.state.missing_audio, std::vector<std::string>{"kick.wav"});
    EXPECT_EQ(missing_audio_notice(first.state.missing_audio),
              "Audio files missing or unreadable, their clips stay silent: kick.wav");
    ASSERT_TRUE(save(first.state));

    write_wav(audio / "kick.wav");  // the user puts the file back
    auto second = load();
    ASSERT_TRUE(second.sent);
    const auto& clips = second.sent->tracks[0].arrangement.clips;
    ASSERT_NE(clips[0].source_id, 0u) << "the clip plays its file again";
    const auto* kick = asset(clips[0].source_id);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->name, (audio / "kick.wav").string());
    EXPECT_NE(clips[1].source_id, clips[0].source_id);
    EXPECT_TRUE(second.state.missing_audio.empty());
}

// A frozen track stays frozen through saves and opens: its render goes into the project's audio
// folder like a sample and the open plays it again, also from a folder it was saved into
// elsewhere once the first is gone. Two renders whose ids the first open swapped are each
// written from memory under their new ids when saved in place, so neither takes the other's
// sound.
TEST_F(Elsewhere, AFrozenTrackStaysFrozenAfterASaveInPlaceOrElsewhereAndAnOpen) {
    std::vector<float> lead(2 * 4800), bass(2 * 4800);
    for (std::size_t i = 0; i < lead.size(); ++i) {
        lead[i] = 0.001f * static_cast<float>(i % 101);
        bass[i] = -0.002f * static_cast<float>(i % 37);
    }
    auto add = [&](const std::vector<float>& samples, const char* name) {
        return services.audio_pool->update(
            [&](assets::AudioPool& p) { return p.create_stereo_asset(samples, name, 48000.0f); });
    };
    const std::uint32_t bass_id = add(bass, "Bass [freeze]");
    const std::uint32_t lead_id = add(lead, "Lead [freeze]");
    model::Project p = model::Project::make_default();
    for (const auto& [name, id] : {std::pair{"Lead", lead_id}, std::pair{"Bass", bass_id}}) {
        auto t = named_track(name);
        t.frozen = true;
        t.freeze_pre_fader = true;
        t.freeze_asset_id = id;
        p.tracks.push_back(t);
    }
    {
        EnginePoolSource pool(services.audio_pool);
        auto saved = project_io::write_project(p, file.string(), pool);
        ASSERT_TRUE(saved) << saved.error();
    }

    const fs::path moved = dir.path / "moved" / "moved.plix";
    fs::create_directories(moved.parent_path());
    auto expect_frozen = [&](const Loaded& loaded, const fs::path& folder, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(loaded.sent);
        ASSERT_EQ(loaded.sent->tracks.size(), 2u);
        for (const auto& [t, samples] : {std::pair{0, &lead}, std::pair{1, &bass}}) {
            const auto& track = loaded.sent->tracks[t];
            EXPECT_TRUE(track.frozen);
            ASSERT_TRUE(track.freeze_asset_id) << track.name << " plays its live chain";
            const auto* render = asset(*track.freeze_asset_id);
            ASSERT_TRUE(render);
            EXPECT_EQ(*render->samples, *samples) << track.name;
            EXPECT_EQ(fs::path(render->name).parent_path(), folder) << track.name;
        }
    };
    // Each open into a fresh pool, as a new session: the renders are numbered from the start.
    services.audio_pool = std::make_shared<assets::SharedAudioPool>();
    auto first = load();
    expect_frozen(first, audio, "opened");
    ASSERT_TRUE(save(first.state));
    services.audio_pool = std::make_shared<assets::SharedAudioPool>();
    auto again = load();
    expect_frozen(again, audio, "saved in place and opened");
    ASSERT_TRUE(save(again.state, moved));
    fs::remove_all(song);
    services.audio_pool = std::make_shared<assets::SharedAudioPool>();
    expect_frozen(load(moved), moved.parent_path() / "moved_audio", "saved elsewhere and opened");
}

TEST(MissingAudioNotice, NamesUpToFiveFilesAndCountsTheRest) {
    EXPECT_EQ(missing_audio_notice({}), "");
    EXPECT_EQ(missing_audio_notice({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav", "g.wav"}),
              "Audio files missing or unreadable, their clips stay silent: a.wav, b.wav, c.wav, d.wav, e.wav and 2 more");
}

}  // namespace
}  // namespace plix::project::test
