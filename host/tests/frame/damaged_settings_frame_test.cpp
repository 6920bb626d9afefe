// The workstation started on a configuration folder whose every settings file is damaged, huge,
// a FIFO or a loop of links: the window is drawn at once, each file gives its defaults, and what
// the user had in those files is still there after the program has closed.

#include "../support/memory_secret_store.hpp"
#include "without_device.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace plix::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const settings_names[] = {"app_settings.json",      "audio_settings.json",      "browser_settings.json",
                                      "ai_midi_settings.json",  "elevenlabs_settings.json", "midi_map.json"};

class DamagedSettingsFrame : public test::ConfigFolder {
protected:
    // Starts the workstation as the program does, without a sound device, and draws frames on a
    // thread of the test's own so that a read that blocks shows as frames that never come.
    bool start_and_draw(int count) {
        test::MemorySecretStore store;
        store.unavailable = true;
        std::atomic<bool> done{false};
        std::thread drawer([&] {
            StartupServices s = test::services_without_sound_device(store);
            auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
            ui::test::HeadlessUi ui(ImVec2(1280, 800));
            {
                PlixApp app(tx, std::move(rx), std::move(s));
                app.prefs.app.autosave_enabled = false;
                for (int i = 0; i < count; ++i)
                    ui.frame([&] {
                        shell::ShellFrame f(nullptr, ui.window());
                        app.update(f);
                    });
                drawn_text = !ui.window().widgets.last_frame().empty() || !ui.window().widgets.this_frame().empty();
            }  // the exit's saves
            done = true;
        });
        const auto give_up = std::chrono::steady_clock::now() + 120s;
        while (!done && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(20ms);
        if (!done) {
            // A blocked read would keep the thread for ever; opening each FIFO for writing lets it go
            // so that the test can end and report.
            for (const char* name : settings_names) {
                const int fd = ::open((config() / name).c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        }
        drawer.join();
        return done;
    }

    bool drawn_text = false;
};

TEST_F(DamagedSettingsFrame, TheWindowIsDrawnAndNothingTheFilesHeldIsLost) {
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool held_text;  // the file held bytes that must survive as they were
    };
    const Damage damages[] = {
        {"one invalid UTF-8 byte", [this](const fs::path& f) { write(f, "{\"name\": \"caf\xe9\"}"); },
         true},
        {"bad JSON", [this](const fs::path& f) { write(f, "{\"a\": [1, 2"); }, true},
        {"a 40 GB sparse file",
         [](const fs::path& f) {
             const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t{40} << 30), 0);
             ::close(fd);
         },
         false},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
        {"a loop of links",
         [](const fs::path& f) {
             fs::create_symlink(f.filename().string() + ".loop", f);
             fs::create_symlink(f.filename(), f.string() + ".loop");
         },
         false},
    };
    for (const Damage& damage : damages) {
        fs::remove_all(config());
        fs::create_directories(config());
        std::map<std::string, std::string> held;
        for (const char* name : settings_names) {
            damage.make(config() / name);
            if (damage.held_text) held[name] = read(config() / name);
        }

        log::Capture capture;
        // The browser settings say theirs on standard error, the others in the log.
        ::testing::internal::CaptureStderr();
        const bool drawn = start_and_draw(3);
        std::vector<std::string> said = capture.messages();
        std::istringstream standard_error(::testing::internal::GetCapturedStderr());
        for (std::string line; std::getline(standard_error, line);) said.push_back(line);
        ASSERT_TRUE(drawn) << damage.name << ": the window was not drawn";
        EXPECT_TRUE(drawn_text) << damage.name;
        for (const char* name : settings_names) {
            const fs::path file = config() / name;
            int lines = 0;
            for (const auto& line : said)
                if (line.find(file.string()) != std::string::npos && line.find("using defaults") != std::string::npos) ++lines;
            EXPECT_GE(lines, 1) << damage.name << ", " << name << ": the log says so";
            if (damage.held_text) EXPECT_EQ(read(file.string() + ".bad"), held[name]) << damage.name << ", " << name;
        }
        if (std::string(damage.name) == "a 40 GB sparse file")
            for (const char* name : settings_names)
                EXPECT_EQ(fs::file_size(config() / (std::string(name) + ".bad")), std::uintmax_t{40} << 30) << name;
    }
}

}  // namespace
}  // namespace plix::app
