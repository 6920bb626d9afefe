/*
 * Probes one plug-in path and prints what it finds as a line of JSON on the original standard
 * output. run_scan_mode installs the terminate handler and points descriptor 1 at standard error
 * before it calls scan, because a probe may run the plug-in's own code, which can print or throw.
 * scan picks a probe by file type, extension and, for shared libraries, nodes::probe_so_format.
 * The probes return records or an error text, and scan_line turns the records into JSON. A failed
 * scan still prints an empty array and exits with 0, its reason on standard error; 101 means that
 * the process itself could not finish its work.
 */
#include "main/scan_mode.hpp"
#include "main/host_mode.hpp"

#include "base/utf8.hpp"

#include "nodes/instrument_factory.hpp"
#include "plugin_hosting/abi/clap_core.hpp"
#include "plugin_hosting/lv2_instance.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

namespace plix::plugin_host {

namespace fs = std::filesystem;
using settings::PluginCategory;

namespace {

// Copies the plug-in's string, so the result outlives the plug-in's deinit; null becomes an empty
// string.
std::string text(const char* p) { return p ? utf8::lossy(p) : std::string(); }

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // tail.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The text after the last dot of a name; none when the dot is the first character or absent.
std::string extension_of(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    // Lowercased so that scan can compare exactly: "Synth.CLAP" gives "clap".
    return lower(name.substr(dot + 1));
}

const char* category_name(PluginCategory c) {
    switch (c) {
        case PluginCategory::Instrument: return "Instrument";
        case PluginCategory::Effect: return "Effect";
        case PluginCategory::Analyzer: return "Analyzer";
        case PluginCategory::Other: break;
    }
    return "Other";
}

// Appends a quoted JSON string to out. Bytes from 32 up, UTF-8 sequences included, pass through
// unchanged apart from the quote and the backslash.
void json_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 8: out += "\\b"; break;
            case 9: out += "\\t"; break;
            case 10: out += "\\n"; break;
            case 12: out += "\\f"; break;
            case 13: out += "\\r"; break;
            default:
                if (c < 32)
                    out += fmt::format("\\u00{:02x}", c);
                else
                    out += ch;
        }
    }
    out += '"';
}

// A failure of the probe itself: on standard error for the scan job that started us, and into the
// process's log file where the user looks for it later. No folder is made for it here.
void panic_line(const std::string& what) {
    const std::string line = fmt::format("[scan] panic while probing plugin: {}\n", what);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    const std::string path = (std::filesystem::path(log_folder()) / log_file_name).string();
    // O_APPEND puts the line at the end of a log that other processes may be writing too. If the
    // folder does not exist the open fails, and standard error has the only copy.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

// Terminate handler of scan mode. The exception is thrown again here because that is how its text
// can be reached; a terminate without an exception, or with one not derived from std::exception,
// keeps the default text.
[[noreturn]] void scan_panic() {
    std::string what = "unknown fatal error";
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = x.what();
        } catch (...) {
        }
    }
    panic_line(what);
    // Leaves without running static destructors or exit handlers, among them those of a plug-in
    // that is still loaded.
    std::_Exit(101);
}

// Whether the (regular) file starts as a shared library does.
bool elf_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    char magic[4] = {};
    // A file shorter than four bytes fails the read test. The literal is in two pieces because the
    // hex escape would otherwise take the E as another digit.
    const bool elf = ::read(fd, magic, sizeof magic) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    ::close(fd);
    return elf;
}

}  // namespace

// Display name for a plug-in that gives none: the file name without its last extension, so
// "Synth.v2.so" becomes "Synth.v2". A name whose only dot comes first is kept whole, and a path
// ending in a slash gives "Unknown".
std::string fallback_name(const std::string& path) {
    const fs::path p(path);
    const std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return "Unknown";
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return utf8::lossy(name);
    return utf8::lossy(name.substr(0, dot));
}

