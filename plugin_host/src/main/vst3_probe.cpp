// The VST3 probe of scan mode: the module of a bundle (or a module file) loaded, its factory's
// audio classes listed, no instance created.
#include "main/scan_mode.hpp"

#include "base/utf8.hpp"
#include "plugin_hosting/abi/vst3_core.hpp"
#include "plugin_hosting/vst3_instance.hpp"

#include <dlfcn.h>
#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace plix::plugin_host {

namespace fs = std::filesystem;
using settings::PluginCategory;

namespace {

// One audio class as text copied out of the factory's records, so it stays valid after the factory
// is released. The three flags are independent: "Instrument|Analyzer" sets two of them, and the
// probe picks one category from them.
struct Collected {
    std::string cid, name, vendor;
    bool instrument = false, effect = false, analyzer = false;
};

// The records hold fixed-size arrays that may be full with no terminator, so the length is bounded
// by the array's size before the text is made valid UTF-8.
std::string field(const char* text, size_t max) { return utf8::lossy(std::string_view(text, strnlen(text, max))); }

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The module of a bundle: the one named after it, else the first ".so" its folder lists; only a
// regular file (links followed), since loading a FIFO, a device or a socket waits for good.
Result<std::string> module_to_load(const std::string& path, const std::string& stem) {
    // A path that is itself a module file is loaded as it stands; the folder layout matters only
    // for a directory.
    if (is_regular(path)) return path;
    if (!is_directory(path)) return fail("not a regular file or folder");
    const fs::path folder = fs::path(path) / "Contents" / "x86_64-linux";
    if (is_regular(folder / (stem + ".so"))) return (folder / (stem + ".so")).string();
    std::error_code ec;
    // The error-code overloads do not throw: a missing or unreadable folder skips or ends the loop
    // and falls through to the failure below.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto dot = name.rfind('.');
        // Only the text after the last dot counts: "a.so" matches, "a.so.1" does not, and a file
        // named just ".so" is passed over.
        if (dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "so" && is_regular(it->path()))
            return it->path().string();
    }
    return fail("the bundle holds no module (a regular .so file in Contents/x86_64-linux)");
}

void flags_from(std::string sub, Collected& c) {
    // The cast to unsigned char matters, since tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(sub.begin(), sub.end(), sub.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    c.instrument = sub.find("instrument") != std::string::npos;
    // "fx" must begin the text or follow a "|": "Fx|Reverb" and "Instrument|Fx" count as effects,
    // "Sfx" does not.
    c.effect = sub.rfind("fx", 0) == 0 || sub.find("|fx") != std::string::npos;
    c.analyzer = sub.find("analyzer") != std::string::npos;
}

// Prefers the second factory interface, which adds vendor and subcategories, and falls back to the
// basic one. Classes that cannot be read or whose category lacks "Audio" are skipped, so the
// result may be shorter than count.
std::vector<Collected> walk(vst3::IPluginFactory* factory, int32_t count) {
    using namespace vst3;
    std::vector<Collected> out;
    void* obj = nullptr;
    if (factory->queryInterface(iid("IPluginFactory2").data(), &obj) == kResultOk && obj) {
        auto* f2 = static_cast<IPluginFactory2*>(obj);
        for (int32_t i = 0; i < count; ++i) {
            PClassInfo2 info;
            // Zeroed first, so a member the plug-in leaves unset reads as empty text.
            std::memset(&info, 0, sizeof info);
            if (f2->getClassInfo2(i, &info) != kResultOk) continue;
            if (!std::strstr(field(info.category, sizeof info.category).c_str(), "Audio")) continue;
            Collected c{uid_hex(info.cid), field(info.name, sizeof info.name), field(info.vendor, sizeof info.vendor)};
            flags_from(field(info.subCategories, sizeof info.subCategories), c);
            out.push_back(std::move(c));
        }
        // Balances the reference that queryInterface handed out.
        f2->release();
    }
    // The basic records are also read when the second interface exists but yielded no audio class.
    // Entries from there have no vendor and no flags, so they end up in category Other.
    if (!out.empty()) return out;
    for (int32_t i = 0; i < count; ++i) {
        PClassInfo info;
        std::memset(&info, 0, sizeof info);
        if (factory->getClassInfo(i, &info) != kResultOk) continue;
        if (!std::strstr(field(info.category, sizeof info.category).c_str(), "Audio")) continue;
        out.push_back({uid_hex(info.cid), field(info.name, sizeof info.name), {}});
    }
    return out;
}

}  // namespace

ScanResult FormatProbes::probe_vst3(const std::string& path) {
    using namespace vst3;
    const std::string fallback_text = fallback_name(path);
    auto failed = [&](std::string_view why) { return fail(fmt::format("VST3 '{}' failed: {}", path, why)); };
    // c_str() would end at the NUL, and a different path from the one given would be loaded.
    if (path.find('\0') != std::string::npos) return failed("the path holds a NUL byte");
    const auto module = module_to_load(path, fallback_text);
    if (!module) return failed(module.error());
    const std::string& file = module.value();
    // Never unloaded: a module's threads and destructors may outlive its exit function.
    void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_NODELETE);
    if (!lib) {
        const char* why = dlerror();
        return failed(why ? why : "its module cannot be loaded");
    }
    // The entry function runs before the factory is asked for; a module without one is still
    // probed, and its answer is ignored.
    if (auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(lib, module_entry_symbol))) (void)entry(lib);
    auto get_factory = reinterpret_cast<GetPluginFactoryProc>(dlsym(lib, get_plugin_factory_symbol));
    IPluginFactory* factory = get_factory ? get_factory() : nullptr;
    if (!factory) {
        dlclose(lib);
        return failed("its module has no plug-in factory");
    }
    const int32_t count = factory->countClasses();
    if (count <= 0) {
        factory->release();
        dlclose(lib);
        return failed("its factory lists no classes");
    }
    const auto classes = walk(factory, count);
    // Released before the exit function runs, since the factory's code and data belong to the
    // module.
    factory->release();
    if (auto exit = reinterpret_cast<bool (*)()>(dlsym(lib, module_exit_symbol))) (void)exit();
    dlclose(lib);
    if (classes.empty()) return failed("its factory lists no audio processor");

    std::vector<ScannedPlugin> out;
    for (const auto& c : classes) {
        ScannedPlugin r;
        r.name = c.name.empty() ? fallback_text : c.name;
        r.vendor = c.vendor;
        // The class id is added only when several classes share the module: two classes in
        // "/p/Duo.vst3" give "/p/Duo.vst3::" plus each id, a single one keeps the bare path.
        r.path = classes.size() > 1 ? path + "::" + c.cid : path;
        r.format = "VST3";
        // The order decides when several flags are set: "Instrument|Fx" becomes Instrument,
        // "Fx|Analyzer" becomes Effect.
        r.category = c.instrument ? PluginCategory::Instrument
                     : c.effect   ? PluginCategory::Effect
                     : c.analyzer ? PluginCategory::Analyzer
                                  : PluginCategory::Other;
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace plix::plugin_host
