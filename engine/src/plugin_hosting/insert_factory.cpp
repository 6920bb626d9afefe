/*
 * Chooses the plug-in format from the path and hands the whole path to that format's constructor.
 * LV2 is tested first, then VST3, and whatever is left goes to CLAP. LV2 and CLAP constructors run
 * on the calling thread, VST3 on a helper thread that the caller waits for. Failures come back as
 * error values, including that of a constructor slot left empty.
 */
#include "plugin_hosting/insert_factory.hpp"

#include "nodes/instrument_factory.hpp"
#include "plugin_hosting/clap_fx.hpp"
#include "plugin_hosting/vst3_fx.hpp"
#include "plugin_hosting/lv2_fx.hpp"
#include "rt/thread.hpp"

#include <fmt/core.h>

#include <cctype>
#include <optional>

namespace plix::plugin_hosting {

namespace {

constexpr size_t loader_stack_bytes = 16u * 1024u * 1024u;
constexpr std::string_view unavailable = "Plug-in hosting is not available in this build";

bool ends_with_so(std::string_view file) {
    std::string f(file);
    // The cast to unsigned char matters: tolower is undefined for the negative values that
    // non-ASCII bytes may have as plain char.
    for (auto& ch : f) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return f.size() >= 3 && f.compare(f.size() - 3, 3, ".so") == 0;
}

// A .so file that the path alone does not mark as VST3 is probed for its format; any other path is
// decided by its text. The probe gets the file part, since a path with a "::" suffix names no file
// on disk.
bool is_vst3(std::string_view path) {
    const std::string_view file = nodes::file_part(path);
    if (ends_with_so(file) && !nodes::is_vst3_path(path)) return nodes::probe_so_format(file) == nodes::SoFormat::Vst3;
    return nodes::is_vst3_path(path);
}

Result<nodes::EffectNodePtr> run(const InsertConstructors::Constructor& ctor, std::string_view path, double rate) {
    if (!ctor) return fail(std::string(unavailable));
    return ctor(std::string(path), rate);
}

// A VST3 module is instantiated on a short-lived thread with a large stack that is joined at once,
// so that a constructor that throws becomes an error value.
Result<nodes::EffectNodePtr> on_vst3_thread(const InsertConstructors::Constructor& ctor, std::string_view path,
                                            double rate) {
    if (!ctor) return fail(std::string(unavailable));
    std::optional<Result<nodes::EffectNodePtr>> result;
    std::string copy(path);
    // Capturing locals by reference is sound because the join below comes before they go out of
    // scope.
    auto thread = rt::NamedThread::spawn("vst3-fx-init", loader_stack_bytes, [&] { result.emplace(ctor(copy, rate)); });
    if (!thread.ok()) return fail(fmt::format("Failed to spawn vst3-fx-init thread: {}", thread.error()));
    const bool normal = thread.value().join();
    // An empty result means that the constructor never returned, so there is nothing to move out.
    if (!normal || !result) return fail("VST3 FX init thread panicked");
    return std::move(*result);
}

}  // namespace

InsertConstructors& insert_constructors() {
    // Built once, on first use. The caller gets a reference to the shared set, so a replaced
    // constructor applies to every later insert; no lock guards such a change.
    static InsertConstructors constructors = [] {
        InsertConstructors c;
        c.clap = [](const std::string& path, double rate) { return ClapFx::load(path, rate); };
        // VST3 in process, at the engine's rate (also for restored inserts).
        c.vst3 = [](const std::string& path, double rate) -> Result<nodes::EffectNodePtr> {
            auto fx = vst3::load_with_params({path, rate});
            if (!fx.ok()) return fail(fx.error());
            return nodes::EffectNodePtr(std::move(fx.value()));
        };
        // LV2 bundles, in process.
        c.lv2 = [](const std::string& path, double rate) -> Result<nodes::EffectNodePtr> {
            auto fx = Lv2Fx::load(path, rate);
            if (!fx.ok()) return fail(fx.error());
            return nodes::EffectNodePtr(std::move(fx.value()));
        };
        return c;
    }();
    return constructors;
}

Result<nodes::EffectNodePtr> create_plugin_fx(std::string_view path, double sample_rate) {
    return create_plugin_fx(path, sample_rate, insert_constructors());
}

Result<nodes::EffectNodePtr> create_plugin_fx(std::string_view path, double sample_rate, const InsertConstructors& c) {
    // The order matters: CLAP has no test of its own, so an unrecognised path ends there and its
    // loader reports the error.
    if (nodes::is_lv2_bundle(path)) return run(c.lv2, path, sample_rate);
    if (is_vst3(path)) return on_vst3_thread(c.vst3, path, sample_rate);
    return run(c.clap, path, sample_rate);
}

}  // namespace plix::plugin_hosting
