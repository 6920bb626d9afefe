/*
 * Chooses a constructor from the form of an instrument's path and runs it, answering with a node
 * or an error. create_plugin_node tests the path in a fixed order: built-in URI, LV2 bundle, VST3,
 * then CLAP for whatever is left. Built-in and sandbox constructors run on the calling thread,
 * while in-process plug-in constructors go through on_loader_thread, which bounds the wait. The
 * constructors come from one process-wide set, filled on first use, or from a set the caller
 * passes in.
 */
#include "nodes/instrument_factory.hpp"

#include "base/log.hpp"
#include "nodes/elf_symbols.hpp"
#include "rt/thread.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace plix::nodes {

namespace {

constexpr size_t loader_stack_bytes = 16u * 1024u * 1024u;

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, and a non-ASCII byte is negative
    // where char is signed, hence the cast.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    // The size test must come first: with a shorter string the subtraction would wrap round and
    // substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The loader thread copies `panicked` as a bare pointer and may outlive the caller, so it must
// point to static storage such as a string literal.
struct LoaderNames {
    const char* thread;
    const char* panicked;
};

// Runs a constructor on a short-lived named thread with a large stack, so that a constructor
// that throws becomes an error value, and waits for it at most `limit`. A plug-in that hangs in
// its start would otherwise hold the caller (the window, opening a project) for good: past the
// limit the thread is detached and keeps the shared record alive until it ends, if ever, and
// the node it makes then is dropped on it.
Result<InstrumentNodePtr> on_loader_thread(const LoaderNames& names, const InstrumentConstructors::Plugin& ctor,
                                           std::string_view path, double sample_rate,
                                           std::chrono::milliseconds limit) {
    // Calling an empty std::function throws, so a host that was never registered is answered here,
    // before a thread is spent on it.
    if (!ctor) return fail("Plug-in hosting is not available in this build");
    struct Load {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<Result<InstrumentNodePtr>> result;
    };
    auto load = std::make_shared<Load>();
    // The constructor and the path are captured by value because a detached thread may still use
    // them after the caller's own have gone.
    auto thread = rt::NamedThread::spawn(names.thread, loader_stack_bytes,
                                         [load, ctor, path = std::string(path), sample_rate, panicked = names.panicked] {
                                             std::optional<Result<InstrumentNodePtr>> made;
                                             try {
                                                 made.emplace(ctor(path, sample_rate));
                                             } catch (...) {
                                                 made.emplace(fail(panicked));
                                             }
                                             // Locked only once the constructor has returned:
                                             // wait_for must retake this mutex to give up at its
                                             // limit, so holding it during the load would make the
                                             // limit useless.
                                             std::lock_guard lock(load->mutex);
                                             load->result = std::move(made);
                                             load->done = true;
                                             load->finished.notify_all();
                                         });
    if (!thread.ok()) return fail(fmt::format("Failed to spawn {} thread: {}", names.thread, thread.error()));
    {
        std::unique_lock lock(load->mutex);
        // The predicate covers a load that finished before the wait began, whose notification
        // nobody heard, as well as spurious wake-ups.
        if (!load->finished.wait_for(lock, limit, [&] { return load->done; })) {
            lock.unlock();
            thread.value().detach();
            log::warn("[plugin] {} did not finish loading within {} ms; its thread is left to itself", path,
                      limit.count());
            // The limit is shown in seconds without trailing zeros: 30000 ms reads "30 s" and 1500
            // ms reads "1.5 s".
            return fail(fmt::format("the plug-in did not finish loading within {:g} s", static_cast<double>(limit.count()) / 1000.0));
        }
    }
    // `done` is already set, so the thread has only its last steps left and the join is brief.
    thread.value().join();
    if (!load->result) return fail(names.panicked);
    return std::move(*load->result);
}

Result<InstrumentNodePtr> sandboxed(const InstrumentConstructors& c, std::string_view path, double sr) {
    if (!c.sandbox) return fail("Plug-in hosting is not available in this build");
    return c.sandbox(std::string(path), sr);
}

}  // namespace

std::string_view mode_name(PluginHostMode mode) {
    return mode == PluginHostMode::Sandbox ? "Sandbox" : "InProcess";
}

// create_plugin_node refuses a URI that is not in this table, even if a constructor is registered
// under it.
const std::vector<BuiltinInstrument>& builtin_instruments() {
    static const std::vector<BuiltinInstrument> table = {
        {"builtin://zirka", "ZIRKAN"},          {"builtin://polysynth", "PolySynth"},
        {"builtin://bass-synth", "BassSynth"},  {"builtin://piano-synth", "Piano"},
        {"builtin://violin-synth", "Violin"},   {"builtin://reed-synth", "Reed"},
        {"builtin://flute-synth", "Flute"},     {"builtin://guitar-synth", "Guitar"},
        {"builtin://plucked-synth", "Plucked"}, {"builtin://harp-synth", "Harp"},
        {"builtin://modal-synth", "Modal"},     {"builtin://scratch-deck", "ScratchDeck"},
        {"builtin://alchemy", "Alchemy"},       {"builtin://iris", "Iris"},
    };
    return table;
}

