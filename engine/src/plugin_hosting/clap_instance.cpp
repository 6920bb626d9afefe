// Loading and tearing down an in-process CLAP plug-in, and the library entry registry.
#include "plugin_hosting/clap_instance.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"

#include <dlfcn.h>
#include <fmt/core.h>

#include <cstdio>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace plix::plugin_hosting {

namespace {

// Numbers load attempts for the log, so a failed load uses up a number too.
std::atomic<uint32_t> instance_counter{1};

// How many live instances use each library, by path. The mutex is also held while a library's init
// or deinit runs, so these never overlap for two instances.
struct EntryRefcounts {
    std::mutex mutex;
    std::map<std::string, uint64_t> counts;
};
EntryRefcounts& refcounts() {
    static auto* r = new EntryRefcounts;  // detached GUI jobs may outlive static destruction
    return *r;
}

// A plug-in's text as the scanner records it (invalid UTF-8 becomes U+FFFD), so that a saved id
// matches the one the scan found.
std::string text_of(const char* text) { return text ? utf8::lossy(text) : std::string(); }

// Either the plug-in, or null with the text that says why there is none.
struct PluginReply {
    const clap::clap_plugin* plugin = nullptr;
    std::string error;
};

// Posts `job` and then waits for its own reply; "timed out" covers a thread that never ran it.
template <class T, class Job>
std::optional<T> on_gui_thread(Job make_job) {
    // Room for one reply lets the job answer without blocking, even when the waiter has already
    // given up.
    auto [reply_tx, reply_rx] = rt::bounded<T>(1);
    run_on_gui_thread(make_job(std::move(reply_tx)), gui_job_wait);
    // An empty result means that no reply arrived. A job that ran and failed says so inside its T.
    return reply_rx.recv_timeout(gui_job_wait);
}

// The same job run where the plug-in's main thread is: posted to "shared-gui" or run right here.
template <class T, class Job>
std::optional<T> on_creating_thread(CreatingThread creating, Job make_job) {
    if (creating == CreatingThread::SharedGui) return on_gui_thread<T>(std::move(make_job));
    auto [reply_tx, reply_rx] = rt::bounded<T>(1);
    // make_job only builds the job; the second call runs it. Its reply is therefore already in the
    // channel when try_recv looks, and no waiting is needed.
    make_job(std::move(reply_tx))();
    return reply_rx.try_recv();
}

struct ByteSink {
    std::vector<uint8_t> bytes;
};
// Takes each chunk whole and reports its full size, so the plug-in never sees a short write. A
// save may arrive in any number of chunks, which are joined in order.
int64_t sink_write(const clap::clap_ostream* stream, const void* buffer, uint64_t size) {
    auto* sink = static_cast<ByteSink*>(stream->ctx);
    const auto* b = static_cast<const uint8_t*>(buffer);
    sink->bytes.insert(sink->bytes.end(), b, b + size);
    return static_cast<int64_t>(size);
}

// `at` never passes `size`, so the count of remaining bytes cannot wrap.
struct ByteSource {
    const uint8_t* bytes;
    size_t size;
    size_t at = 0;
};
// Gives what is left, up to the size asked for, and 0 at the end, which is CLAP's end of stream.
// Ten bytes read in eights come as 8, then 2, then 0.
int64_t source_read(const clap::clap_istream* stream, void* buffer, uint64_t size) {
    auto* src = static_cast<ByteSource*>(stream->ctx);
    const size_t n = std::min<uint64_t>(size, src->size - src->at);
    // An empty state may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(buffer, src->bytes + src->at, n);
    src->at += n;
    return static_cast<int64_t>(n);
}

// Gives the state extension when it has the one function the caller needs, or null with the reason
// in `why`. Only that direction is checked, so a plug-in that can save but not load still passes
// for saving.
const clap::clap_plugin_state* state_ext(const clap::clap_plugin* plugin, Status& why, bool loading,
                                         const char* missing) {
    if (!plugin->get_extension) {
        why = fail("No state extension");
        return nullptr;
    }
    auto* ext = static_cast<const clap::clap_plugin_state*>(plugin->get_extension(plugin, clap::ext_state));
    if (!ext) {
        why = fail("Plugin does not support CLAP_EXT_STATE");
        return nullptr;
    }
    if (loading ? !ext->load : !ext->save) {
        why = fail(missing);
        return nullptr;
    }
    return ext;
}

}  // namespace

