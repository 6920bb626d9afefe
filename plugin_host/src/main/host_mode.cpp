/*
 * Runs the sandbox process on three threads around one shared state. A reader turns lines from
 * standard input into commands, does the quick ones itself and posts the rest to the main thread
 * as SDL events. The main thread maps shared blocks, loads and replaces the plug-in, owns the
 * editor window and gives a CLAP plug-in its idle step. The audio thread waits on a counter in the
 * current block and has the plug-in process each request it sees. The plug-in is used under a
 * shared lock and replaced under an exclusive one; where the log's lock is also needed, it is
 * taken before the slot's.
 */
#include "main/host_mode.hpp"

#include "base/base64.hpp"
#include "base/log.hpp"
#include "plugin_hosting/clap_host.hpp"
#include "rt/thread.hpp"

#include "main/x11_handle.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

namespace plix::plugin_host {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first variable that is set wins: XDG_CONFIG_HOME=/cfg gives /cfg/plix, and HOME=/home/u
// gives /home/u/.config/plix. The temporary folders are used as they are, with no subfolder.
std::string log_folder() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME")) return (fs::path(x) / "plix").string();
    if (const char* h = std::getenv("HOME")) return (fs::path(h) / ".config" / "plix").string();
    if (const char* t = std::getenv("TMPDIR")) return t;
    return "/tmp";
}