InstrumentConstructors& instrument_constructors() {
    // The language runs this initialiser once, even if several threads arrive together; the others
    // wait for it.
    static InstrumentConstructors constructors = [] {
        InstrumentConstructors c;
        synths::register_builtin_instruments(c);
        plugin_hosting::register_plugin_instruments(c);
        return c;
    }();
    return constructors;
}

// The result is a view into `path` and lives no longer than its characters. "/p/a.lv2::x" gives
// "/p/a.lv2"; without "::" the whole path comes back.
std::string_view file_part(std::string_view path) {
    auto pos = path.find("::");
    return pos == std::string_view::npos ? path : path.substr(0, pos);
}

bool is_lv2_bundle(std::string_view path) {
    std::string_view f = file_part(path);
    while (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.remove_suffix(1);
    // With trailing separators gone, "/p/Amp.LV2//" matches too.
    if (ends_with(lower(f), ".lv2")) return true;
    std::error_code ec;
    // A bundle under another name is known by its manifest. The error_code overload turns an
    // unreadable path into false instead of an exception.
    return std::filesystem::is_regular_file(std::filesystem::path(std::string(f)) / "manifest.ttl", ec);
}

bool is_vst3_path(std::string_view path) {
    std::string f = lower(file_part(path));
    if (ends_with(f, ".vst3") || ends_with(f, ".vst3/") || ends_with(f, ".vst3\\")) return true;
    // Also matches a file inside a bundle, such as "/p/a.vst3/x.so", which therefore skips the
    // symbol probe.
    return f.find(".vst3/") != std::string::npos || f.find(".vst3\\") != std::string::npos;
}

// Read from the file's symbol table rather than by loading it: loading runs the library's own
// start-up code, that of a plug-in nobody may have trusted yet.
SoFormat probe_so_format(std::string_view file) {
    auto found = exported_symbols_among(std::string(file), {"clap_entry", "GetPluginFactory"});
    // Tested first, so a library that exports both symbols counts as CLAP.
    if (std::find(found.begin(), found.end(), "clap_entry") != found.end()) return SoFormat::Clap;
    if (std::find(found.begin(), found.end(), "GetPluginFactory") != found.end()) return SoFormat::Vst3;
    return SoFormat::Unknown;
}

Result<InstrumentNodePtr> create_plugin_node(std::string_view path, PluginHostMode mode, double sample_rate) {
    return create_plugin_node(path, mode, sample_rate, instrument_constructors());
}

Result<InstrumentNodePtr> create_plugin_node(std::string_view path, PluginHostMode mode, double sample_rate,
                                             const InstrumentConstructors& c) {
    static constexpr std::string_view builtin_prefix = "builtin://";
    // Once the prefix matches, every path below returns, so a mistyped built-in URI is an error
    // and is never tried as a file.
    if (path.size() >= 10 && path.substr(0, builtin_prefix.size()) == builtin_prefix) {
        const auto& table = builtin_instruments();
        bool known = std::any_of(table.begin(), table.end(), [&](const auto& b) { return b.uri == path; });
        if (!known) return fail(fmt::format("Unknown builtin synth: {}", path));
        auto it = c.builtins.find(path);
        if (it == c.builtins.end() || !it->second)
            return fail(fmt::format("Builtin synth {} is not available in this build", path));
        return it->second(static_cast<float>(sample_rate));
    }

    // Comes before the VST3 test, so a directory with a manifest.ttl at its top is LV2 even if
    // named ".vst3".
    if (is_lv2_bundle(path)) {
        if (mode == PluginHostMode::Sandbox) return sandboxed(c, path, sample_rate);
        return on_loader_thread({"lv2-init", "LV2 init thread panicked"}, c.lv2_in_process, path, sample_rate, c.load_limit);
    }

    log::debug("[plugin] create_plugin_node path='{}' mode={}", path, mode_name(mode));
    std::string f = lower(file_part(path));
    bool vst3 = is_vst3_path(path);
    // The suffix is judged in lower case, but the probe gets the path as written, since file names
    // may be case-sensitive.
    if (ends_with(f, ".so") && !vst3) {
        log::debug("[plugin] Probing .so for format...");
        switch (probe_so_format(file_part(path))) {
            case SoFormat::Clap:
                log::debug("[plugin] Detected .so as CLAP: {}", path);
                break;
            case SoFormat::Vst3:
                log::debug("[plugin] Detected .so as VST3: {}", path);
                vst3 = true;
                break;
            case SoFormat::Unknown:
                log::warn("[plugin] Could not detect format of .so, trying CLAP: {}", path);
                break;
        }
    }
    // The format matters only in process, where it picks the constructor and thread name; the
    // sandbox gets the same call either way.
    if (vst3) {
        if (mode == PluginHostMode::Sandbox) return sandboxed(c, path, sample_rate);
        return on_loader_thread({"vst3-init", "VST3 init thread panicked"}, c.vst3_in_process, path, sample_rate, c.load_limit);
    }
    if (mode == PluginHostMode::Sandbox) return sandboxed(c, path, sample_rate);
    return on_loader_thread({"plugin-init", "Plugin init thread panicked"}, c.clap_in_process, path, sample_rate, c.load_limit);
}

}  // namespace plix::nodes