// There are three outcomes: the entry, an error when dlsym reports one, and a successful null when
// the symbol exists but its value is null. Callers must check for that null as well.
Result<const clap::clap_plugin_entry*> find_entry(void* library) {
    // Clears any older error, so that the dlerror after dlsym can only speak of this lookup.
    dlerror();
    void* sym = dlsym(library, "clap_entry");
    if (!sym) {
        const char* why = dlerror();
        if (why) return fail(fmt::format("dlsym failed: {}", why));
        return static_cast<const clap::clap_plugin_entry*>(nullptr);
    }
    return static_cast<const clap::clap_plugin_entry*>(sym);
}

// Calls the library's init for its first user only; later instances just raise the count. Each
// success must be matched by one release_entry with the same path.
Status acquire_library_entry(const std::string& path, const clap::clap_plugin_entry* entry, const char* c_path) {
    auto& r = refcounts();
    std::lock_guard lock(r.mutex);
    // A new path starts at 0. When init fails the count stays there, so the next acquire tries
    // init again and entry_refcount still reads 0.
    auto& count = r.counts[path];
    if (count == 0) {
        if (!entry->init) return fail("entry.init not defined");
        if (!entry->init(c_path)) return fail("entry.init failed");
    }
    // Raised only once init has succeeded, so a failed acquire has nothing to release.
    ++count;
    log::debug("[LibEntry] acquire '{}' \u2192 refcount={}", path, count);
    return {};
}

// Takes one use away and calls deinit when the last is gone: with two instances the first release
// goes from 2 to 1 and returns, the second reaches 0. A path that was never acquired is ignored.
void release_entry(const std::string& path, void* library) {
    auto& r = refcounts();
    std::lock_guard lock(r.mutex);
    auto it = r.counts.find(path);
    if (it == r.counts.end()) return;
    if (it->second > 0) --it->second;
    log::debug("[LibEntry] release '{}' \u2192 refcount={}", path, it->second);
    if (it->second != 0) return;
    // The entry is looked up again in the library, so the caller must still hold the library open
    // here.
    auto entry = find_entry(library);
    if (entry.ok() && entry.value() && entry.value()->deinit) {
        log::debug("[LibEntry] calling entry.deinit() for '{}'", path);
        entry.value()->deinit();
        // The mutex stays held through the pause, so no instance can start init again until deinit
        // has returned and the pause is over. Other libraries' acquires and releases wait as well.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    r.counts.erase(it);
}

uint64_t entry_refcount(const std::string& path) {
    auto& r = refcounts();
    std::lock_guard lock(r.mutex);
    auto it = r.counts.find(path);
    return it == r.counts.end() ? 0 : it->second;
}

// Lists the channel count of each port, with stereo wherever the plug-in gives no answer. Without
// a usable extension that is one stereo port each way.
AudioPortLayout query_audio_ports(const clap::clap_plugin* plugin) {
    AudioPortLayout layout;
    const auto* ext = plugin->get_extension ? static_cast<const clap::clap_plugin_audio_ports*>(
                                                  plugin->get_extension(plugin, clap::ext_audio_ports))
                                            : nullptr;
    if (!ext || !ext->count || !ext->get) {
        layout.inputs = {2};
        layout.outputs = {2};
        return layout;
    }
    for (bool input : {true, false}) {
        uint32_t n = ext->count(plugin, input);
        // Each direction gets at least one entry. For a plug-in with no inputs, port 0 is still
        // asked for, and a refusal makes it a stereo port.
        if (n == 0) n = 1;
        auto& list = input ? layout.inputs : layout.outputs;
        for (uint32_t i = 0; i < n; ++i) {
            clap::clap_audio_port_info info{};
            const bool ok = ext->get(plugin, i, input, &info);
            list.push_back(ok && info.channel_count != 0 ? info.channel_count : 2);
        }
    }
    return layout;
}

// A parameter whose info is refused is left out, so a position in the result may differ from the
// plug-in's own index: if the second of three is refused, position 1 holds the third. Match
// parameters by id.
std::vector<ParamInfoCache> read_param_infos(const clap::clap_plugin_params* ext, const clap::clap_plugin* plugin) {
    std::vector<ParamInfoCache> out;
    if (!ext || !ext->count || !ext->get_info) return out;
    const uint32_t n = ext->count(plugin);
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        clap::clap_param_info info{};
        if (!ext->get_info(plugin, i, &info)) continue;
        // The name is a fixed array that the plug-in fills; the forced terminator keeps text_of
        // from reading past it.
        info.name[sizeof info.name - 1] = '\0';
        out.push_back({info.id, info.flags, info.cookie, text_of(info.name), info.min_value, info.max_value,
                       info.default_value});
    }
    return out;
}