// The caller holds the log's mutex, so that the pieces of a split write stay together. An error
// drops the rest of the text silently, and without an open descriptor nothing happens.
void LogFile::write_locked(std::string_view text) const {
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Answers come from both the reader and the main thread, so the whole line goes out under the
// lock; a short write would otherwise let another answer into its middle. Framing needs no lock
// and is done before. False means the line did not go out whole.
bool AnswerWriter::write(const sandbox::HostResponse& response) {
    const std::string line = sandbox::frame(response);
    std::lock_guard lock(mutex);
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// A whole rate is shown without a fraction: 44100.0 gives "44100", while 44100.5 stays "44100.5".
// The bound keeps the cast within int64_t; infinity and NaN fail the test and are formatted as
// doubles.
std::string rate_text(double rate) {
    if (std::floor(rate) == rate && std::fabs(rate) < 1e15) return fmt::format("{}", static_cast<int64_t>(rate));
    return fmt::format("{}", rate);
}

// Clears no more than the mapping holds behind the audio offset, at 4 bytes a float: with 4096
// bytes there, a count of 2000 clears 1024 floats.
void zero_audio(const sandbox::SharedBlock& block, uint32_t samples) {
    const size_t room = (block.size() - sandbox::offset::audio) / 4;
    std::fill_n(block.audio(), std::min<size_t>(samples, room), 0.0f);
}

}  // namespace

// Runs on the audio thread for one posted request. Each path passes the request's number to
// finish_block, also without a plug-in and before the exit on a bad header; a path that skipped it
// would leave the request unanswered.
void serve_block(HostShared& shared, const sandbox::SharedBlock& block, uint32_t request) {
    sandbox::ServedBlock served;
    if (!sandbox::read_posted(block, served)) {
        // A header that points outside the mapping: this block is answered with silence rather
        // than followed, and the host ends, so that the workstation's watchdog starts a fresh one
        // and says why. Answering silence for ever would leave a silent track nobody hears of.
        const auto count = [&](size_t at) { return block.read<uint32_t>(at); };
        shared.log.line(fmt::format(
            "[ERROR] A block's header holds sizes outside the shared block of {} bytes (samples {}, notes {} at {}, "
            "parameters {} at {}, expressions {} at {}, controllers {} at {}); ending\n",
            block.size(), count(sandbox::offset::sample_count), count(sandbox::offset::note_count),
            count(sandbox::offset::note_offset), count(sandbox::offset::param_count), count(sandbox::offset::param_offset),
            count(sandbox::offset::expression_count), count(sandbox::offset::expression_offset),
            count(sandbox::offset::controller_count), count(sandbox::offset::controller_offset)));
        // The count comes from the header just refused, so it is limited here and again by the
        // room in zero_audio.
        zero_audio(block, std::min<uint32_t>(count(sandbox::offset::sample_count), sandbox::max_block_samples));
        sandbox::finish_block(block, request, nullptr);
        // _Exit runs no destructors and flushes no streams, so buffered output must be written out
        // first.
        std::fflush(nullptr);
        std::_Exit(sandbox::unreadable_block_exit);
    }
    // Keeps the plug-in from being replaced during the block. Other shared holders, such as a
    // GetState on the reader thread, may be inside the plug-in at the same time.
    std::shared_lock lock(shared.slot.mutex);
    if (shared.slot.plugin) {
        // The restart comes before processing, so this block is already played from the restarted
        // plug-in.
        if (served.restart) shared.slot.plugin->restart();
        shared.slot.plugin->process_block(block.audio(), served, block.base());
        const uint32_t latency = shared.slot.plugin->latency();
        sandbox::finish_block(block, request, &latency);
    } else {
        zero_audio(block, served.sample_count);
        sandbox::finish_block(block, request, nullptr);
    }
}

// Called on the reader thread. Init, LoadPlugin and a CLAP editor's opening are only posted, and
// their outcome comes later from handle_main_event; the rest is done here, so a slow plug-in call
// delays the commands behind it.
void handle_command(HostShared& s, sandbox::HostCommand&& command, void (*post)(MainEvent)) {
    using namespace sandbox;
    auto answer = [&](const HostResponse& r) { (void)s.answers.write(r); };
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cmd::Init>) {
                std::lock_guard lock(s.log.mutex);
                s.log.write_locked(fmt::format("[CMD] Init (Dispatching to Main Thread) ID: {} Shmem: {}\n",
                                               c.id.to_string(), c.shmem.name));
                MainEvent e;
                e.kind = MainEvent::Initialize;
                e.shmem = c.shmem;
                post(std::move(e));
            } else if constexpr (std::is_same_v<T, cmd::LoadPlugin>) {
                std::lock_guard lock(s.log.mutex);
                s.log.write_locked(fmt::format("[CMD] LoadPlugin (Dispatching to Main Thread): {} @ {}Hz\n", c.path,
                                               rate_text(c.sample_rate)));
                MainEvent e;
                e.kind = MainEvent::LoadPlugin;
                e.path = c.path;
                e.sample_rate = c.sample_rate;
                post(std::move(e));
            } else if constexpr (std::is_same_v<T, cmd::Process> || std::is_same_v<T, cmd::ProcessWithMidi>) {
                // Held until the answer is written, so an Initialize on the main thread cannot
                // switch blocks halfway through this command.
                std::lock_guard map_lock(s.mapping.mutex);
                const SharedBlock* block = s.mapping.current.load();
                if (!block) return;
                // A block without the expected mark is left untouched, but the command is still
                // answered.
                if (block->read<uint32_t>(offset::magic) != block_magic) {
                    answer(resp::Processed{});
                    return;
                }
                // Never past the mapping, whatever the count says: a larger one would write
                // outside it.
                const auto room = static_cast<uint32_t>((block->size() - offset::audio) / 4);
                // The smallest of the three counts: 2000 samples asked with room for 1024 gives at
                // most 1024.
                const uint32_t samples = std::min({c.sample_count, room, max_block_samples});
                {
                    std::shared_lock lock(s.slot.mutex);
                    std::vector<WireNote> notes;
                    if constexpr (std::is_same_v<T, cmd::ProcessWithMidi>) {
                        for (const auto& m : c.events)
                            notes.push_back(WireNote{m.key, m.velocity, m.channel, 0, m.time, m.pitch_offset});
                    }
                    if (s.slot.plugin) {
                        ServedBlock b;
                        b.sample_count = samples;
                        b.notes = notes;
                        s.slot.plugin->process_block(block->audio(), b, block->base());
                        block->write<uint32_t>(offset::latency, s.slot.plugin->latency());
                    } else if constexpr (std::is_same_v<T, cmd::Process>) {
                        zero_audio(*block, samples);
                    }
                }
                answer(resp::Processed{});
            } else if constexpr (std::is_same_v<T, cmd::Shutdown>) {
                // Ends the process at once, with no destructors and no word to the main thread.
                // The end of the input takes the other way, through a posted Shutdown event.
                std::_Exit(0);
            } else if constexpr (std::is_same_v<T, cmd::SetParameter>) {
                // The lock protects the slot's pointer, not the plug-in's inner state: a shared
                // hold does not keep the audio thread out of process_block while the value is set.
                std::shared_lock lock(s.slot.mutex);
                if (s.slot.plugin) s.slot.plugin->set_parameter(c.id, c.value);
            } else if constexpr (std::is_same_v<T, cmd::GetParameters>) {
                std::shared_lock lock(s.slot.mutex);
                answer(resp::Parameters{s.slot.plugin ? s.slot.plugin->parameters() : std::vector<ParamInfo>{}});
            } else if constexpr (std::is_same_v<T, cmd::OpenEditor>) {
                // VST3 and LV2 editors open in windows of their own, on the engine's editor
                // threads; only a CLAP editor (or none) goes to the main thread's window.
                std::shared_lock lock(s.slot.mutex);
                if (s.slot.plugin && !s.slot.plugin->is_clap()) {
                    s.slot.plugin->open_editor();
                    return;
                }
                // The plug-in may be replaced before the main thread gets to the event, so
                // open_editor_window checks its kind again.
                lock.unlock();
                MainEvent e;
                e.kind = MainEvent::OpenEditor;
                post(std::move(e));
            } else if constexpr (std::is_same_v<T, cmd::GetNoteNames>) {
                std::shared_lock lock(s.slot.mutex);
                answer(s.slot.plugin ? s.slot.plugin->note_names() : resp::NoteNames{});
            } else if constexpr (std::is_same_v<T, cmd::GetState>) {
                // The log's lock is never taken under the slot's: the main thread takes them the
                // other way round while it replaces the plug-in.
                std::shared_lock lock(s.slot.mutex);
                if (!s.slot.plugin) {
                    answer(resp::Error{"No plugin loaded"});
                    return;
                }
                auto state = s.slot.plugin->get_state();
                lock.unlock();
                if (state.ok()) {
                    answer(resp::State{std::move(state).value()});
                } else {
                    s.log.line(fmt::format("[CMD] GetState Error: {}\n", state.error()));
                    answer(resp::Error{fmt::format("GetState failed: {}", state.error())});
                }
            } else if constexpr (std::is_same_v<T, cmd::SetState>) {
                // This command has no answer: its outcome is found only in the log, and without a
                // plug-in the state is dropped.
                std::shared_lock lock(s.slot.mutex);
                if (!s.slot.plugin) return;
                auto r = s.slot.plugin->set_state(c.data);
                lock.unlock();
                if (r.ok())
                    s.log.line(fmt::format("[CMD] SetState success ({} bytes)\n", c.data.size()));
                else
                    s.log.line(fmt::format("[CMD] SetState Error: {}\n", r.error()));
            }
        },
        command);
}

