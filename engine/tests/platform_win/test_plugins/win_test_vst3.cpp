// The project's own VST3 test plug-in for Windows: one audio class that is its own controller,
// with an editor view that makes a child window in the host's window. Its interface ids are packed
// here from the four words as Windows GUIDs, apart from the host's declarations, so that a wrong
// byte order on either side makes the loads fail.
//
// Behaviour is set through environment variables read when needed:
//   PLIX_TEST_VIEW=WxH            getSize's answer (default 640x480)
//   PLIX_TEST_CHILD=WxH           the child window's size (default: the view's)
//   PLIX_TEST_REMOVED_DELAY_MS=N  removed() keeps the GUI thread busy for N ms
//   PLIX_TEST_INIT_GATE=name      InitDll waits for the named event
//   PLIX_TEST_ATTACH_FAIL=1       attached fails
//   PLIX_TEST_CHILD_LATE=1        the child window comes 100 ms after attached
// Events go to the exported function "plix_test_trace" of the program, when it has one.

#include "plugin_hosting/abi/vst3_core.hpp"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace plix::vst3;

namespace {

// Offers the host an audio class in a combined and a split form, with an editor that opens a plain
// child window. GetPluginFactory returns one static factory; createInstance turns the last byte of
// the class id into a Role, and one Plugin type answers queryInterface by that role. createView
// makes separately counted View objects and notes the newest in last_view for the exported test
// controls. In the split form initialize has to come before connect, because the host pointer it
// stores makes the message the component sends.
struct Guid {
    unsigned char b[16];
};
Guid guid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
    Guid g;
    // The first word is stored low byte first, the second as two 16-bit halves each low byte
    // first, the last two high byte first. For IPlugView, 0x5BC32507 becomes 07 25 C3 5B,
    // 0xD06049EA becomes 60 D0 EA 49 and 0xA6151B52 stays A6 15 1B 52.
    const unsigned char bytes[16] = {
        (unsigned char)l1,         (unsigned char)(l1 >> 8),  (unsigned char)(l1 >> 16), (unsigned char)(l1 >> 24),
        (unsigned char)(l2 >> 16), (unsigned char)(l2 >> 24), (unsigned char)l2,         (unsigned char)(l2 >> 8),
        (unsigned char)(l3 >> 24), (unsigned char)(l3 >> 16), (unsigned char)(l3 >> 8),  (unsigned char)l3,
        (unsigned char)(l4 >> 24), (unsigned char)(l4 >> 16), (unsigned char)(l4 >> 8),  (unsigned char)l4};
    std::memcpy(g.b, bytes, 16);
    return g;
}
// Ids are 16 raw bytes that may contain zeros, so a string comparison would stop too early. A null
// id matches nothing.
bool is(const char* id, const Guid& g) { return id && std::memcmp(id, g.b, 16) == 0; }

const Guid FUnknown_id = guid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
const Guid IPluginFactory_id = guid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
const Guid IComponent_id = guid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
const Guid IAudioProcessor_id = guid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
const Guid IEditController_id = guid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
const Guid IPlugView_id = guid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
const Guid IPlugFrame_id = guid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
const Guid IPluginBase_id = guid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
const Guid IConnectionPoint_id = guid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
const Guid IMessage_id = guid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
const Guid IHostApplication_id = guid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

// Success is 0, so results have to be compared with ok and not tested for truth; false_ is a plain
// refusal.
constexpr tresult ok = 0, no_interface = static_cast<tresult>(0x80004002u), false_ = 1;

// The single-component class, the component of the class with a separate controller, that
// controller: the same bytes but the last.
const unsigned char class_id[16] = {0x50, 0x6c, 0x69, 0x78, 0x57, 0x69, 0x6e, 0x54,
                                    0x65, 0x73, 0x74, 0x00, 0x00, 0x00, 0x00, 0x01};
// The first 15 bytes must match class_id and the last one selects the class, so an id ending in 2
// passes is_class(cid, 2) only.
bool is_class(const char* cid, unsigned char last) {
    return cid && std::memcmp(cid, class_id, 15) == 0 && static_cast<unsigned char>(cid[15]) == last;
}

void trace(const std::string& event) {
    using Trace = void (*)(const char*);
    if (auto f = reinterpret_cast<Trace>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "plix_test_trace"))))
        f(event.c_str());
}