// Current values by parameter id. Without get_value the defaults are taken, and parameters that
// give no info are absent, so a caller needs its own fallback.
std::unordered_map<uint32_t, float> prefetch_param_values(const clap::clap_plugin_params* ext,
                                                          const clap::clap_plugin* plugin) {
    std::unordered_map<uint32_t, float> values;
    if (!ext || !ext->count || !ext->get_info) return values;
    const uint32_t n = ext->count(plugin);
    values.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        clap::clap_param_info info{};
        if (!ext->get_info(plugin, i, &info)) continue;
        double v = info.default_value;
        // A failing get_value may already have written to `v`, so the default is put back.
        if (ext->get_value && !ext->get_value(plugin, info.id, &v)) v = info.default_value;
        values[info.id] = static_cast<float>(v);
    }
    log::debug("[CLAP] Pre-fetched {} param values", values.size());
    return values;
}

// Collects the state in memory and hands it out only when save reports success; the bytes of a
// refused save are dropped.
Result<std::vector<uint8_t>> save_plugin_state(const clap::clap_plugin* plugin, const StateTexts& texts) {
    Status why;
    const auto* ext = state_ext(plugin, why, false, texts.missing);
    if (!ext) return std::move(why).take_error();
    ByteSink sink;
    clap::clap_ostream stream{&sink, sink_write};
    if (!ext->save(plugin, &stream)) return fail(texts.refused);
    return std::move(sink.bytes);
}

// Only looks for the extension and its save function. Nothing is saved, and the reason is
// discarded.
bool plugin_saves_state(const clap::clap_plugin* plugin) {
    Status why;
    return state_ext(plugin, why, false, save_texts.missing) != nullptr;
}

// The plug-in reads straight from the caller's bytes, which must stay valid until this returns.
Status load_plugin_state(const clap::clap_plugin* plugin, const uint8_t* bytes, size_t size, const StateTexts& texts) {
    Status why;
    const auto* ext = state_ext(plugin, why, true, texts.missing);
    if (!ext) return why;
    ByteSource src{bytes, size};
    clap::clap_istream stream{&src, source_read};
    if (!ext->load(plugin, &stream)) return fail(texts.refused);
    return {};
}

// The order matters: processing stops before deactivation, the plug-in is destroyed before its
// library's deinit can run, and the library is still open for release_entry. A second call does
// nothing, so the entry is released once.
void ClapInstance::finish() {
    if (finished) return;
    finished = true;
    if (plugin) {
        if (plugin->stop_processing) plugin->stop_processing(plugin);
        if (plugin->deactivate) plugin->deactivate(plugin);
        if (plugin->destroy) plugin->destroy(plugin);
        plugin = nullptr;
    }
    release_entry(library_path, library.get());
}