// No records give "[]" and a newline, which is also what a failed scan prints. The newline ends
// the result, and line breaks inside names are escaped, so the output stays on one line.
std::string scan_line(const std::vector<ScannedPlugin>& records) {
    std::string out = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        if (i) out += ',';
        out += "{\"name\":";
        json_string(out, r.name);
        out += ",\"vendor\":";
        json_string(out, r.vendor);
        out += ",\"path\":";
        json_string(out, r.path);
        out += ",\"format\":";
        json_string(out, r.format);
        out += ",\"category\":";
        json_string(out, category_name(r.category));
        out += ",\"favorite\":false}";
    }
    out += "]\n";
    return out;
}

PluginCategory clap_category(const char* const* features) {
    bool instrument = false, effect = false, analyzer = false;
    // At most 129 entries: a list without its terminating null is not followed further.
    for (size_t i = 0; features && i <= 128 && features[i]; ++i) {
        const std::string_view f = features[i];
        if (f == "instrument" || f == "synthesizer" || f == "sampler" || f == "drum" || f == "drum-machine")
            instrument = true;
        else if (f == "audio-effect" || f == "note-effect")
            effect = true;
        else if (f == "analyzer" || f == "note-detector")
            analyzer = true;
    }
    // The order decides when a plug-in carries several kinds of feature: "analyzer" together with
    // "audio-effect" gives Effect. A null list gives Other.
    if (instrument) return PluginCategory::Instrument;
    if (effect) return PluginCategory::Effect;
    if (analyzer) return PluginCategory::Analyzer;
    return PluginCategory::Other;
}

ScanResult FormatProbes::probe_lv2(const std::string& path) {
    // The engine's one LV2 world: a bundle is loaded into it once per process.
    auto listed = plugin_hosting::lv2::list_bundle(path);
    if (!listed.ok()) return fail(fmt::format("LV2 bundle '{}' failed: {}", path, listed.error()));
    const auto& entries = listed.value();
    std::vector<ScannedPlugin> out;
    for (const auto& e : entries) {
        // Left out of the list with a note on standard error. A bundle whose entries are all
        // skipped still succeeds, with an empty list.
        if (!e.unsupported_features.empty()) {
            std::string features;
            for (const auto& f : e.unsupported_features) features += (features.empty() ? "" : ", ") + f;
            std::fprintf(stderr, "[scan] skipping LV2 '%s' \u2014 requires unsupported features: %s\n", e.uri.c_str(),
                         features.c_str());
            continue;
        }
        ScannedPlugin r;
        r.name = e.name.empty() ? fallback_name(path) : e.name;
        r.vendor = e.author;
        // Skipped entries count: the paths of a bundle never change with the host's features.
        r.path = entries.size() > 1 ? path + "::" + e.uri : path;
        r.format = "LV2";
        // First match wins: an analyser with audio inputs and outputs counts as Effect, and one
        // without audio outputs as Analyzer.
        r.category = e.is_instrument                                ? PluginCategory::Instrument
                     : e.audio_inputs > 0 && e.audio_outputs > 0    ? PluginCategory::Effect
                     : e.is_analyser                                ? PluginCategory::Analyzer
                                                                    : PluginCategory::Other;
        out.push_back(std::move(r));
    }
    return out;
}

