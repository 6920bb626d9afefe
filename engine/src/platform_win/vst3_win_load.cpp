// The VST3 load and teardown on Windows. Every load runs on "vst3-gui", so that a plug-in sees one
// thread for its module entry, its factory and its editors.

#include "platform_win/vst3_win.hpp"
#include "platform_win/win_log.hpp"

#include <windows.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>

namespace plix::vst3 {

using win32::hex;
using win32::log_debug;
using win32::log_error;
using win32::log_info;
using win32::log_warn;

namespace {

// Source of the instance numbers. load_here adds one to the fetched value, so the first load is
// number 1, and a load that fails later still uses its number up.
std::atomic<uint32_t> instance_counter{0};

// Guards waits_value; the setter and the getter both copy the whole struct under it, so a reader
// never sees a half-changed set.
std::mutex waits_mutex;
Vst3Waits waits_value;

// Set when a caller gave up waiting for a load: the thread is inside a plug-in call that has not
// returned. Later loads fail at once instead of queueing behind it, where each would wait out
// its time as well; the thread clears the mark once it answers again.
std::atomic<bool> gui_stuck{false};

// A zero-terminated 8-bit text of a plug-in record; bytes that are not UTF-8 become '?'.
std::string lossy(const char* text, size_t max) {
    // Bounded by max, because a name that fills its whole array need not end in a zero.
    size_t n = 0;
    while (n < max && text[n]) ++n;
    std::string out(text, n);
    if (!out.empty() &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, out.data(), static_cast<int>(out.size()), nullptr, 0) == 0)
        for (char& c : out)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return out;
}

// The cast hands a negative result on as its 32-bit pattern.
std::string res(tresult r) { return hex(static_cast<uint32_t>(r)); }

// The size test comes first, since the subtraction would wrap for a text shorter than the suffix.
// The comparison is case-sensitive.
bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The casts to unsigned char are needed because tolower is undefined for negative values other
// than EOF.
bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Steps 2 to 9 of a load, on "vst3-gui".
Result<Vst3InstancePtr> load_here(const std::string& reference, double sample_rate) {
    // A reference is a path, optionally followed by "::" and a class id. "C:/a.vst3::AB" splits
    // into "C:/a.vst3" and "AB"; without "::" the path is the whole text. An empty id, as after a
    // trailing "::", means the first audio class will do.
    const auto split = reference.find("::");
    const std::string path = reference.substr(0, split);
    const std::string wanted_cid = split == std::string::npos ? std::string() : reference.substr(split + 2);
    const uint32_t inst = instance_counter.fetch_add(1) + 1;
    const std::string tag = "[VST3 inst#" + std::to_string(inst) + "] ";
    log_debug(tag + "Loading '" + path + "'");

    const std::string binary = module_file(path);
    log_debug(tag + "Binary: '" + binary + "'");

    auto module = win32::load_plugin_module(binary);
    if (!module) return fail(module.error());

    auto out = std::make_unique<Vst3Instance>();
    // Until the load has succeeded nothing is registered, so the instance's teardown must not run
    // on the failure paths: what was made is given back by the locals below.
    win32::ModuleRef module_ref = module.value();

    // InitDll is optional: a module without it goes on to the factory, and one whose InitDll
    // returns false is logged but still loaded.
    if (auto init = win32::module_symbol(module_ref, windows_init_symbol)) {
        if (!reinterpret_cast<InitDllProc>(init.value())()) log_error(tag + "InitDll returned false");
    }
    auto get_factory = win32::module_symbol(module_ref, get_plugin_factory_symbol);
    if (!get_factory) return fail(get_factory.error());
    // Declared after module_ref, as are the interface references below, so on an early return they
    // are released while the module is still held.
    Ref<IPluginFactory> factory(reinterpret_cast<GetPluginFactoryProc>(get_factory.value())());
    if (!factory) return fail("GetPluginFactory returned null");

    const int32_t count = factory->countClasses();
    if (count <= 0) return fail("No classes in factory");
    PClassInfo chosen{};
    bool found = false;
    // Stops at the first class that fits, so the factory's order decides when no id was asked for.
    for (int32_t i = 0; i < count && !found; ++i) {
        PClassInfo info{};
        // A record that cannot be read is passed over and does not end the search.
        if (factory->getClassInfo(i, &info) != kResultOk) continue;
        const std::string name = lossy(info.name, sizeof info.name);
        const std::string category = lossy(info.category, sizeof info.category);
        log_debug(tag + "  Class " + std::to_string(i) + ": '" + name + "' category='" + category + "'");
        // A case-sensitive search within the category: "Audio Module Class" passes, "Component
        // Controller Class" does not.
        if (category.find("Audio") == std::string::npos) continue;
        // uid_hex gives 32 digits, so an id of another length matches no class and the load ends
        // with the CID error below. Upper and lower case hex digits are equal here.
        if (!wanted_cid.empty() && (wanted_cid.size() != 32 || !same_ignoring_case(wanted_cid, uid_hex(info.cid))))
            continue;
        chosen = info;
        found = true;
    }
    if (!found) {
        if (wanted_cid.empty()) return fail("No Audio class found in factory");
        return fail("No VST3 Audio class with CID " + wanted_cid + " found in factory");
    }
    const std::string class_name = lossy(chosen.name, sizeof chosen.name);

    IComponent* component_raw = nullptr;
    const tresult created =
        factory->createInstance(chosen.cid, iid("IComponent").data(), reinterpret_cast<void**>(&component_raw));
    // Both are checked: a success code with a null pointer is also a failure.
    if (created != kResultOk || !component_raw)
        return fail("Failed to create IComponent (result: 0x" + res(created) + ")");
    Ref<IComponent> component(component_raw);

    const tresult init_result = component->initialize(host_application());
    log_debug(tag + "initialize result=0x" + res(init_result));
    if (init_result != kResultOk) return fail("IComponent::initialize failed (result: 0x" + res(init_result) + ")");

    IAudioProcessor* processor_raw = nullptr;
    if (component->queryInterface(iid("IAudioProcessor").data(), reinterpret_cast<void**>(&processor_raw)) !=
            kResultOk ||
        !processor_raw) {
        return fail("Failed to query IAudioProcessor");
    }
    Ref<IAudioProcessor> processor(processor_raw);
    log_info(tag + "\u2713 IAudioProcessor obtained");

    // single is true when the component itself is the controller. Such a controller is not
    // initialized, synchronized, connected or terminated separately, as each of those calls would
    // reach the same object again.
    Ref<IEditController> controller;
    bool single = false;
    {
        IEditController* c = nullptr;
        if (component->queryInterface(iid("IEditController").data(), reinterpret_cast<void**>(&c)) == kResultOk && c) {
            controller = Ref<IEditController>(c);
            single = true;
            log_debug(tag + "Single-component design");
        } else {
            char cid[16] = {};
            // The component names the class of its separate controller. A failed call or an id of
            // sixteen zero bytes counts as having none; the load then goes on without a
            // controller, which means no parameter values and no editor.
            const tresult r = component->getControllerClassId(cid);
            bool zero = true;
            for (char b : cid) zero = zero && b == 0;
            if (r != kResultOk || zero) {
                log_warn(tag + "WARNING: No controller class ID");
            } else {
                IEditController* sep = nullptr;
                // Made by the same factory, from the class id the component gave.
                const tresult cr = factory->createInstance(cid, iid("IEditController").data(),
                                                           reinterpret_cast<void**>(&sep));
                if (cr != kResultOk || !sep) {
                    log_warn(tag + "WARNING: Could not create separate controller");
                } else {
                    controller = Ref<IEditController>(sep);
                    controller->initialize(host_application());
                    log_debug(tag + "Separate controller created");
                }
            }
        }
    }

    Ref<Vst3ComponentHandler> handler(new Vst3ComponentHandler());
    // The instance keeps its own reference to the handler, and finish_teardown lets it go only
    // after the controller's.
    if (controller) controller->setComponentHandler(handler.get());

    if (controller && !single) {
        log_debug(tag + "Syncing component state to controller...");
        Ref<Vst3MemoryStream> stream(new Vst3MemoryStream());
        if (component->getState(stream.get()) == kResultOk) {
            // getState leaves the position behind the last byte written; without going back to the
            // start the controller would read nothing.
            stream->seek(0, kIBSeekSet, nullptr);
            controller->setComponentState(stream.get());
        }
        log_debug(tag + "State sync done");
    }

    const int32_t audio_in = component->getBusCount(kAudio, kInput);
    const int32_t audio_out = component->getBusCount(kAudio, kOutput);
    const int32_t event_in = component->getBusCount(kEvent, kInput);
    log_info(tag + "Bus counts: audio_in=" + std::to_string(audio_in) + ", audio_out=" + std::to_string(audio_out) +
             ", event_in=" + std::to_string(event_in));
    {
        // Asks for stereo on every bus. A negative count is taken as zero, and an empty list is
        // passed as null. With one input and two outputs, ins holds one entry and outs two. The
        // result is only logged, so a plug-in that refuses is still loaded.
        std::vector<SpeakerArrangement> ins(static_cast<size_t>(std::max(audio_in, 0)), kStereo);
        std::vector<SpeakerArrangement> outs(static_cast<size_t>(std::max(audio_out, 0)), kStereo);
        const tresult r = processor->setBusArrangements(ins.empty() ? nullptr : ins.data(), audio_in < 0 ? 0 : audio_in,
                                                        outs.empty() ? nullptr : outs.data(),
                                                        audio_out < 0 ? 0 : audio_out);
        log_info(tag + "setBusArrangements result=0x" + res(r));
    }
    // The bus record is read for the log alone; the bus is activated even when the record cannot
    // be had.
    for (int32_t i = 0; i < audio_out; ++i) {
        BusInfo bus{};
        if (component->getBusInfo(kAudio, kOutput, i, &bus) == kResultOk)
            log_info(tag + "Output bus " + std::to_string(i) + ": '" + string128_to_string(bus.name) +
                     "' ch=" + std::to_string(bus.channelCount) + " type=" + std::to_string(bus.busType) +
                     " flags=0x" + hex(bus.flags));
        component->activateBus(kAudio, kOutput, i, 1);
    }
    for (int32_t i = 0; i < audio_in; ++i) component->activateBus(kAudio, kInput, i, 1);
    for (int32_t i = 0; i < event_in; ++i) component->activateBus(kEvent, kInput, i, 1);

    {
        // Trims the six decimals: 48000 is "48000.000000", then "48000.", then "48000". The point
        // stops the loop before it reaches the zeros of the number itself; 44100.5 stays
        // "44100.5".
        std::string sr = std::to_string(sample_rate);
        while (sr.size() > 1 && sr.back() == '0') sr.pop_back();
        if (!sr.empty() && sr.back() == '.') sr.pop_back();
        log_debug(tag + "Calling setupProcessing (sr=" + sr + ", buf=8192)...");
        // Has to come before setActive, since VST3 takes a new setup only while the component is
        // inactive. 8192 is the largest block, in frames, that may be processed afterwards.
        ProcessSetup setup{kRealtime, kSample32, 8192, sample_rate};
        log_info(tag + "setupProcessing result=0x" + res(processor->setupProcessing(&setup)));
    }
    {
        // Active first, then processing; finish_teardown undoes them in the reverse order.
        const tresult a = component->setActive(1);
        const tresult p = processor->setProcessing(1);
        log_info(tag + "setActive=0x" + res(a) + " setProcessing=0x" + res(p));
    }

    if (controller && !single) {
        IConnectionPoint* proc_cp = nullptr;
        IConnectionPoint* ctrl_cp = nullptr;
        // The results are not needed: a pointer left null tells that the side has no connection
        // point. Each side is connected to the other, so that messages can go both ways.
        component->queryInterface(iid("IConnectionPoint").data(), reinterpret_cast<void**>(&proc_cp));
        controller->queryInterface(iid("IConnectionPoint").data(), reinterpret_cast<void**>(&ctrl_cp));
        if (proc_cp && ctrl_cp) {
            const tresult a = proc_cp->connect(ctrl_cp);
            const tresult b = ctrl_cp->connect(proc_cp);
            log_info(tag + "IConnectionPoint connected: proc\u2192ctrl=0x" + res(a) + " ctrl\u2192proc=0x" + res(b));
        } else {
            log_debug(tag + "IConnectionPoint not available (single-component or unsupported)");
        }
        // Gives back the references queryInterface added, whether or not both sides were found.
        if (proc_cp) proc_cp->release();
        if (ctrl_cp) ctrl_cp->release();
    }

    // The number in the log tag is also the key under which the GUI thread knows this instance.
    const uint64_t host_key = inst;
    log_info(tag + "\u2713 Ready: '" + class_name + "' host_key=0x" + hex(host_key));

    if (controller) {
        const int32_t n = controller->getParameterCount();
        for (int32_t i = 0; i < n; ++i) {
            ParameterInfo p{};
            if (controller->getParameterInfo(i, &p) != kResultOk) continue;
            // Stored under the parameter's id, not its index, and as the plain value: a normalized
            // 0.5 on a linear range of 0 to 200 is kept as 100.
            out->param_values[p.id] =
                static_cast<float>(controller->normalizedParamToPlain(p.id, controller->getParamNormalized(p.id)));
        }
        log_debug(tag + "Pre-fetched " + std::to_string(out->param_values.size()) + " param values");
    }

    // No failure return follows. Once the parts are moved in, the instance owns them and its
    // destructor does the full teardown.
    out->parts.module = std::move(module_ref);
    out->parts.component = std::move(component);
    out->parts.processor = std::move(processor);
    out->parts.controller = std::move(controller);
    out->parts.handler = std::move(handler);
    out->parts.single_component = single;
    out->parts.host_key = host_key;
    out->name = class_name;
    out->sample_rate = sample_rate;
    out->audio_inputs = audio_in;
    out->audio_outputs = audio_out;

    auto sender = vst3_gui_sender();
    // The message carries a bare controller pointer, so the destructor must have the key
    // unregistered before the controller goes. The result of the send is kept, so that it only
    // asks for this when the Register went out.
    out->gui_registered = sender.send(Vst3Register{class_name, host_key, out->parts.controller.get()});
    out->gui_sender = std::move(sender);
    factory.reset();
    return out;
}

// Steps 3 to 7 of the teardown: processing off, terminate, ExitDll, references released, the
// module let go last.
void finish_teardown(Vst3Parts& parts) {
    if (parts.processor) parts.processor->setProcessing(0);
    if (parts.component) parts.component->setActive(0);
    // With a single component both pointers lead to the same object, and the terminate below
    // already covers it.
    if (parts.controller && !parts.single_component) parts.controller->terminate();
    if (parts.component) parts.component->terminate();
    if (auto exit = win32::module_symbol(parts.module, windows_exit_symbol))
        reinterpret_cast<ExitDllProc>(exit.value())();
    log_info("[VST3 DROP] \u2713 Complete host_key=0x" + hex(parts.host_key));
    // The module is last because each of these releases may still run code inside it.
    parts.processor.reset();
    parts.controller.reset();
    parts.component.reset();
    parts.handler.reset();
    parts.module.reset();
}

}  // namespace