// Callers set defaults first and ignore the result. True needs both numbers, yet "800" alone has
// already changed w.
bool env_size(const char* name, int& w, int& h) {
    const char* v = std::getenv(name);
    return v && std::sscanf(v, "%dx%d", &w, &h) == 2;
}
// Unset and non-numeric values both give 0, which the callers take as off or no delay.
int env_int(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

HMODULE this_module() {
    HMODULE m = nullptr;
    // Finds the DLL by the address of one of its own functions, since a null module name would
    // give the exe. The unchanged-refcount flag takes no reference, which would otherwise keep the
    // module loaded after the host frees it.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&trace), &m);
    return m;
}

LRESULT CALLBACK view_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Born with a count of 1 that belongs to createView's caller, and deletes itself when the count
// reaches 0.
class View final : public IPlugView {
public:
    tresult queryInterface(const char* id, void** obj) override {
        if (is(id, FUnknown_id) || is(id, IPlugView_id)) {
            addRef();
            *obj = this;
            return ok;
        }
        *obj = nullptr;
        return no_interface;
    }
    uint32_t addRef() override { return ++count_; }
    uint32_t release() override {
        // The new count is kept in a local because count_ no longer exists after delete this.
        const uint32_t left = --count_;
        if (left == 0) {
            trace("view released");
            delete this;
        }
        return left;
    }
    tresult isPlatformTypeSupported(FIDString type) override {
        return type && std::strcmp(type, "HWND") == 0 ? ok : false_;
    }
    tresult attached(void* parent, FIDString type) override {
        if (!parent || !type || std::strcmp(type, "HWND") != 0) return false_;
        // The forced failure comes before the parent is stored, so a refused attach leaves the
        // view unchanged.
        if (env_int("PLIX_TEST_ATTACH_FAIL")) return false_;
        parent_ = static_cast<HWND>(parent);
        if (env_int("PLIX_TEST_CHILD_LATE")) {
            // The child comes only after attached has returned, from the thread's own timer.
            late = this;
            // A timer without a window is delivered through this thread's message loop, so the
            // child appears only if the thread goes on dispatching messages. The callback cannot
            // capture the view, which is why it passes through the static late. KillTimer makes it
            // fire once.
            SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
                KillTimer(nullptr, id);
                // exchange takes the view and leaves null in one step; if removed() ran first
                // there is nothing to take and no window is made.
                if (View* v = late.exchange(nullptr)) v->make_child();
            });
            trace("view attached");
            return ok;
        }
        make_child();
        trace("view attached");
        // Here a failed window makes attached fail; the late path has already answered ok by the
        // time its window is tried.
        return child_ ? ok : false_;
    }
    void make_child() {
        int w = 640, h = 480;
        // The second call overrides the first: PLIX_TEST_VIEW=800x600 with PLIX_TEST_CHILD=400x300
        // makes a 400x300 window while getSize still answers 800x600.
        env_size("PLIX_TEST_VIEW", w, h);
        env_size("PLIX_TEST_CHILD", w, h);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = view_proc;
        wc.hInstance = this_module();
        wc.lpszClassName = L"PlixWinTestView";
        // Fails for later views because the class already exists, and CreateWindowExW then uses
        // that one.
        RegisterClassExW(&wc);
        child_ = CreateWindowExW(0, L"PlixWinTestView", L"", WS_CHILD | WS_VISIBLE, 0, 0, w, h, parent_, nullptr,
                                 this_module(), nullptr);
    }
    tresult removed() override {
        // Sleeps before anything is torn down, so the child window still exists while the thread
        // is blocked.
        if (int ms = env_int("PLIX_TEST_REMOVED_DELAY_MS")) Sleep(static_cast<DWORD>(ms));
        // Cancels a late child whose timer is still pending; otherwise the callback would make a
        // window for a view already removed.
        late.store(nullptr);
        if (child_) DestroyWindow(child_);
        child_ = nullptr;
        trace("view removed");
        return ok;
    }
    tresult onWheel(float) override { return ok; }
    tresult onKeyDown(char16, int16_t, int16_t) override { return false_; }
    tresult onKeyUp(char16, int16_t, int16_t) override { return false_; }
    tresult getSize(ViewRect* r) override {
        int w = 640, h = 480;
        // The variable is read at each call, so the size can change during the life of a view.
        env_size("PLIX_TEST_VIEW", w, h);
        *r = ViewRect{0, 0, w, h};
        return ok;
    }
    tresult onSize(ViewRect*) override { return ok; }
    tresult onFocus(TBool) override { return ok; }
    tresult setFrame(IPlugFrame* f) override {
        // Stored without addRef, so the host has to keep the frame alive until it sets another or
        // null.
        frame_ = f;
        return ok;
    }
    tresult canResize() override { return false_; }
    tresult checkSizeConstraint(ViewRect*) override { return ok; }

    // Public because the exported test controls reach the host's frame through it.
    IPlugFrame* frame_ = nullptr;
    // One slot for the whole module, holding the view that waits for its late child.
    static inline std::atomic<View*> late{nullptr};