namespace {

// Touched only from the main loop and the handlers it calls, so it needs no lock.
SDL_Window* g_editor_window = nullptr;

class SdlEditorWindow final : public EditorWindow {
public:
    explicit SdlEditorWindow(SDL_Window* w) : window_(w) {}
    void set_inner_size(uint32_t width, uint32_t height) override {
        SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
    }
    Result<unsigned long> x11_window() override {
        void* display = nullptr;
        unsigned long id = 0;
        if (!x11_handle(window_, &display, &id)) return fail("Unsupported window handle type (Not X11)");
        return id;
    }

private:
    SDL_Window* window_;
};

// The one editor window: made and attached at the first request, hidden and shown after that.
// Called with the log's lock held.
void open_editor_window(HostShared& s) {
    // A repeated request toggles: the second hides a visible window, the third shows it again.
    // Neither attaches anything, so the window keeps what it was given when made.
    if (g_editor_window) {
        s.log.write_locked("[GUI] Window already open, toggling...\n");
        const Uint32 flags = SDL_GetWindowFlags(g_editor_window);
        if (flags & SDL_WINDOW_HIDDEN) {
            SDL_ShowWindow(g_editor_window);
            SDL_RaiseWindow(g_editor_window);
        } else {
            SDL_HideWindow(g_editor_window);
        }
        return;
    }
    // The display is opened only now: without one, everything but the editor works.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        s.log.write_locked(fmt::format("[GUI] Failed to create window: {}\n", SDL_GetError()));
        return;
    }
    // Needed before the first window exists, because Xlib's default error handler ends the
    // process.
    survive_x11_errors();
    g_editor_window = SDL_CreateWindow("Plix Plugin Editor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800,
                                       600, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!g_editor_window) {
        s.log.write_locked(fmt::format("[GUI] Failed to create window: {}\n", SDL_GetError()));
        return;
    }
    // The window stays empty for a VST3 or LV2 plug-in, or none: it is attached only when made.
    std::shared_lock lock(s.slot.mutex);
    // The slot's shared lock lasts through the attaching, so the plug-in cannot go away under its
    // editor. It is taken inside the log's lock, which is the order the other handlers follow.
    if (!s.slot.plugin || !s.slot.plugin->is_clap()) return;
    SdlEditorWindow window{g_editor_window};
    const Status attached = s.slot.plugin->attach_editor(window);
    if (attached.ok())
        s.log.write_locked("[GUI] Plugin attached to window.\n");
    else
        s.log.write_locked(fmt::format("[GUI] Failed to attach: {}\n", attached.error()));
}

