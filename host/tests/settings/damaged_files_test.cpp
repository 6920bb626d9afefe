// Every settings file of the workstation against what a user's folder may hold instead of it: a
// damaged file, a huge one, a FIFO, a loop of links, a file that cannot be kept aside. Each gives
// its defaults at once with one log line, keeps what the file held as "<name>.bad", and the save
// at exit destroys nothing.

#include "../support/settings_fixture.hpp"

#include "base/log.hpp"
#include "midi_learn/midi_learn_state.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings/app_settings.hpp"
#include "settings/browser_settings.hpp"
#include "settings/elevenlabs_settings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace plix {
namespace {

namespace fs = std::filesystem;

// One settings file: its name, its start-up read (true: the defaults came out) and the save that
// would follow at exit.
struct SettingsFile {
    const char* name;
    std::function<bool(const fs::path& file)> loads_defaults;
    std::function<void(const fs::path& file)> save;
};

std::vector<SettingsFile> settings_files() {
    using namespace settings::app;
    return {
        {"app_settings.json", [](const fs::path& f) { return load_app_settings(f.parent_path()) == AppSettings::make_default(); },
         [](const fs::path& f) { AppSettings::make_default().save_to(f); }},
        {"audio_settings.json",
         [](const fs::path& f) { return load_audio_settings(f.parent_path()) == AudioSettings::make_default(); },
         [](const fs::path& f) { AudioSettings::make_default().save_to(f); }},
        {"browser_settings.json",
         [](const fs::path&) { return settings::BrowserSettings::load() == settings::BrowserSettings::make_default(); },
         [](const fs::path&) { settings::BrowserSettings::save(settings::BrowserSettings::make_default()); }},
        {"ai_midi_settings.json",
         [](const fs::path& f) { return settings::ai_midi::read(f) == settings::ai_midi::AiMidiSettings::make_default(); },
         [](const fs::path& f) { settings::ai_midi::save_to(settings::ai_midi::AiMidiSettings::make_default(), f); }},
        {"elevenlabs_settings.json",
         [](const fs::path& f) { return settings::elevenlabs::read(f) == settings::elevenlabs::ElevenLabsSettings{}; },
         [](const fs::path& f) { settings::elevenlabs::ElevenLabsSettings{}.save_to(f); }},
        {"midi_map.json", [](const fs::path& f) { return midi_learn::load_midi_map(f).state.bindings.empty(); },
         [](const fs::path& f) {
             // A map that changed is written at exit.
             midi_learn::MidiLearnState changed;
             changed.takeover_mode = midi_learn::TakeoverMode::Pickup;
             changed.save_to(f);
         }},
    };
}

enum class Kept { Copy, Moved, Nothing };

struct Damage {
    const char* name;
    std::function<void(const fs::path& file)> make;
    const char* reason;  // in the log line
    Kept kept;
};

std::string invalid_utf8() { return "{\"name\": \"caf\xe9\"}"; }

class DamagedSettings : public test::ConfigFolder {
protected:
    std::vector<Damage> damages() {
        return {
            {"one invalid UTF-8 byte", [this](const fs::path& f) { write(f, invalid_utf8()); }, "not UTF-8 text", Kept::Copy},
            {"bad JSON", [this](const fs::path& f) { write(f, "{\"a\": [1, 2"); }, "Failed to parse", Kept::Copy},
            {"a wrong type", [this](const fs::path& f) { write(f, "[1, 2, 3]"); }, "Failed to parse", Kept::Copy},
            {"a 40 GB sparse file",
             [](const fs::path& f) {
                 const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                 ASSERT_GE(fd, 0);
                 ASSERT_EQ(::ftruncate(fd, off_t{40} << 30), 0);
                 ::close(fd);
             },
             "file too large", Kept::Moved},
            {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file",
             Kept::Nothing},
            {"a loop of links",
             [](const fs::path& f) {
                 fs::create_symlink(f.filename().string() + ".loop", f);
                 fs::create_symlink(f.filename(), f.string() + ".loop");
             },
             "Too many levels of symbolic links", Kept::Nothing},
        };
    }
};

TEST_F(DamagedSettings, EveryFileGivesItsDefaultsWithOneMessageAndLosesNothing) {
    for (const auto& settings_file : settings_files()) {
        for (const auto& damage : damages()) {
            const std::string what = std::string(settings_file.name) + ", " + damage.name;
            fs::remove_all(config());
            fs::create_directories(config());
            const fs::path file = config() / settings_file.name;
            const fs::path bad = file.string() + ".bad";
            damage.make(file);
            const std::string held = damage.kept == Kept::Copy ? read(file) : std::string();

            // The log, or standard error where a file's lines are plain ones (the browser settings).
            log::Capture capture;
            testing::internal::CaptureStderr();
            EXPECT_TRUE(settings_file.loads_defaults(file)) << what;
            const std::string err = testing::internal::GetCapturedStderr();
            std::vector<std::string> said = capture.messages();
            for (std::size_t at = 0, next; at < err.size(); at = next + 1) {
                next = err.find('\n', at);
                if (next == std::string::npos) next = err.size();
                said.push_back(err.substr(at, next - at));
            }
            int lines = 0;
            for (const auto& line : said)
                if (line.find(file.string()) != std::string::npos) {
                    ++lines;
                    EXPECT_NE(line.find(damage.reason), std::string::npos) << what << ": " << line;
                    EXPECT_NE(line.find("using defaults"), std::string::npos) << what << ": " << line;
                }
            EXPECT_EQ(lines, 1) << what << ": the log says so once";

            switch (damage.kept) {
                case Kept::Copy:
                    EXPECT_EQ(read(bad), held) << what;
                    EXPECT_EQ(read(file), held) << what << ": reading leaves the file alone";
                    break;
                case Kept::Moved:
                    EXPECT_EQ(fs::file_size(bad), std::uintmax_t{40} << 30) << what << ": moved aside, not copied";
                    break;
                case Kept::Nothing: EXPECT_FALSE(fs::exists(fs::symlink_status(bad))) << what; break;
            }
            if (damage.kept != Kept::Nothing) EXPECT_EQ(mode(bad) & 077, 0u) << what << ": kept owner-only, copied or moved";

            // The exit: whatever is written, what the user had survives.
            settings_file.save(file);
            if (damage.kept == Kept::Copy) EXPECT_EQ(read(bad), held) << what << " after the save";
            if (damage.kept == Kept::Moved) EXPECT_EQ(fs::file_size(bad), std::uintmax_t{40} << 30) << what;
            if (damage.kept == Kept::Nothing) {
                const auto type = fs::symlink_status(file).type();
                EXPECT_TRUE(type == fs::file_type::fifo || type == fs::file_type::symlink) << what << ": left in place";
            }
        }
    }
}

// The settings files that can hold a key, damaged while they held one and readable by others:
// the file, what is kept of it and the file the exit writes in its place are owner-only, as a
// key the file held may still be in any of them.
TEST_F(DamagedSettings, AFileThatMayHoldAKeyIsOwnerOnlyWhereverItIsKept) {
    struct KeyFile {
        const char* name;
        std::string with_key;  // the start of a file holding a key
        std::function<void(const fs::path& file)> read;
        std::function<void(const fs::path& file)> save;
    };
    const KeyFile files[] = {
        {"ai_midi_settings.json", R"({"openai": {"api_key": "sk-held", "model": "m", "base_url": "u"})",
         [](const fs::path& f) { (void)settings::ai_midi::read(f); },
         [](const fs::path& f) { settings::ai_midi::save_to(settings::ai_midi::AiMidiSettings::make_default(), f); }},
        {"elevenlabs_settings.json", R"({"api_key": "sk-held")",
         [](const fs::path& f) { (void)settings::elevenlabs::read(f); },
         [](const fs::path& f) { settings::elevenlabs::ElevenLabsSettings{}.save_to(f); }},
    };
    struct Damage {
        const char* name;
        std::string rest;  // after the key
        bool too_large;    // moved aside rather than copied
    };
    const Damage damages[] = {
        {"cut short", ", \"default_prompt_influence\": ", false},
        {"not UTF-8", ", \"x\": \"caf\xe9\"}", false},
        {"over the size limit", "}", true},
    };
    for (const auto& k : files) {
        for (const auto& d : damages) {
            for (const unsigned source_mode : {0644u, 0640u, 0604u}) {
                SCOPED_TRACE(fmt::format("{}, {}, mode {:o}", k.name, d.name, source_mode));
                fs::remove_all(config());
                const fs::path file = config() / k.name;
                const fs::path bad = file.string() + ".bad";
                write(file, k.with_key + d.rest);
                if (d.too_large) ASSERT_EQ(::truncate(file.c_str(), off_t{5} << 20), 0);
                ASSERT_EQ(::chmod(file.c_str(), source_mode), 0);

                k.read(file);
                ASSERT_TRUE(fs::exists(bad));
                EXPECT_EQ(fmt::format("{:o}", mode(bad)), "600");
                if (!d.too_large) EXPECT_EQ(fmt::format("{:o}", mode(file)), "600") << "the damaged file in place";

                k.save(file);
                EXPECT_EQ(fmt::format("{:o}", mode(file)), "600") << "the file written at exit";
                EXPECT_EQ(fmt::format("{:o}", mode(bad)), "600");
            }
        }
    }
}

// When "<name>.bad" cannot be made, the unreadable file is the only copy of the user's settings:
// no save of this run replaces it.
TEST_F(DamagedSettings, AFileThatCannotBeKeptAsideIsNeverReplaced) {
    for (const auto& settings_file : settings_files()) {
        fs::remove_all(config());
        const fs::path file = config() / settings_file.name;
        write(file, invalid_utf8());
        fs::create_directories(file.string() + ".bad");
        write(fs::path(file.string() + ".bad") / "in the way", "x");

        log::Capture capture;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(settings_file.loads_defaults(file)) << settings_file.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(capture.contains("and is left as it is") || err.find("and is left as it is") != std::string::npos)
            << settings_file.name;
        settings_file.save(file);
        EXPECT_EQ(read(file), invalid_utf8()) << settings_file.name << ": not overwritten with defaults";
    }
}

TEST_F(DamagedSettings, MissingFilesGiveTheirDefaultsSilently) {
    fs::create_directories(config());
    log::Capture capture;
    for (const auto& settings_file : settings_files()) {
        EXPECT_TRUE(settings_file.loads_defaults(config() / settings_file.name)) << settings_file.name;
        EXPECT_FALSE(fs::exists(config() / (std::string(settings_file.name) + ".bad"))) << settings_file.name;
    }
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace plix