private:
    std::atomic<uint32_t> count_{1};
    HWND parent_ = nullptr;
    HWND child_ = nullptr;
};

// Borrowed, with no reference of its own: the controls that use it may be called only while the
// newest view is alive.
std::atomic<View*> last_view{nullptr};
std::atomic<int> views_made{0};

// single answers for both component and controller, while the other two roles each answer for
// their own half.
enum class Role { single, component, controller };

class Plugin final : public IComponent, public IAudioProcessor, public IEditController, public IConnectionPoint {
public:
    explicit Plugin(Role role) : role_(role) {}
    tresult queryInterface(const char* id, void** obj) override {
        void* out = nullptr;
        const bool has_component = role_ != Role::controller;
        const bool has_controller = role_ != Role::component;
        // FUnknown and IPluginBase can be reached through more than one base, so one is picked by
        // role, and always the same one. The cast to that base must come before the cast to void*,
        // or the host would call through the wrong vtable. The single role does not offer
        // IConnectionPoint.
        if (is(id, FUnknown_id) || is(id, IPluginBase_id))
            out = has_component ? static_cast<void*>(static_cast<IComponent*>(this))
                                : static_cast<void*>(static_cast<IEditController*>(this));
        else if (has_component && is(id, IComponent_id))
            out = static_cast<IComponent*>(this);
        else if (has_component && is(id, IAudioProcessor_id))
            out = static_cast<IAudioProcessor*>(this);
        else if (has_controller && is(id, IEditController_id))
            out = static_cast<IEditController*>(this);
        else if (role_ != Role::single && is(id, IConnectionPoint_id))
            out = static_cast<IConnectionPoint*>(this);
        *obj = out;
        // A failed query has already set *obj to null and takes no reference.
        if (!out) return no_interface;
        addRef();
        return ok;
    }
    uint32_t addRef() override { return ++count_; }
    uint32_t release() override {
        const uint32_t left = --count_;
        if (left == 0) {
            trace(role_ == Role::controller ? "controller released" : "plug-in released");
            delete this;
        }
        return left;
    }
    tresult initialize(FUnknown* context) override {
        if (!context) return false_;
        // The result is not checked: host_ stays null if the context offers no IHostApplication. A
        // reference gained here is given back in terminate.
        context->queryInterface(reinterpret_cast<const char*>(IHostApplication_id.b), reinterpret_cast<void**>(&host_));
        return ok;
    }
    tresult terminate() override {
        trace(role_ == Role::single ? "terminate" : role_ == Role::component ? "terminate component"
                                                                             : "terminate controller");
        if (host_) host_->release();
        // Cleared so that a second terminate does not release the host again.
        host_ = nullptr;
        return ok;
    }
    // IComponent
    tresult getControllerClassId(char* cid) override {
        if (role_ != Role::component) return false_;
        // Yields the id ending in 3, the one the factory lists at index 0 and creates as
        // Role::controller.
        std::memcpy(cid, class_id, 16);
        cid[15] = 3;
        return ok;
    }
    tresult setIoMode(IoMode) override { return ok; }
    int32_t getBusCount(MediaType type, BusDirection dir) override {
        return type == 0 && dir == 1 ? 1 : 0;  // one audio output
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo* bus) override {
        // Has to agree with getBusCount: type 0, direction 1, index 0 is the one bus there is.
        if (type != 0 || dir != 1 || index != 0) return false_;
        std::memset(bus, 0, sizeof *bus);
        bus->mediaType = 0;
        bus->direction = 1;
        bus->channelCount = 2;
        const char16_t name[] = u"Out";
        // sizeof covers the terminator too: three letters and a zero, 8 bytes.
        std::memcpy(bus->name, name, sizeof name);
        bus->flags = 1;
        return ok;
    }
    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return false_; }
    tresult activateBus(MediaType, BusDirection, int32_t, TBool) override { return ok; }
    tresult setActive(TBool) override { return ok; }
    tresult setState(IBStream*) override { return ok; }
    tresult getState(IBStream* stream) override {
        char bytes[4] = {'P', 'L', 'I', 'X'};
        int32_t written = 0;
        // A short write counts as failure: ok needs all 4 bytes taken.
        return stream && stream->write(bytes, 4, &written) == ok && written == 4 ? ok : false_;
    }
    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement*, int32_t, SpeakerArrangement*, int32_t) override { return ok; }
    tresult getBusArrangement(BusDirection, int32_t, SpeakerArrangement* a) override {
        *a = 3;
        return ok;
    }
    tresult canProcessSampleSize(int32_t s) override { return s == 0 ? ok : false_; }
    uint32_t getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup*) override { return ok; }
    tresult setProcessing(TBool) override { return ok; }
    tresult process(ProcessData*) override { return ok; }
    uint32_t getTailSamples() override { return 0; }
    // IEditController
    tresult setComponentState(IBStream* stream) override {
        // One byte more than is read, so the text stays terminated. The component's own state
        // gives "state PLIX"; a null stream gives "state " with nothing after it.
        char bytes[5] = {};
        int32_t got = 0;
        if (stream) stream->read(bytes, 4, &got);
        trace(std::string("state ") + bytes);
        return ok;
    }
    int32_t getParameterCount() override { return 1; }
    tresult getParameterInfo(int32_t index, ParameterInfo* info) override {
        if (index != 0) return false_;
        std::memset(info, 0, sizeof *info);
        info->id = 7;
        info->defaultNormalizedValue = 0.5;
        return ok;
    }
    tresult getParamStringByValue(ParamID, ParamValue, TChar*) override { return false_; }
    tresult getParamValueByString(ParamID, TChar*, ParamValue*) override { return false_; }
    // Plain values run from 0 to 10, so the default 0.5 is 5. This and plainParamToNormalized must
    // stay inverses.
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v * 10.0; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v / 10.0; }
    // Constant: a value passed to setParamNormalized is accepted but does not show up here.
    ParamValue getParamNormalized(ParamID) override { return 0.25; }
    tresult setParamNormalized(ParamID, ParamValue) override { return ok; }
    tresult setComponentHandler(IComponentHandler*) override { return ok; }
    IPlugView* createView(FIDString name) override {
        if (!name || std::strcmp(name, "editor") != 0) return nullptr;
        // The new view's first reference goes to the caller, who has to release it.
        auto* v = new View();
        last_view.store(v);
        ++views_made;
        return v;
    }
    // IConnectionPoint: the component greets its controller through a message made by the host.
    tresult connect(IConnectionPoint* other) override {
        trace(role_ == Role::component ? "component connected" : "controller connected");
        // Only the component sends. The controller's side, or a component without a host pointer,
        // still answers ok.
        if (role_ != Role::component || !other || !host_) return ok;
        IMessage* m = nullptr;
        if (host_->createInstance(nullptr, const_cast<char*>(reinterpret_cast<const char*>(IMessage_id.b)),
                                  reinterpret_cast<void**>(&m)) == ok &&
            m) {
            // Reaches the controller's notify, which traces "message hello 42". The message is
            // released right after that call, so a receiver must not keep the pointer without its
            // own reference.
            m->setMessageID("hello");
            m->getAttributes()->setInt("n", 42);
            other->notify(m);
            m->release();
        }
        return ok;
    }
    tresult disconnect(IConnectionPoint*) override { return ok; }
    tresult notify(IMessage* m) override {
        // Stays 0 when the message is null or carries no "n".
        int64_t n = 0;
        if (m && m->getAttributes()) m->getAttributes()->getInt("n", &n);
        trace(std::string("message ") + (m ? m->getMessageID() : "?") + " " + std::to_string(n));
        return ok;
    }