ScanResult probe_clap(const std::string& path) {
    // A file that cannot be described is reported, not listed: a record made up for it would
    // offer the user a plug-in that never loads.
    auto failed = [&](std::string_view why) { return fail(fmt::format("CLAP file '{}' failed: {}", path, why)); };
    // dlopen reads the path up to its first NUL and would open a different file.
    if (path.find('\0') != std::string::npos) return failed("the path holds a NUL byte");
    // RTLD_NOW makes unresolved symbols fail here, with a reason to report, and not later in a
    // call. RTLD_NODELETE keeps the code mapped after dlclose, for threads or exit handlers the
    // plug-in may leave behind.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
    if (!lib) {
        // Asked once and kept, since dlerror clears its message when read.
        const char* why = dlerror();
        return failed(why ? why : "it cannot be loaded");
    }
    const auto* entry = static_cast<const clap::clap_plugin_entry*>(dlsym(lib, "clap_entry"));
    if (!entry) {
        dlclose(lib);
        return failed("it exports no clap_entry");
    }
    // After a failed init the library is closed without deinit, which pairs with a successful
    // init; from here on each way out goes through finish.
    if (entry->init && !entry->init(path.c_str())) {
        dlclose(lib);
        return failed("its entry's init failed");
    }
    auto finish = [&] {
        if (entry->deinit) entry->deinit();
        dlclose(lib);
    };
    const auto* factory = entry->get_factory
                              ? static_cast<const clap::clap_plugin_factory*>(entry->get_factory(clap::plugin_factory_id))
                              : nullptr;
    if (!factory || !factory->get_plugin_count || !factory->get_plugin_descriptor) {
        finish();
        return failed("it has no plug-in factory");
    }
    std::vector<ScannedPlugin> out;
    const uint32_t n = factory->get_plugin_count(factory);
    for (uint32_t i = 0; i < n; ++i) {
        const auto* d = factory->get_plugin_descriptor(factory, i);
        if (!d) continue;
        ScannedPlugin r;
        const std::string id = text(d->id);
        r.name = text(d->name);
        if (r.name.empty()) r.name = fallback_name(path);
        r.vendor = text(d->vendor);
        // The part after "::" tells apart the plug-ins of one file, and the host loads by the same
        // kind of reference. Without an id the bare path has to do.
        r.path = id.empty() ? path : path + "::" + id;
        r.format = "CLAP";
        r.category = clap_category(d->features);
        out.push_back(std::move(r));
    }
    // Comes after the loop because the descriptors belong to the plug-in; the records hold copies
    // by now.
    finish();
    if (out.empty()) return failed("its factory describes no plug-in");
    return out;
}

// An error means that the path could not be examined or its probe failed; an empty list means that
// there is nothing to offer, as for an ordinary folder or an unrelated extension. stat follows
// symbolic links, so a link is judged by its target.
ScanResult scan(const std::string& path, FormatProbes& probes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(fmt::format("cannot scan '{}': {}", path, std::strerror(errno)));
    if (S_ISDIR(st.st_mode)) {
        if (ends_with(lower(path), ".vst3")) return probes.probe_vst3(path);
        if (nodes::is_lv2_bundle(path)) return probes.probe_lv2(path);
        return std::vector<ScannedPlugin>{};
    }
    if (!S_ISREG(st.st_mode))
        return fail(fmt::format("cannot scan '{}': not a regular file or folder", path));
    const std::string ext = extension_of(fs::path(path).filename().string());
    if (ext == "clap") return probe_clap(path);
    if (ext == "vst3") return probes.probe_vst3(path);
    if (ext == "so" || ext == "dll" || ext == "dylib") {
        // These extensions do not tell the format, so the file itself is asked.
        switch (nodes::probe_so_format(path)) {
            case nodes::SoFormat::Clap: return probe_clap(path);
            case nodes::SoFormat::Vst3: return probes.probe_vst3(path);
            case nodes::SoFormat::Unknown:
                // A library of neither format lists nothing; a file that is no library at all
                // cannot be loaded, which is an error.
                if (!elf_file(path)) return fail(fmt::format("cannot scan '{}': it is not a loadable module", path));
                return std::vector<ScannedPlugin>{};
        }
    }
    return std::vector<ScannedPlugin>{};
}

int run_scan_mode(const std::string& path) {
    std::set_terminate(scan_panic);
    // The line gets its own descriptor; a plug-in that prints lands on standard error.
    const int out = dup(1);
    // From here on descriptor 1 is standard error, and the result can go out through the copy
    // alone.
    if (out < 0 || dup2(2, 1) < 0) {
        panic_line("cannot take over standard output");
        return 101;
    }
    FormatProbes probes;
    auto found = scan(path, probes);
    if (!found) std::fprintf(stderr, "[scan] %s\n", found.error().c_str());
    const std::string line = scan_line(found ? found.value() : std::vector<ScannedPlugin>{});
    // Text still in the stdio buffer goes to standard error, as descriptor 1 now points there.
    std::fflush(stdout);
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(out, line.data() + done, line.size() - done);
        // Interrupted before anything was written, so the same bytes are tried again. A short
        // write, common on a pipe, advances done and the loop sends the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            panic_line(fmt::format("writing the result failed: {}", std::strerror(errno)));
            return 101;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace plix::plugin_host
