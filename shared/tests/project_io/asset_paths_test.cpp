#include "project_io/asset_paths.hpp"

#include "base/log.hpp"
#include "../support/env_guard.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace plix::project_io {
namespace {

TEST(AssetPaths, FoldersBesideTheProjectFile) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"songs/My Song.plix", "songs/My Song_audio", "songs/My Song_images"},
        {"/a/b/x.tar.plix", "/a/b/x.tar_audio", "/a/b/x.tar_images"},
        {"/a/.hidden", "/a/.hidden_audio", "/a/.hidden_images"},
        {"/a/noext", "/a/noext_audio", "/a/noext_images"},
        {"song.plix", "song_audio", "song_images"},
        {"/", "./_audio", "./_images"},
        {"", "./_audio", "./_images"},
        {"/a/..", "/a/_audio", "/a/_images"},
    };
    for (auto [in, audio, images] : cases) {
        EXPECT_EQ(audio_dir_for(in).native(), audio) << in;
        EXPECT_EQ(images_dir_for(in).native(), images) << in;
    }
}

TEST(AssetPaths, UniqueFileNames) {
    UniqueFileNames names;
    EXPECT_EQ(unique_file_name(names, "/a/kick.wav", "kick.wav"), "kick.wav");
    EXPECT_EQ(unique_file_name(names, "/b/kick.wav", "kick.wav"), "kick_1.wav");
    EXPECT_EQ(unique_file_name(names, "/c/kick.wav", "kick.wav"), "kick_2.wav");
    EXPECT_EQ(unique_file_name(names, "/a/kick.wav", "kick.wav"), "kick.wav");
    EXPECT_EQ(unique_file_name(names, "/t1", "take"), "take");
    EXPECT_EQ(unique_file_name(names, "/t2", "take"), "take_1");
    EXPECT_EQ(unique_file_name(names, "/h1", ".hidden"), ".hidden");
    EXPECT_EQ(unique_file_name(names, "/h2", ".hidden"), ".hidden_1");
    names.used.insert("snare_1.wav");
    unique_file_name(names, "/s1", "snare.wav");
    EXPECT_EQ(unique_file_name(names, "/s2", "snare.wav"), "snare_2.wav");
}

TEST(AssetPaths, FileNameAndFolderTests) {
    EXPECT_EQ(file_name_of("/a/b.wav"), "b.wav");
    EXPECT_FALSE(file_name_of("/a/.."));
    EXPECT_FALSE(file_name_of("/"));
    EXPECT_FALSE(file_name_of("/a/\xff.wav"));
    EXPECT_TRUE(lies_in_folder("/p/x_audio/k.wav", "/p/x_audio"));
    EXPECT_TRUE(lies_in_folder("/p//x_audio/k.wav", "/p/x_audio/"));
    EXPECT_FALSE(lies_in_folder("/p/x_audio/sub/k.wav", "/p/x_audio"));
}

// Takes every file for audio but those named in `refused`, as a decoder would.
class Decoder final : public AudioPoolSource {
public:
    std::set<std::filesystem::path> refused;
    AudioPoolSnapshot snapshot() const override { return {}; }
    Status check_audio_file(const std::filesystem::path& path) const override {
        return refused.count(path) ? Status(fail("no audio track")) : Status();
    }
    Status check_picture_file(const std::filesystem::path&) const override { return fail("not used here"); }
};

TEST(AssetPaths, CollectExternalFile) {
    test::TempDir dir;
    auto audio = dir.path() / "song_audio";
    auto src = dir.path() / "src";
    std::filesystem::create_directories(src);
    std::filesystem::create_directories(audio);
    std::ofstream(src / "ir.wav") << "ir";
    std::ofstream(audio / "inplace.wav") << "x";
    std::ofstream(src / "id_rsa") << "-----BEGIN OPENSSH PRIVATE KEY-----";
    Decoder decoder;
    decoder.refused = {src / "id_rsa"};
    UniqueFileNames names;
    log::Capture capture;
    EXPECT_FALSE(collect_external_file("", audio, names, decoder));
    EXPECT_FALSE(collect_external_file("elevenlabs:abc", audio, names, decoder));
    EXPECT_EQ(collect_external_file((audio / "inplace.wav").string(), audio, names, decoder), "inplace.wav");
    EXPECT_TRUE(names.used.count("inplace.wav"));
    EXPECT_EQ(collect_external_file((src / "ir.wav").string(), audio, names, decoder), "ir.wav");
    EXPECT_TRUE(std::filesystem::is_regular_file(audio / "ir.wav"));
    // The same source again keeps its name within the save.
    EXPECT_EQ(collect_external_file((src / "ir.wav").string(), audio, names, decoder), "ir.wav");
    EXPECT_FALSE(collect_external_file((src / "missing.wav").string(), audio, names, decoder));
    EXPECT_FALSE(collect_external_file((src / "id_rsa").string(), audio, names, decoder));
    EXPECT_FALSE(std::filesystem::exists(audio / "id_rsa"));
    auto msgs = capture.messages();
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[0], "[ProjectIO] Collected external file '" + (src / "ir.wav").string() + "' -> ir.wav");
    EXPECT_EQ(msgs[2], "[ProjectIO] Referenced file not found, leaving path as-is: " + (src / "missing.wav").string());
    EXPECT_EQ(msgs[3], "[ProjectIO] Left out of the project's folder: '" + (src / "id_rsa").string() +
                           "' does not decode as audio (no audio track)");
}

TEST(AssetPaths, EnsureAudioDirLogsFailure) {
    test::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_TRUE(ensure_audio_dir(dir.path() / "a" / "b"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
    log::Capture capture;
    EXPECT_FALSE(ensure_audio_dir(dir.path() / "file" / "sub"));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, log::Level::error);
    EXPECT_EQ(capture.messages()[0].rfind("[ProjectIO] Failed to create audio dir " + (dir.path() / "file" / "sub").string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace plix::project_io