void close_editor_window() {
    if (g_editor_window) SDL_HideWindow(g_editor_window);
}

}  // namespace

// Runs on the main thread. Each case takes the log's lock first and the mapping's or slot's lock
// after it; code elsewhere that took them the other way round could deadlock with it. The log's
// lock is held for the whole case, so during a long load other threads wait to write their lines.
void handle_main_event(HostShared& s, const MainEvent& e) {
    using namespace sandbox;
    switch (e.kind) {
        case MainEvent::OpenEditor: {
            std::lock_guard log_lock(s.log.mutex);
            s.log.write_locked("[GUI] OpenEditor received.\n");
            open_editor_window(s);
            break;
        }
        case MainEvent::Initialize: {
            std::lock_guard log_lock(s.log.mutex);
            s.log.write_locked("[Main] Processing Initialize...\n");
            auto opened = SharedBlock::open(e.shmem.name);
            if (!opened.ok()) {
                s.log.write_locked(fmt::format("[Main] Shmem Error: {}\n", opened.error()));
                break;
            }
            // Earlier blocks stay mapped: the audio thread may still be inside one, and unmapped
            // it would fault there.
            std::lock_guard map_lock(s.mapping.mutex);
            // The list holds pointers, so a block's address stays the same when the list grows and
            // the raw pointer in current remains valid. The block is stored there only once the
            // list owns it.
            s.mapping.all.push_back(std::make_unique<SharedBlock>(std::move(opened).value()));
            s.mapping.current.store(s.mapping.all.back().get());
            (void)s.answers.write(resp::Initialized{});
            break;
        }
        case MainEvent::LoadPlugin: {
            std::lock_guard log_lock(s.log.mutex);
            s.log.write_locked(
                fmt::format("[Main] Processing LoadPlugin: {} @ {}Hz\n", e.path, rate_text(e.sample_rate)));
            // Loading runs without the slot's lock: a plug-in loaded before keeps playing.
            auto loaded = load_plugin(*s.loaders, e.path, e.sample_rate);
            if (!loaded.ok()) {
                s.log.write_locked(fmt::format("[Main] Load Error: {}\n", loaded.error()));
                (void)s.answers.write(resp::Error{loaded.error()});
                break;
            }
            // Waits for blocks and commands now inside the old plug-in, and holds back new ones
            // until the swap is done.
            std::unique_lock lock(s.slot.mutex);
            // The old plug-in is destroyed here, on the main thread, before the new one takes its
            // place; during the load above both existed.
            s.slot.plugin.reset();
            s.slot.plugin = std::move(loaded).value();
            s.slot.sample_rate = e.sample_rate;
            s.rate.store(static_cast<float>(e.sample_rate));
            // Sent after the swap, so a command that follows this answer finds the new plug-in.
            if (s.answers.write(resp::PluginLoaded{})) s.log.write_locked("[Main] PluginLoaded Sent.\n");
            break;
        }
        case MainEvent::Shutdown: {
            std::lock_guard log_lock(s.log.mutex);
            s.log.write_locked("[Main] Shutdown received via IPC/EOF. Exiting...\n");
            break;
        }
    }
}

