// The private staging folder for files from remote services, and the staging of a generated
// image for the image synthesizer.

#include "app/ai_assistants.hpp"
#include "app/staging_folder.hpp"
#include "commands/engine_command.hpp"
#include "document/project_document.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace plix {
namespace {

namespace fs = std::filesystem;

// lstat() describes a link itself and not its target. The mask keeps the permission bits only, so
// a regular file's 0100600 becomes 0600. For a missing path the zeroed struct gives 0.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Gives each test a parent folder of its own, so whatever one test plants cannot affect another.
class Staging : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/plix-staging-test-XXXXXX";
        parent = mkdtemp(tmpl);
    }
    // remove_all() deletes a symbolic link itself and does not follow it.
    void TearDown() override { fs::remove_all(parent); }
    // Repeats the naming rule of private_folder(): for effective user 1000 the folder is
    // "plix-staging-1000".
    fs::path expected_folder() const { return parent / ("plix-staging-" + std::to_string(geteuid())); }
    fs::path parent;
};

TEST_F(Staging, TheFolderIsCreatedForItsOwnerAloneAndReused) {
    const mode_t old = umask(0);  // the folder's mode must not depend on the caller's umask
    auto folder = app::staging::private_folder(parent);
    // Restored before the first ASSERT, which would return early on failure and leave the whole
    // process with a umask of 0.
    umask(old);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, expected_folder());
    EXPECT_EQ(mode_of(*folder), 0700u);
    // The second call finds the folder already there and accepts it, since its mode is the one the
    // first call gave it.
    auto again = app::staging::private_folder(parent);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *folder);
}

TEST_F(Staging, APlantedOrOpenFolderIsRefused) {
    // A link to a folder someone else prepared, a plain file, and a folder others may enter.
    const fs::path elsewhere = parent / "elsewhere";
    fs::create_directory(elsewhere);
    // Has the same mode as a proper staging folder, so the link case has to be refused for being a
    // link and not for its target's permissions.
    chmod(elsewhere.c_str(), 0700);
    // Each plant puts something different at the path private_folder() wants. The open folder
    // needs a chmod() after its creation, because the umask would otherwise take bits away from
    // 0777.
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
        {"link", [&] { fs::create_directory_symlink(elsewhere, expected_folder()); }, "symbolic link"},
        {"file", [&] { std::ofstream(expected_folder()) << "x"; }, "not a folder"},
        {"open folder", [&] { fs::create_directory(expected_folder()); chmod(expected_folder().c_str(), 0777); }, "open to other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same path, so what the previous one planted has to go first.
        fs::remove_all(expected_folder());
        c.plant();
        auto folder = app::staging::private_folder(parent);
        ASSERT_FALSE(folder);
        // Comparing the reason shows that each case was refused for its own cause and not by some
        // earlier check.
        EXPECT_NE(folder.error().find(c.reason), std::string::npos) << folder.error();
    }
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was written through the link";
}

TEST_F(Staging, AFileIsCreatedExclusivelyAndNeverThroughALink) {
    auto folder = app::staging::private_folder(parent);
    ASSERT_TRUE(folder) << folder.error();
    const std::vector<std::uint8_t> bytes = {1, 2, 3};

    auto written = app::staging::write_new_file(*folder, "a.png", bytes);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(mode_of(*written), 0600u);
    EXPECT_EQ(fs::file_size(*written), 3u);
    EXPECT_FALSE(app::staging::write_new_file(*folder, "a.png", bytes)) << "an existing file is never overwritten";

    const fs::path victim = parent / "victim";
    std::ofstream(victim) << "keep";
    // The name is already taken by a link, so exclusive creation fails without opening the target.
    // The victim keeps its four bytes, "keep"; writing through the link would have left three.
    fs::create_symlink(victim, *folder / "b.png");
    EXPECT_FALSE(app::staging::write_new_file(*folder, "b.png", bytes));
    EXPECT_EQ(fs::file_size(victim), 4u) << "the link's target is untouched";

    // Only a plain file name is accepted: not an empty one, not the parent, and none with a slash.
    // "../escape.png" would land in the parent folder, which is looked at next.
    for (const char* bad : {"", "..", "../escape.png", "sub/x.png"}) EXPECT_FALSE(app::staging::write_new_file(*folder, bad, bytes)) << bad;
    EXPECT_FALSE(fs::exists(parent / "escape.png"));
}

// StagedFile deletes its file in the destructor, so the end of the inner block is what removes it.
TEST_F(Staging, AStagedFileIsGoneWhenItsHolderEnds) {
    auto folder = app::staging::private_folder(parent);
    ASSERT_TRUE(folder);
    auto written = app::staging::write_new_file(*folder, "gone.png", std::vector<std::uint8_t>{9});
    ASSERT_TRUE(written);
    { app::staging::StagedFile staged(*written); EXPECT_TRUE(fs::exists(staged.path())); }
    EXPECT_FALSE(fs::exists(*written));
}

// The image synthesizer's loader as the assistant reaches it: records what it was given and
// whether the file was there while it loaded.
class RecordingImageLoader final : public app::ai::IrisImageLoader {
public:
    // Keeps copies, so a test can look at them after the call. Whether the file exists has to be
    // noted during the call, because it is deleted soon afterwards. An empty fail_with means
    // success.
    Status load_iris_image_texture(std::uint64_t target, const Uuid& track_id, const fs::path& path,
                                   std::span<const std::uint8_t> bytes) override {
        // The parameters hide the members of the same name, hence this->.
        this->target = target;
        this->track_id = track_id;
        this->path = path;
        existed_while_loading = fs::exists(path);
        size = bytes.size();
        if (fail_with.empty()) return {};
        return fail(fail_with);
    }
    // Stays empty until the first call, which lets a test tell that the loader was never reached.
    std::optional<std::uint64_t> target;
    Uuid track_id;
    fs::path path;
    bool existed_while_loading = false;
    std::size_t size = 0;
    std::string fail_with;
};