void set_vst3_waits(Vst3Waits waits) {
    std::lock_guard lock(waits_mutex);
    waits_value = waits;
}

Vst3Waits vst3_waits() {
    std::lock_guard lock(waits_mutex);
    return waits_value;
}

// Writes sixteen bytes in stored order, high half first, as 32 lower-case digits: the byte 0x1F
// gives "1f". The uint8_t step keeps a negative char from yielding a negative index into digits.
std::string uid_hex(const char* bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (int i = 0; i < 16; ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Finds the binary inside a bundle directory: for "Foo.vst3" it tries
// "Foo.vst3/Contents/x86_64-win/Foo.vst3", then "Foo.vst3/Foo.vst3". A plain file, a path that
// cannot be converted, or a directory with neither comes back unchanged.
std::string module_file(const std::string& path) {
    namespace fs = std::filesystem;
    // With an error code the file system queries do not throw; an error counts as "not there".
    std::error_code ec;
    const auto wide = win32::to_wide(path);
    if (!wide) return path;
    const fs::path p(wide.value());
    if (ends_with(path, ".vst3") && fs::is_directory(p, ec)) {
        // Five is the length of ".vst3", which the test above has found at the end.
        const std::wstring stem = p.filename().wstring().substr(0, p.filename().wstring().size() - 5);
        const fs::path inner = p / L"Contents" / L"x86_64-win" / (stem + L".vst3");
        if (fs::exists(inner, ec)) return win32::from_wide(inner.wstring());
        const fs::path flat = p / (stem + L".vst3");
        if (fs::exists(flat, ec)) return win32::from_wide(flat.wstring());
    }
    return path;
}

Result<Vst3InstancePtr> load_bundle(const std::string& reference, double sample_rate) {
    // Sending to its own queue and waiting would block the very thread that has to answer.
    if (on_vst3_gui_thread()) return load_here(reference, sample_rate);
    if (gui_stuck.load()) return fail(gui_thread_not_answering);
    auto [reply, answer] = win32::make_channel<Result<Vst3InstancePtr>>(1);
    if (!vst3_gui_sender().send(Vst3CreatePlugin{std::move(reply), reference, sample_rate}))
        return fail(std::string("VST3 GUI thread did not return plugin: ") + win32::send_disconnected_text);
    // A bounded wait: a plug-in that hangs in its load would otherwise hold the caller, the
    // window opening a project, for good.
    auto got = answer.recv_for(vst3_waits().load);
    // An answer arrived in time; it may itself be a failed load.
    if (got) return std::move(*got);
    // The other end went away without answering. That is told apart from a timeout, so gui_stuck
    // stays as it was.
    if (answer.disconnected())
        return fail(std::string("VST3 GUI thread did not return plugin: ") + win32::recv_disconnected_text);
    gui_stuck.store(true);
    return fail(gui_thread_not_answering);
}

Result<Vst3InstancePtr> load_on_gui_thread(const std::string& reference, double sample_rate) {
    auto result = load_here(reference, sample_rate);
    // Cleared after failed loads too, because the return of load_here, not its outcome, shows that
    // the thread answers again.
    gui_stuck.store(false);
    return result;
}

Vst3Instance::~Vst3Instance() {
    if (!parts.module && !parts.component) return;  // moved-from or never loaded
    log_debug("[VST3 DROP] host_key=0x" + hex(parts.host_key) + " '" + name + "'");
    if (gui_registered && gui_sender) {
        // The acknowledgement tells that the GUI thread has finished with this key, so the wait
        // comes before any part is terminated.
        auto [ack, acked] = win32::make_channel<Vst3Done>(1);
        const bool sent = gui_sender->send(Vst3Unregister{std::move(ack), parts.host_key});
        // On "vst3-gui" itself (a load nobody took) the Unregister can only be served after this
        // returns; it finds no view there, since only an Open makes one.
        if (sent && !on_vst3_gui_thread() && !acked.recv_for(vst3_waits().unregister) && !acked.disconnected()) {
            // The GUI thread has not got to the Unregister yet, or is still in it: the view may
            // still be in use there. Terminating now would pull the component and the module out
            // from under it, so the rest runs there, right after the Unregister.
            auto rest = std::make_shared<Vst3Parts>(std::move(parts));
            // The parts have left this object, and the lambda shares their ownership until it has
            // run. On success the destructor must therefore return without a teardown of its own.
            if (gui_sender->send(Vst3FinishTeardown{[rest] { finish_teardown(*rest); }})) {
                log_warn("[VST3 DROP]   \u2717 GUI unregister timed out; teardown continues on the GUI thread host_key=0x" +
                         hex(rest->host_key));
                return;
            }
            // The message could not be sent, so nobody else will run the rest: the parts come back
            // and are torn down here.
            parts = std::move(*rest);
        }
    }
    finish_teardown(parts);
}

// Only queues messages and returns; the view is made later on the GUI thread. Without a controller
// nothing is sent.
void open_editor(Vst3Instance& instance) {
    log_info("[VST3] open_editor_impl host_key=0x" + hex(instance.host_key()) + " '" + instance.name + "'");
    if (!instance.controller()) {
        log_warn("[VST3] Cannot open editor: no controller (host_key=0x" + hex(instance.host_key()) + ")");
        return;
    }
    if (!instance.gui_sender) instance.gui_sender = vst3_gui_sender();
    // Makes up for a Register that did not go out during the load. It has to be queued ahead of
    // the Open, which carries only the key.
    if (!instance.gui_registered) {
        instance.gui_sender->send(Vst3Register{instance.name, instance.host_key(), instance.controller()});
        instance.gui_registered = true;
    }
    instance.gui_sender->send(Vst3Open{instance.host_key()});
}

}  // namespace plix::vst3