namespace {

// Lets the terminate handler, which takes no arguments, and the audio thread's entry reach the
// shared state.
HostShared* g_shared = nullptr;
Uint32 g_event_type = 0;

void post_to_main(MainEvent e) {
    SDL_Event ev{};
    ev.type = g_event_type;
    // SDL carries only a raw pointer, so the event owns this copy until the main loop takes it
    // into a unique_ptr. A push that fails or is filtered out returns 0 or less, and the copy is
    // deleted here instead.
    ev.user.data1 = new MainEvent(std::move(e));
    if (SDL_PushEvent(&ev) <= 0) delete static_cast<MainEvent*>(ev.user.data1);
}

// Gathers standard input into lines and handles them one after another, in order. A line that
// cannot be decoded is logged and skipped. When the input ends or fails, a Shutdown event is
// posted so that the main loop ends as well.
void command_reader(HostShared& s) {
    std::string buffer;
    bool skipping = false;  // inside a line longer than the cap
    char chunk[65536];
    auto handle_line = [&](std::string_view line) {
        const auto text = sandbox::trim_line(line);
        if (text.empty()) return;
        auto bytes = base64::decode(text);
        if (!bytes.ok()) {
            s.log.line(fmt::format("[ERROR] Base64 decode error: {}\n", bytes.error()));
            return;
        }
        auto command = sandbox::decode_command(bytes.value());
        if (!command.ok()) {
            s.log.line(fmt::format("[ERROR] Deserialization error: {}\n", command.error()));
            return;
        }
        handle_command(s, std::move(command).value(), post_to_main);
    };
    for (;;) {
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Only the new bytes are searched: a long state line costs one pass.
        const size_t old_size = buffer.size();
        buffer.append(chunk, static_cast<size_t>(n));
        size_t start = 0;
        // With "abc" kept from before and "d\nef" just read, the search starts at 3 and finds the
        // newline at 4. The line is "abcd", start becomes 5, and "ef" stays in the buffer for the
        // next read.
        for (size_t nl; (nl = buffer.find('\n', std::max(start, old_size))) != std::string::npos; start = nl + 1) {
            // This newline ends the overlong line; its tail is dropped, and the line after it is
            // handled normally.
            if (skipping) {
                skipping = false;
                continue;
            }
            handle_line(std::string_view(buffer).substr(start, nl - start));
        }
        buffer.erase(0, start);
        // Only the unfinished rest is measured, since complete lines are already gone. While a
        // line is being skipped its tail gathers here too, and is cleared again whenever it passes
        // the cap.
        if (buffer.size() > sandbox::max_line_bytes) {
            s.log.line("[ERROR] Base64 decode error: line longer than the 64 MiB limit\n");
            buffer.clear();
            skipping = true;
        }
    }
    // A last line without a newline still counts, unless it is the tail of a skipped one.
    if (!skipping && !buffer.empty()) handle_line(buffer);
    MainEvent e;
    e.kind = MainEvent::Shutdown;
    post_to_main(std::move(e));
}

// Waits for the first mapped block, then serves requests until the process ends. A refused
// real-time priority is only reported, and the thread goes on without it.
void audio_thread(HostShared& s) {
    if (const int err = rt::set_realtime_priority(70); err != 0)
        std::fprintf(stderr, "[AudioThread] RT promotion failed: %s\n", std::strerror(err));
    const sandbox::SharedBlock* block = nullptr;
    while (!(block = s.mapping.current.load())) std::this_thread::sleep_for(10ms);
    std::fprintf(stderr, "[AudioThread] Shmem attached. Starting poll loop.\n");
    uint32_t last = 0;
    for (;;) {
        // A later Init brings a new block, which the next post goes through; the old one stays
        // mapped, since this thread may still be reading it when the swap comes.
        if (const auto* now = s.mapping.current.load(); now != block) {
            block = now;
            last = 0;
        }
        // Acquire order keeps the reads of the header and audio from moving ahead of the
        // counter's.
        auto counter = block->word(sandbox::offset::request_counter);
        const uint32_t r = counter.load(std::memory_order_acquire);
        // Zero means nothing has been posted yet. Only the newest number counts: if the counter
        // goes from 5 to 7 between two looks, 7 is served and 6 is never seen.
        if (r != 0 && r != last) {
            serve_block(s, *block, r);
            last = r;
            continue;
        }
        // The futex sleeps only while the counter still equals r, so a post made since the read
        // above returns at once and is not missed. The 50 ms limit lets the loop notice a new
        // block even when nothing more is posted to the old one.
        sandbox::shared_futex_wait(block->u32_at(sandbox::offset::request_counter), r, 50ms);
    }
}

// Logs the reason and ends with code 101. An exception not derived from std::exception, or none at
// all, leaves the default text.
[[noreturn]] void on_terminate() {
    std::string what = "unknown fatal error";
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = x.what();
        } catch (...) {
        }
    }
    if (g_shared) {
        // Never wait for a lock the failing thread may hold itself.
        if (g_shared->log.mutex.try_lock()) {
            g_shared->log.write_locked(fmt::format("[PANIC] {}\n", what));
            g_shared->log.mutex.unlock();
        } else {
            g_shared->log.write_locked(fmt::format("[PANIC] {}\n", what));
        }
    }
    std::_Exit(101);
}