class ImageStaging : public Staging {
protected:
    void SetUp() override {
        // Has to run first: it creates the parent folder that host() passes on.
        Staging::SetUp();
        loader = std::make_shared<RecordingImageLoader>();
        services.image_loader = loader;
        // Open and busy is the state of a window that waits for its answer.
        assistant.open = true;
        assistant.status = app::ai::AiStatus::busy();
    }
    // The callbacks capture this, so a host must not outlive the fixture. The dirty callback only
    // counts its calls.
    app::ai::AssistantHost host() {
        return app::ai::AssistantHost{tracks, tx, settings, services,
                                      document::EditInlet{document, [this] { return document::EditTarget{document, tx}; }},
                                      [this] { ++dirty_marks; }, parent};
    }
    // An answer for the track at index 7. Its four bytes are no complete picture, which is enough
    // because the loader here only counts them.
    app::ai::ImageMessage reply(std::string media_type) {
        return app::ai::ImageReply{app::ai::GeneratedImage{{0x89, 'P', 'N', 'G'}, std::move(media_type)}, 7};
    }
    std::shared_ptr<RecordingImageLoader> loader;
    app::ai::AiServices services;
    document::Document document;
    // A reference into document, so it has to be declared after it; resizing tracks changes the
    // document itself.
    std::vector<project::TrackState>& tracks = document.state.tracks;
    // Keeps the sender only. The receiver is destroyed at once, so no engine reads the commands.
    commands::CommandSender tx = rt::unbounded<commands::EngineCommand>().first;
    settings::ai_midi::AiMidiSettings settings;
    app::ai::ImageAssistant assistant;
    int dirty_marks = 0;
};

TEST_F(ImageStaging, TheImageIsStagedPrivatelyLoadedAndRemoved) {
    // The target is an index, so 7 needs eight tracks. Each gets an id of its own, which lets the
    // check on track_id tell them apart.
    tracks.resize(8);
    for (auto& t : tracks) t.id = Uuid::new_v4();
    auto h = host();
    app::ai::apply_image(assistant, reply("image/jpeg"), h);
    EXPECT_EQ(loader->target, std::optional<std::uint64_t>(7));
    EXPECT_EQ(loader->track_id, tracks[7].id) << "the picture is kept by the identity of the track there";
    EXPECT_TRUE(loader->existed_while_loading);
    EXPECT_EQ(loader->size, 4u);
    EXPECT_EQ(loader->path.parent_path(), expected_folder());
    EXPECT_EQ(loader->path.extension(), ".jpg");
    // rfind() with position 0 can only match at the start, so this is a test for a prefix; the
    // rest of the name is left open.
    EXPECT_EQ(loader->path.filename().string().rfind("plix_iris_ai_7_", 0), 0u);
    EXPECT_FALSE(fs::exists(loader->path)) << "deleted after loading";
    EXPECT_FALSE(assistant.open);
    EXPECT_EQ(assistant.status, app::ai::AiStatus::none());
    EXPECT_EQ(dirty_marks, 1);
}

TEST_F(ImageStaging, AFailedLoadKeepsTheWindowOpenWithItsErrorAndStillRemovesTheFile) {
    // On a failed load the error becomes the status, the window stays open and the project is not
    // marked as changed. The path the loader recorded shows that the file was removed all the
    // same.
    loader->fail_with = "not an image";
    auto h = host();
    app::ai::apply_image(assistant, reply("image/png"), h);
    EXPECT_TRUE(assistant.open);
    EXPECT_EQ(assistant.status, app::ai::AiStatus::failed("not an image"));
    EXPECT_FALSE(fs::exists(loader->path));
    EXPECT_EQ(dirty_marks, 0);
}

TEST_F(ImageStaging, AnUnsafeStagingFolderIsReportedAsAStagingFailure) {
    // A link in place of the folder makes private_folder() refuse, here reached through
    // apply_image().
    fs::create_directory_symlink(parent, expected_folder());
    auto h = host();
    app::ai::apply_image(assistant, reply("image/png"), h);
    EXPECT_TRUE(assistant.open);
    EXPECT_EQ(assistant.status.error.rfind("Failed to stage generated image: ", 0), 0u) << assistant.status.error;
    EXPECT_FALSE(loader->target) << "nothing was loaded";
}

// Only the exact text "image/jpeg" gives ".jpg"; WebP and the upper-case spelling get ".png" like
// PNG itself. The largest 64-bit target is written out in full, where a signed conversion would
// give -1.
TEST(StagedImageName, ExtensionByMediaTypeAndTheTargetTrackIndexInDecimal) {
    struct Case {
        std::uint64_t target;
        const char* media;
        const char* name;
    } cases[] = {
        {3, "image/jpeg", "plix_iris_ai_3_42.jpg"},
        {3, "image/png", "plix_iris_ai_3_42.png"},
        {3, "image/webp", "plix_iris_ai_3_42.png"},
        {3, "IMAGE/JPEG", "plix_iris_ai_3_42.png"},
        {0, "image/png", "plix_iris_ai_0_42.png"},
        {18446744073709551615ull, "image/png", "plix_iris_ai_18446744073709551615_42.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::ai::staged_image_name(c.target, 42, c.media), c.name) << c.target << " " << c.media;
}

}  // namespace
}  // namespace plix