// Opens the library, acquires its entry, picks the plug-in, creates and initializes it, then
// activates it and starts processing. Entry init, creation and plug-in init run on the thread
// `creating` names. A failure after the entry was acquired gives it back, and the library handle
// closes with the instance.
Result<ClapInstancePtr> load_instance(std::string_view plugin_path, double sample_rate, std::string host_name,
                                      EntryFailureText entry_failure, CreatingThread creating) {
    auto inst = std::make_shared<ClapInstance>();
    const PluginLocation where = split_plugin_location(plugin_path);
    inst->path = std::string(plugin_path);
    inst->library_path = where.library;
    inst->sample_rate = sample_rate;
    inst->number = instance_counter.fetch_add(1);
    log::debug("[PLUGIN inst#{}] Creating from '{}'", inst->number, inst->path);

    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call.
    // RTLD_NODELETE keeps the code mapped after dlclose, so a thread the plug-in left running does
    // not lose it; the library's static data then also survives a reload.
    void* lib = dlopen(where.library.c_str(), RTLD_NOW | RTLD_NODELETE);
    if (!lib) {
        const char* why = dlerror();
        return fail(why ? fmt::format("dlopen failed: {}", why) : "dlopen failed, but system did not report the error");
    }
    inst->library = LibraryHandle(lib, [](void* h) { dlclose(h); });
    auto entry = find_entry(lib);
    if (!entry.ok()) return fail(entry.error());
    if (!entry.value()) return fail("clap_entry is null");
    const auto* e = entry.value();

    const std::string path = where.library;
    auto acquired = on_creating_thread<Status>(creating, [e, path](rt::Sender<Status> reply) {
        return [e, path, reply = std::move(reply)]() mutable {
            (void)reply.try_send(acquire_library_entry(path, e, path.c_str()));
        };
    });
    if (!acquired) return fail("entry.init timed out on GUI thread");
    if (!acquired->ok()) {
        if (entry_failure != EntryFailureText::OnGuiThread) return fail(acquired->error());
        return fail(fmt::format("entry.init failed on GUI thread: {}", acquired->error()));
    }

    // From here on a failure gives the entry back.
    struct EntryGuard {
        // Declared after `inst`, so on an early return it runs first, while the library that
        // release_entry searches is still open.
        ClapInstance* inst;
        bool armed = true;
        ~EntryGuard() {
            if (armed) release_entry(inst->library_path, inst->library.get());
        }
    } entry_guard{inst.get()};

    const bool host_texts = entry_failure == EntryFailureText::PluginHost;
    if (!e->get_factory) return fail("get_factory not defined");
    const auto* factory = static_cast<const clap::clap_plugin_factory*>(e->get_factory(clap::plugin_factory_id));
    if (!factory) return fail("Failed to get clap.plugin-factory");
    if (!factory->get_plugin_count) return fail(host_texts ? "get_plugin_count not defined" : "get_plugin_count missing");
    const uint32_t count = factory->get_plugin_count(factory);
    if (count == 0) return fail("No plugins found in factory");
    if (!factory->get_plugin_descriptor)
        return fail(host_texts ? "get_plugin_descriptor not defined" : "get_plugin_descriptor missing");

    // A selector that names no plug-in of the file is an error: loading another plug-in would
    // hand it the saved state of the one the project asked for.
    uint32_t index = 0;
    // Without a selector the factory's first plug-in is taken.
    if (where.has_selector) {
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i) {
            const auto* d = factory->get_plugin_descriptor(factory, i);
            // Compared after the same UTF-8 repair the scanner applies, since the selector may
            // come from a scan. The first match wins.
            if (d && d->id && text_of(d->id) == where.selector) {
                index = i;
                found = true;
            }
        }
        if (!found) return fail(fmt::format("plug-in id '{}' not found in '{}'", where.selector, where.library));
    }
    const auto* desc = factory->get_plugin_descriptor(factory, index);
    if (!desc || !desc->id || !desc->name) return fail(fmt::format("plug-in {} of the factory has no id or name", index));
    inst->clap_id = text_of(desc->id);
    inst->name = text_of(desc->name);
    log::debug("[PLUGIN inst#{}] Loading: {}", inst->number, inst->name);
    if (host_texts) std::fprintf(stderr, "[CLAP] Loading: %s\n", inst->name.c_str());

    // The record must exist before create_plugin, which receives its address, and it belongs to
    // the instance because the plug-in may call it for as long as it lives.
    inst->host = make_host_record(std::move(host_name));
    const clap::clap_host* host = &inst->host->host;
    // The factory is given its own raw id, not clap_id: where the UTF-8 repair changed the text,
    // the factory would not know the repaired one.
    const std::string id = desc->id;
    auto created = on_creating_thread<PluginReply>(creating, [factory, host, id, host_texts](rt::Sender<PluginReply> reply) {
        return [factory, host, id, host_texts, reply = std::move(reply)]() mutable {
            if (!factory->create_plugin) {
                (void)reply.try_send(PluginReply{nullptr, host_texts ? "create_plugin not defined" : "create_plugin missing"});
                return;
            }
            const auto* p = factory->create_plugin(factory, host, id.c_str());
            if (!p) {
                (void)reply.try_send(PluginReply{nullptr, host_texts ? "create_plugin failed" : "create_plugin returned null"});
                return;
            }
            // A plug-in without an init function counts as initialized.
            if (p->init && !p->init(p)) {
                if (p->destroy) p->destroy(p);  // a plug-in that failed its init is given back
                (void)reply.try_send(PluginReply{nullptr, "plugin.init failed"});
                return;
            }
            (void)reply.try_send(PluginReply{p, {}});
        };
    });
    if (!created) return fail("create_plugin timed out on GUI thread");
    if (!created->plugin) return fail(created->error);
    inst->plugin = created->plugin;
    // The instance now holds both plug-in and entry, and finish() gives them back. Were the guard
    // still armed, one acquire would be released twice, which could take the library from another
    // instance.
    entry_guard.armed = false;

    const auto* p = inst->plugin;
    if (host_texts) std::fprintf(stderr, "[CLAP] Loaded successfully.\n");
    // Asked for only after the plug-in's init, as CLAP requires. It stays null for a plug-in
    // without parameters, which the parameter readers accept.
    inst->params = static_cast<const clap::clap_plugin_params*>(inst->extension(clap::ext_params));
    // A refusal is not a failed load: the plug-in stays and is processed. Only the plug-in host
    // says so, on standard error.
    if (p->activate && !p->activate(p, sample_rate, min_block_frames, max_block_frames) && host_texts)
        std::fprintf(stderr, "[CLAP] Warning: activate failed\n");
    if (p->start_processing && !p->start_processing(p) && host_texts)
        std::fprintf(stderr, "[CLAP] Warning: start_processing failed\n");
    log::info("[PLUGIN inst#{}] \u2713 Ready: {} ({}), host=0x{:x}", inst->number, inst->name, inst->clap_id,
              inst->handle());
    return inst;
}