private:
    Role role_;
    std::atomic<uint32_t> count_{1};
    IHostApplication* host_ = nullptr;
};

// A static object that is never deleted, so addRef and release return a constant 1 and
// queryInterface need not count.
class Factory final : public IPluginFactory {
public:
    tresult queryInterface(const char* id, void** obj) override {
        if (is(id, FUnknown_id) || is(id, IPluginFactory_id)) {
            *obj = this;
            return ok;
        }
        *obj = nullptr;
        return no_interface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    tresult getFactoryInfo(PFactoryInfo* info) override {
        std::memset(info, 0, sizeof *info);
        std::strcpy(info->vendor, "Plix");
        return ok;
    }
    int32_t countClasses() override { return 3; }
    tresult getClassInfo(int32_t index, PClassInfo* info) override {
        std::memset(info, 0, sizeof *info);
        if (index == 0) {  // a controller class first: never taken for audio
            std::strcpy(info->category, "Component Controller Class");
            std::strcpy(info->name, "PlixWinTest Controller");
            std::memcpy(info->cid, class_id, 16);
            info->cid[15] = 3;
            return ok;
        }
        if (index > 2) return false_;
        std::memcpy(info->cid, class_id, 16);
        // The index doubles as the last byte of the id: index 1 creates the single role, index 2
        // the component with a separate controller.
        info->cid[15] = static_cast<char>(index);
        info->cardinality = 0x7FFFFFFF;
        std::strcpy(info->category, "Audio Module Class");
        std::strcpy(info->name, index == 1 ? "PlixWinTest" : "PlixWinTest Separate");
        return ok;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        *obj = nullptr;
        Plugin* p = is_class(cid, 1)   ? new Plugin(Role::single)
                    : is_class(cid, 2) ? new Plugin(Role::component)
                    : is_class(cid, 3) ? new Plugin(Role::controller)
                                       : nullptr;
        if (!p) return false_;
        // The object starts at 1; a successful query makes it 2 and release leaves the caller's 1.
        // If the query fails, release brings it to 0 and the object deletes itself, with its
        // release traced.
        const tresult r = p->queryInterface(iid, obj);
        p->release();
        return r;
    }
};

Factory factory;

}  // namespace