int startup_error(const std::string& what) {
    std::fprintf(stderr, "Error: %s\n", what.c_str());
    return 1;
}

}  // namespace

// The order matters: the log opens first because standard output is redirected into it, and the
// shared state and the event type must be ready before the threads that use them start. After that
// the main loop runs until a Shutdown event.
int run_host_mode() {
    const std::string folder = log_folder();
    // Folders made here are the user's alone (0700), as the log may name the user's files and
    // plug-ins; one that existed keeps its mode.
    fs::path made;
    // Makes the path one level at a time: /home/u/.config/plix tries /, /home, /home/u and so on,
    // and a level that exists is passed over.
    for (const auto& part : fs::path(folder)) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return startup_error(fmt::format("cannot create the log folder {}: {}", made.string(), std::strerror(errno)));
    }
    const std::string path = (fs::path(folder) / log_file_name).string();
    const int log_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log_fd < 0) return startup_error(fmt::format("cannot open {}: {}", path, std::strerror(errno)));
    struct stat st {};
    // An oversized log is emptied once, at start, not while running. With O_APPEND the next write
    // goes to the new end of the file.
    if (fstat(log_fd, &st) == 0 && st.st_size > log_size_cap) (void)ftruncate(log_fd, 0);

    // The protocol owns the original standard output; anything a plug-in prints lands in the log,
    // where it cannot break an answer line the workstation is reading.
    const int answers_fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (answers_fd < 0) return startup_error(fmt::format("cannot duplicate standard output: {}", std::strerror(errno)));
    if (dup2(log_fd, 1) < 0) return startup_error(fmt::format("cannot redirect standard output: {}", std::strerror(errno)));

    // Static, because the detached threads keep using it outside this function's stack.
    static HostShared shared;
    g_shared = &shared;
    shared.log.fd = log_fd;
    shared.answers.fd = answers_fd;
    if (!log::install()) {
        shared.log.line("[PANIC] Unable to install global subscriber\n");
        return 101;
    }
    std::set_terminate(on_terminate);
    plugin_hosting::use_plugin_host_callbacks(true);
    shared.log.line(fmt::format("[START] Plugin Host Process Started PID: {}\n", getpid()));

    // Only the event subsystem: host mode needs no display to load and play.
    if (SDL_Init(SDL_INIT_EVENTS) != 0) return startup_error(SDL_GetError());
    g_event_type = SDL_RegisterEvents(1);
    if (g_event_type == static_cast<Uint32>(-1)) return startup_error(SDL_GetError());

    std::thread(command_reader, std::ref(shared)).detach();
    auto audio = rt::NamedThread::spawn("AudioThread", 512 * 1024, [] { audio_thread(*g_shared); });
    if (!audio.ok()) return startup_error(audio.error());
    audio.value().detach();

    for (;;) {
        {
            // Before every wait: the loaded CLAP plug-in's callbacks, deferred show and timers.
            std::shared_lock lock(shared.slot.mutex);
            if (shared.slot.plugin && shared.slot.plugin->is_clap()) shared.slot.plugin->idle_step();
        }
        SDL_Event ev;
        // With no events the wait ends after 16 ms, so the idle step runs about 60 times a second
        // and plug-in timers are served no finer than that.
        if (SDL_WaitEventTimeout(&ev, 16) == 0) continue;
        if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE && g_editor_window &&
            ev.window.windowID == SDL_GetWindowID(g_editor_window)) {
            close_editor_window();  // closing hides: the editor stays inside for the next request
            continue;
        }
        // Only events of the registered type carry a MainEvent in data1, so the type is checked
        // before the cast.
        if (ev.type != g_event_type) continue;
        std::unique_ptr<MainEvent> e(static_cast<MainEvent*>(ev.user.data1));
        handle_main_event(shared, *e);
        if (e->kind == MainEvent::Shutdown) break;
    }
    // The reader and audio threads are still running, so the process ends without destructors that
    // would pull the shared state from under them; buffered output is flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace plix::plugin_host