// Has the GUI thread let go of the plug-in before destroying it. If the thread answers, the
// instance is finished here; if not, the work is queued on that thread; if even that is refused,
// the instance is kept alive.
void tear_down(ClapInstancePtr instance, rt::Sender<ClapGuiRequest>* gui_sender, bool gui_registered,
               std::string_view tag) {
    const HostHandle host = instance->handle();
    // Stays true for an instance that was never registered: there is no answer to wait for, and it
    // is finished right here.
    bool answered = true;
    if (gui_registered && gui_sender && *gui_sender) {
        auto [done_tx, done_rx] = rt::bounded<GuiDone>(1);
        auto refused = gui_sender->send_waiting(ClapGuiRequest{GuiUnregister{host, std::move(done_tx)}},
                                                std::chrono::nanoseconds(unregister_wait));
        // A refused request and a missing reply count alike, since neither shows that the GUI
        // thread is done with the plug-in.
        answered = !refused && done_rx.recv_timeout(unregister_wait).has_value();
        if (answered)
            log::info("{}   \u2713 GUI unregistered", tag);
        else
            log::error("{}   \u2717 GUI unregister timed out", tag);
    }
    if (answered) {
        // The handle is forgotten first, while it still belongs to this instance: once the record
        // is freed, a later one may get the same address.
        forget_host(host);
        instance->finish();
        return;
    }
    // The thread may still be inside a call into this plug-in: it finishes the instance itself,
    // after the unregister that is queued before this job.
    auto job = [instance] {
        // The job holds its own shared pointer, so the instance lives until the job has run, even
        // though the caller has returned.
        forget_host(instance->handle());
        instance->finish();
    };
    // try_send gives back a refusal, so an empty result means the job is queued and this thread is
    // finished with the instance.
    if (gui_sender && *gui_sender &&
        !gui_sender->try_send(ClapGuiRequest{GuiRun{std::move(job), CompletionSender{}}}))
        return;
    log::error("{}   plug-in '{}' left alive: its GUI thread cannot take the teardown", tag, instance->path);
    // The instance is kept for the process: destroying it could race with that thread.
    static std::mutex kept_mutex;
    // Allocated and never freed, so static destruction at exit does not destroy the kept instances
    // either.
    static auto* kept = new std::vector<ClapInstancePtr>;
    std::lock_guard lock(kept_mutex);
    kept->push_back(std::move(instance));
}

}  // namespace plix::plugin_hosting
