// Loading one VST3 instance, and its teardown.
#include "plugin_hosting/vst3_instance.hpp"

#include "plugin_hosting/plugin_location.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace plix::vst3 {

namespace {

// Starts at 1, so a host_key of 0, the default in Vst3Instance, is not among the first numbers
// handed out.
std::atomic<uint32_t> vst3_instance_counter{1};

// Reads a fixed-size character field that may be filled to the brim with no terminator: strnlen
// stops at room, so the read stays inside the field.
std::string fixed_text(const char* text, size_t room) {
    return utf8::lossy(std::string_view(text, strnlen(text, room)));
}

// dlerror returns null when nothing has failed since it was last called, and building a
// std::string from null is undefined, so the fallback text steps in. The call also clears the
// pending error.
std::string dl_error(const char* fallback) {
    const char* e = dlerror();
    return e ? e : fallback;
}

// The size test comes first because the subtraction is unsigned: with a two-letter s and a
// five-letter tail it would wrap to a huge position.
bool ends_with(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Changes A to F alone. Other characters pass through, so a selector that is not hexadecimal
// simply matches no class id.
char hex_digit_lower(char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Gives back one dlopen reference. Function pointers and objects obtained through this module must
// be gone by then, unless another reference keeps it mapped.
ModuleHandle::~ModuleHandle() {
    if (handle_) dlclose(handle_);
}

// Null means either no handle or no such symbol; callers that need the reason read dlerror
// afterwards.
void* ModuleHandle::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

std::string module_file(const std::string& path) {
    namespace fs = std::filesystem;
    // The overloads taking an error code don't throw, so an unreadable path counts as not a
    // directory and is returned as it came.
    std::error_code ec;
    if (!ends_with(path, ".vst3") || !fs::is_directory(path, ec)) return path;
    const fs::path bundle(path);
    // The stem drops the final extension only; ".x" alone is its own stem.
    std::string leaf = bundle.filename().string();
    // For "Synth.v2.vst3" the last dot gives the stem "Synth.v2" and the file "Synth.v2.so".
    const auto dot = leaf.rfind('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? leaf : leaf.substr(0, dot);
    const std::string file = stem + ".so";
    // The order is the preference: the x86_64 folder wins if several exist, and the bundle's top
    // level is tried last.
    const fs::path candidates[] = {bundle / "Contents" / "x86_64-linux" / file, bundle / "Contents" / "i386-linux" / file,
                                   bundle / "Contents" / "aarch64-linux" / file, bundle / file};
    for (const auto& c : candidates)
        if (fs::symlink_status(c, ec).type() != fs::file_type::not_found && !ec) return c.string();
    // With no candidate present the bundle directory itself goes back, and the later dlopen
    // supplies the error text.
    return path;
}

std::string uid_hex(const char* bytes) {
    std::string out;
    out.reserve(32);
    // The cast to an unsigned byte matters where char is signed: 0xAB would otherwise be formatted
    // as a negative number. Two digits per byte keep 0x0A as "0a", so sixteen bytes always give 32
    // digits.
    for (int i = 0; i < 16; ++i) out += fmt::format("{:02x}", static_cast<uint8_t>(bytes[i]));
    return out;
}

// Relaxed order is enough because the number only has to be distinct; no other data is published
// through it.
uint64_t next_instance_number() { return vst3_instance_counter.fetch_add(1, std::memory_order_relaxed); }

// Any required step that fails returns an error at once; a missing controller only costs a
// warning. The locals are declared in the order module, factory, component, processor, so an early
// return destroys them in reverse and the plug-in's references go while its code is still mapped.
Result<Vst3Instance> load_instance(const std::string& plugin_path, double sample_rate) {
    const auto where = plugin_hosting::split_plugin_location(plugin_path);
    const uint64_t n = next_instance_number();
    log::debug("[VST3 inst#{}] Loading '{}'", n, where.library);
    const std::string binary = module_file(where.library);
    log::debug("[VST3 inst#{}] Binary: '{}'", n, binary);

    // An empty name would make the dynamic loader hand back the program itself, and a zero byte
    // would cut the name short and open some other file.
    if (binary.empty()) return fail("no plug-in path given");
    if (binary.find('\0') != std::string::npos) return fail("path contains a zero byte");
    // Discards an error left by earlier loader calls, so the text reported below belongs to this
    // dlopen.
    dlerror();
    // RTLD_LOCAL keeps the module's symbols out of the lookup of libraries loaded later, so two
    // plug-ins exporting the same names don't bind to each other through it.
    void* raw = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!raw) return fail(dl_error("cannot open the module"));
    auto module = std::make_shared<ModuleHandle>(raw);

    // The entry point is optional here: a module without one is loaded all the same, and one that
    // returns false is logged and still used.
    if (auto entry = reinterpret_cast<ModuleEntryProc>(module->symbol(module_entry_symbol))) {
        // This second handle is never closed: once the entry has run the module stays mapped.
        void* pinned = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
        // The entry gets the loader's handle for its own module. dlopen on a file already loaded
        // returns the same handle and raises its reference count.
        if (!entry(pinned)) log::error("[VST3 inst#{}] ModuleEntry returned false", n);
    }
    // The lookup of the entry, or the entry's own code, may have left an error behind; it is
    // dropped so that the message below speaks of GetPluginFactory.
    dlerror();
    auto get_factory = reinterpret_cast<GetPluginFactoryProc>(module->symbol(get_plugin_factory_symbol));
    if (!get_factory) return fail(dl_error("GetPluginFactory not found"));
    Ref<IPluginFactory> factory(get_factory());
    if (!factory) return fail("GetPluginFactory returned null");

    const int32_t count = factory->countClasses();
    if (count == 0) return fail("No classes in factory");
    std::optional<PClassInfo> chosen;
    // Takes the first class that passes every test. Classes whose info cannot be read are passed
    // over rather than ending the load.
    for (int32_t i = 0; i < count; ++i) {
        PClassInfo info{};
        if (factory->getClassInfo(i, &info) != kResultOk) continue;
        const std::string name = fixed_text(info.name, sizeof info.name);
        const std::string category = fixed_text(info.category, sizeof info.category);
        log::debug("[VST3 inst#{}]   Class {}: '{}' category='{}'", n, i, name, category);
        // A substring test: "Audio Module Class" passes, while "Component Controller Class" does
        // not, so a plug-in's separate controller is not picked as the processor.
        if (category.find("Audio") == std::string::npos) continue;
        if (where.has_selector) {
            // A class id has 32 digits, so a selector of another length can match nothing; the
            // loop runs out and the error below quotes the selector.
            if (where.selector.size() != 32) continue;
            std::string wanted;
            for (char c : where.selector) wanted += hex_digit_lower(c);
            // uid_hex writes lowercase, hence the lowered selector: "AB..." in a path finds the
            // class printed as "ab...".
            if (wanted != uid_hex(info.cid)) continue;
        }
        // Copied out of the loop because the class id is needed for creation and the name at the
        // end of the load.
        chosen = info;
        break;
    }
    if (!chosen) {
        if (where.has_selector) return fail(fmt::format("No VST3 Audio class with CID {} found in factory", where.selector));
        return fail("No Audio class found in factory");
    }

    void* obj = nullptr;
    const tresult created = factory->createInstance(chosen->cid, iid("IComponent").data(), &obj);
    // A plug-in may report success and still leave the pointer null; both are checked, and that
    // case prints as 0x0.
    if (created != kResultOk || !obj)
        return fail(fmt::format("Failed to create IComponent (result: 0x{:x})",
                                created == kResultOk ? 0u : static_cast<uint32_t>(created)));
    Ref<IComponent> component(static_cast<IComponent*>(obj));
    auto* app = host_application();
    // The component must be initialized before it is asked for buses, state or processing. The
    // same host object is later given to a separate controller.
    const tresult init = component->initialize(app);
    log::debug("[VST3 inst#{}] initialize result=0x{:x}", n, static_cast<uint32_t>(init));
    if (init != kResultOk)
        return fail(fmt::format("IComponent::initialize failed (result: 0x{:x})", static_cast<uint32_t>(init)));

    // obj is reused for each query and cleared first, so a call that fails without touching it
    // cannot leave the former object's pointer behind.
    obj = nullptr;
    if (component->queryInterface(iid("IAudioProcessor").data(), &obj) != kResultOk || !obj)
        return fail("Failed to query IAudioProcessor");
    Ref<IAudioProcessor> processor(static_cast<IAudioProcessor*>(obj));
    log::info("[VST3 inst#{}] \u2713 IAudioProcessor obtained", n);

    Vst3Instance inst;
    obj = nullptr;
    // When the component itself answers for the controller interface, both references lead to one
    // object. single_component records this, so state is not copied to it a second time and
    // terminate is called once.
    if (component->queryInterface(iid("IEditController").data(), &obj) == kResultOk && obj) {
        inst.controller = Ref<IEditController>(static_cast<IEditController*>(obj));
        inst.single_component = true;
        log::debug("[VST3 inst#{}] Single-component design", n);
    } else {
        char cid[16] = {};
        static constexpr char zero[16] = {};
        // The id starts zeroed, so a plug-in that reports success without writing one is treated
        // like one that has no controller class.
        if (component->getControllerClassId(cid) != kResultOk || std::memcmp(cid, zero, 16) == 0) {
            log::warn("[VST3 inst#{}] WARNING: No controller class ID", n);
        } else {
            obj = nullptr;
            const tresult r = factory->createInstance(cid, iid("IEditController").data(), &obj);
            if (r != kResultOk || !obj) {
                log::warn("[VST3 inst#{}] WARNING: Could not create separate controller", n);
            } else {
                inst.controller = Ref<IEditController>(static_cast<IEditController*>(obj));
                (void)inst.controller->initialize(app);
                log::debug("[VST3 inst#{}] Separate controller created", n);
            }
        }
    }

    // Made even without a controller, because Vst3Node::last_touched_param reads the handler
    // without a null check.
    inst.handler = Ref<Vst3ComponentHandler>(new Vst3ComponentHandler());
    if (inst.controller) {
        (void)inst.controller->setComponentHandler(inst.handler.get());
        if (!inst.single_component) {
            log::debug("[VST3 inst#{}] Syncing component state to controller...", n);
            // A separate controller doesn't share the component's values, so it is given the
            // component's state through a stream. Writing leaves the position at the end; the seek
            // to 0 lets the controller read from the start. This comes before the parameter values
            // are read below.
            Ref<Vst3MemoryStream> stream(new Vst3MemoryStream());
            if (component->getState(stream.get()) == kResultOk) {
                (void)stream->seek(0, kIBSeekSet, nullptr);
                (void)inst.controller->setComponentState(stream.get());
            }
            log::debug("[VST3 inst#{}] State sync done", n);
        }
    }

    inst.audio_inputs = component->getBusCount(kAudio, kInput);
    inst.audio_outputs = component->getBusCount(kAudio, kOutput);
    const int32_t event_inputs = component->getBusCount(kEvent, kInput);
    log::info("[VST3 inst#{}] Bus counts: audio_in={}, audio_out={}, event_in={}", n, inst.audio_inputs,
              inst.audio_outputs, event_inputs);
    // A negative count is raised to 0 before the conversion to size_t, where -1 would become an
    // enormous length.
    std::vector<SpeakerArrangement> ins(static_cast<size_t>(std::max(inst.audio_inputs, 0)), kStereo);
    std::vector<SpeakerArrangement> outs(static_cast<size_t>(std::max(inst.audio_outputs, 0)), kStereo);
    // Stereo is proposed for every bus, matching the two-channel buffers the node hands over. The
    // answer is only logged and the load goes on.
    const tresult arranged = processor->setBusArrangements(ins.empty() ? nullptr : ins.data(), static_cast<int32_t>(ins.size()),
                                                           outs.empty() ? nullptr : outs.data(), static_cast<int32_t>(outs.size()));
    log::info("[VST3 inst#{}] setBusArrangements result=0x{:x}", n, static_cast<uint32_t>(arranged));
    for (int32_t i = 0; i < inst.audio_outputs; ++i) {
        BusInfo bus{};
        // The bus info serves the log alone; the bus is activated whether or not it could be read.
        if (component->getBusInfo(kAudio, kOutput, i, &bus) == kResultOk)
            log::info("[VST3 inst#{}] Output bus {}: '{}' ch={} type={} flags=0x{:x}", n, i, string128_to_string(bus.name),
                      bus.channelCount, bus.busType, bus.flags);
        (void)component->activateBus(kAudio, kOutput, i, 1);
    }
    for (int32_t i = 0; i < inst.audio_inputs; ++i) (void)component->activateBus(kAudio, kInput, i, 1);
    for (int32_t i = 0; i < event_inputs; ++i) (void)component->activateBus(kEvent, kInput, i, 1);

    log::debug("[VST3 inst#{}] Calling setupProcessing (sr={}, buf={})...", n, sample_rate, max_block_frames);
    // max_block_frames is the largest block promised to the plug-in, which sizes its own buffers
    // by it. Vst3Node::render cuts longer buffers to keep this promise.
    ProcessSetup setup{kRealtime, kSample32, max_block_frames, sample_rate};
    const tresult set_up = processor->setupProcessing(&setup);
    log::info("[VST3 inst#{}] setupProcessing result=0x{:x}", n, static_cast<uint32_t>(set_up));
    // The order is fixed by VST3: setup while inactive, then activation, then processing.
    // tear_down walks it backwards.
    const tresult active = component->setActive(1);
    const tresult processing = processor->setProcessing(1);
    log::info("[VST3 inst#{}] setActive=0x{:x} setProcessing=0x{:x}", n, static_cast<uint32_t>(active),
              static_cast<uint32_t>(processing));
    // If the plug-in didn't confirm, the node calls setProcessing once more before its first block
    // or flush.
    inst.processing_active = processing == kResultOk;

    if (inst.controller) {
        void* a = nullptr;
        void* b = nullptr;
        const bool ca = component->queryInterface(iid("IConnectionPoint").data(), &a) == kResultOk && a;
        const bool cb = inst.controller->queryInterface(iid("IConnectionPoint").data(), &b) == kResultOk && b;
        // Each point found gets its own reference before the pair is tested, so one found without
        // its partner is still released.
        Ref<IConnectionPoint> comp_point(ca ? static_cast<IConnectionPoint*>(a) : nullptr);
        Ref<IConnectionPoint> ctrl_point(cb ? static_cast<IConnectionPoint*>(b) : nullptr);
        if (comp_point && ctrl_point) {
            const tresult r1 = comp_point->connect(ctrl_point.get());
            const tresult r2 = ctrl_point->connect(comp_point.get());
            log::info("[VST3 inst#{}] IConnectionPoint connected: proc\u2192ctrl=0x{:x} ctrl\u2192proc=0x{:x}", n,
                      static_cast<uint32_t>(r1), static_cast<uint32_t>(r2));
        } else {
            log::debug("[VST3 inst#{}] IConnectionPoint not available (single-component or unsupported)", n);
        }
    }

    inst.name = fixed_text(chosen->name, sizeof chosen->name);
    log::info("[VST3 inst#{}] \u2713 Ready: '{}' host_key=0x{:x}", n, inst.name, n);

    // The same number names this instance to "vst3-gui" and to the service list, so tear_down can
    // remove it from both.
    inst.host_key = n;
    if (inst.controller) {
        const int32_t params = inst.controller->getParameterCount();
        for (int32_t i = 0; i < params; ++i) {
            ParameterInfo info{};
            if (inst.controller->getParameterInfo(i, &info) != kResultOk) continue;
            const double norm = inst.controller->getParamNormalized(info.id);
            // The cache holds plain values, not normalized ones: 0.5 on a linear range of 0 to 200
            // is stored as 100. The ids entered here are the full set; the node later updates
            // entries and adds none.
            inst.param_values[info.id] = static_cast<float>(inst.controller->normalizedParamToPlain(info.id, norm));
        }
        log::debug("[VST3 inst#{}] Pre-fetched {} param values", n, inst.param_values.size());
        inst.gui_sender = vst3_gui_sender();
        // send yields a true value when the request was not delivered, hence the negation.
        // tear_down unregisters only if this is set.
        inst.gui_registered =
            !inst.gui_sender->send(Vst3GuiRequest{Vst3Register{inst.name, inst.host_key, inst.controller.get()}});
    }

    inst.path = plugin_path;
    inst.sample_rate = sample_rate;
    // Sized once for the largest block, so rendering needs no allocation and the node can keep raw
    // pointers into them.
    for (auto* b : {&inst.input_left, &inst.input_right, &inst.output_left, &inst.output_right})
        b->assign(max_block_frames, 0.0f);
    // Starts at 1 because bus 0 uses output_left and output_right: three output buses give two
    // pairs here.
    for (int32_t i = 1; i < inst.audio_outputs; ++i)
        inst.aux_outputs.push_back({std::vector<float>(max_block_frames, 0.0f), std::vector<float>(max_block_frames, 0.0f)});
    inst.input_events = Ref<Vst3EventList>(new Vst3EventList());
    inst.output_events = Ref<Vst3EventList>(new Vst3EventList());
    inst.input_changes = Ref<Vst3ParameterChanges>(new Vst3ParameterChanges(change_pool_queues, change_pool_points));
    inst.output_changes = Ref<Vst3ParameterChanges>(new Vst3ParameterChanges(change_pool_queues, change_pool_points));
    inst.breaker = inprocess_breaker::register_breaker(plugin_path);
    // The plug-in's module and objects pass to the instance only now, after the last step that can
    // fail; until here the locals clean up.
    inst.module = std::move(module);
    inst.component = std::move(component);
    inst.processor = std::move(processor);
    return inst;  // the factory is released here, after everything it made
}

// Undoes the load in reverse. The GUI side goes first because it was given a raw controller
// pointer, which must be out of use before the controller is terminated and released.
void tear_down(Vst3Instance& inst) {
    if (inst.gui_registered && inst.gui_sender) {
        // Room for one message lets the GUI thread answer without blocking even if the wait has
        // already timed out. If the request could not be sent there is nobody to wait for.
        auto [done_tx, done_rx] = rt::bounded<Vst3Done>(1);
        if (!inst.gui_sender->send(Vst3GuiRequest{Vst3Unregister{inst.host_key, std::move(done_tx)}}))
            (void)done_rx.recv_timeout(std::chrono::seconds(5));
    }
    remove_vst3_service(inst.host_key);
    // Processing stops before deactivation, and both come before terminate; the results are
    // ignored because teardown goes on regardless.
    if (inst.processor) (void)inst.processor->setProcessing(0);
    if (inst.component) (void)inst.component->setActive(0);
    // In a single-component plug-in the controller is the component, and the next line terminates
    // it; doing both would terminate one object twice.
    if (inst.controller && !inst.single_component) (void)inst.controller->terminate();
    if (inst.component) (void)inst.component->terminate();
    // Every reference the plug-in's code answers for goes before ModuleExit: past it, none of the
    // module's code may run, a release included.
    inst.component.reset();
    inst.processor.reset();
    inst.controller.reset();
    inst.handler.reset();
    inst.input_events.reset();
    inst.output_events.reset();
    inst.input_changes.reset();
    inst.output_changes.reset();
    if (inst.module)
        if (auto exit = reinterpret_cast<ModuleExitProc>(inst.module->symbol(module_exit_symbol))) (void)exit();
    // Last, because the exit function just called lives in the module.
    inst.module.reset();
}

}  // namespace plix::vst3