extern "C" {

__declspec(dllexport) bool InitDll() {
    trace("init function");
    if (const char* gate = std::getenv("PLIX_TEST_INIT_GATE")) {
        // Widens the name character by character, which suits plain ASCII names.
        const std::wstring name(gate, gate + std::strlen(gate));
        // If no event of that name exists, initialisation goes on at once.
        if (HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, name.c_str())) {
            // Blocks the calling thread without a time limit. "init function" is traced before the
            // wait and "init thread" after it, so the two show on which side of the gate the load
            // stands.
            WaitForSingleObject(e, INFINITE);
            CloseHandle(e);
        }
    }
    char thread[64];
    std::snprintf(thread, sizeof thread, "init thread %lu", GetCurrentThreadId());
    trace(thread);
    return true;
}

__declspec(dllexport) void ExitDll() { trace("exit function"); }

__declspec(dllexport) IPluginFactory* GetPluginFactory() { return &factory; }

// Test controls.
__declspec(dllexport) int plix_test_views_made() { return views_made.load(); }
__declspec(dllexport) int plix_test_request_resize(int w, int h) {
    View* v = last_view.load();
    // -1 means that there is no view or no frame; otherwise the host's own result comes back.
    if (!v || !v->frame_) return -1;
    ViewRect r{0, 0, w, h};
    return v->frame_->resizeView(v, &r);
}

// The frame's answer to a query for IPlugFrame (or, with 0, for IPluginFactory), and whether the
// query raised its count: the count after one more addRef and release, less the count before.
__declspec(dllexport) int plix_test_query_frame(int plug_frame, int* raised) {
    View* v = last_view.load();
    if (!v || !v->frame_) return -1;
    // release returns the count that is left, so the pair reads it without changing it: at 2 it
    // goes to 3 and back to 2. If the query then adds a reference, after is 3 and *raised is 1.
    const uint32_t before = (v->frame_->addRef(), v->frame_->release());
    void* obj = nullptr;
    const tresult r = v->frame_->queryInterface(
        reinterpret_cast<const char*>((plug_frame ? IPlugFrame_id : IPluginFactory_id).b), &obj);
    const uint32_t after = (v->frame_->addRef(), v->frame_->release());
    *raised = static_cast<int>(after - before);
    // Gives back the query's reference only after the count has been measured. On the early -1
    // return *raised is not written.
    if (obj) static_cast<IPlugFrame*>(obj)->release();
    return r;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Windows sends this reason at process exit too, not just when the host frees the library.
    if (reason == DLL_PROCESS_DETACH) trace("module freed");
    return TRUE;
}

}  // extern "C"
