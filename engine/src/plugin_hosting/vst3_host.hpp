#pragma once
// The objects the workstation hands to VST3 plug-ins: the host application given to initialize,
// the component handler, a memory stream for state transfers, the event and parameter-change
// lists of every processing call, and the message and attribute list plug-ins make to talk
// between component and controller. Each object implements one interface and one reference count
// (starting at 1, owned by its maker).

#include "plugin_hosting/abi/vst3_core.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <unordered_map>
#include <variant>
#include <vector>

namespace plix::vst3 {

// The count, and the queries for FUnknown and the object's one interface.
template <class Derived, class Interface>
class HostObject : public Interface {
public:
    tresult queryInterface(const char* id, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (same_uid(id, iid("FUnknown")) || same_uid(id, Derived::own_iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32_t addRef() override { return count_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    uint32_t release() override {
        const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

protected:
    HostObject() = default;
    ~HostObject() = default;

private:
    std::atomic<uint32_t> count_{1};
};

// A reference that releases on destruction; the pointer is an interface of a plug-in or a host
// object.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}  // adopts one reference
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

class Vst3HostApplication final : public HostObject<Vst3HostApplication, IHostApplication> {
public:
    static constexpr Uid own_iid = iid("IHostApplication");
    tresult getName(TChar* name) override;
    tresult createInstance(char* cid, char* iid, void** obj) override;
};

// The process-wide host application, made on first use and never freed.
Vst3HostApplication* host_application();

class Vst3ComponentHandler final : public HostObject<Vst3ComponentHandler, IComponentHandler> {
public:
    static constexpr Uid own_iid = iid("IComponentHandler");
    Vst3ComponentHandler() = default;
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32_t flags) override;

    // Written by the plug-in (usually on "vst3-gui"), read by the node without a lock: a changed
    // count tells a new edit.
    std::atomic<double> last_value{0.0};
    std::atomic<uint32_t> last_id{0};
    std::atomic<uint32_t> edit_count{0};

private:
    friend class HostObject<Vst3ComponentHandler, IComponentHandler>;
    ~Vst3ComponentHandler() = default;
};

// The names of the set restart flags in bit order, joined by " | "; "none" without a known one.
std::string restart_flag_names(int32_t flags);

class Vst3MemoryStream final : public HostObject<Vst3MemoryStream, IBStream> {
public:
    static constexpr Uid own_iid = iid("IBStream");
    Vst3MemoryStream() = default;
    explicit Vst3MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override;
    tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override;
    tresult seek(int64_t pos, int32_t mode, int64_t* result) override;
    tresult tell(int64_t* pos) override;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    int64_t position() const { return position_; }

private:
    friend class HostObject<Vst3MemoryStream, IBStream>;
    ~Vst3MemoryStream() = default;
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
};

inline constexpr size_t event_list_room = 128;

class Vst3EventList final : public HostObject<Vst3EventList, IEventList> {
public:
    static constexpr Uid own_iid = iid("IEventList");
    Vst3EventList() { events_.reserve(event_list_room); }
    int32_t getEventCount() override { return static_cast<int32_t>(events_.size()); }
    tresult getEvent(int32_t index, Event* e) override;
    tresult addEvent(Event* e) override;

    void clear() { events_.clear(); }
    // The host's own append on the audio thread: within the room only.
    bool add_within_room(const Event& e) {
        if (events_.size() >= events_.capacity()) return false;
        events_.push_back(e);
        return true;
    }

private:
    friend class HostObject<Vst3EventList, IEventList>;
    ~Vst3EventList() = default;
    std::vector<Event> events_;
};

class Vst3ParamValueQueue final : public HostObject<Vst3ParamValueQueue, IParamValueQueue> {
public:
    static constexpr Uid own_iid = iid("IParamValueQueue");
    // A queue of a pool keeps at most `fixed_room` points and never grows; 0 grows without limit.
    explicit Vst3ParamValueQueue(ParamID id, size_t fixed_room = 0);
    ParamID getParameterId() override { return id_; }
    int32_t getPointCount() override { return static_cast<int32_t>(points_.size()); }
    tresult getPoint(int32_t index, int32_t* sampleOffset, ParamValue* value) override;
    tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t* index) override;

    void reuse(ParamID id) {
        id_ = id;
        points_.clear();
    }
    size_t dropped() const { return dropped_; }

private:
    friend class HostObject<Vst3ParamValueQueue, IParamValueQueue>;
    ~Vst3ParamValueQueue() = default;
    struct Point {
        int32_t offset;
        ParamValue value;
    };
    ParamID id_;
    size_t fixed_room_;
    std::vector<Point> points_;
    size_t dropped_ = 0;
};

class Vst3ParameterChanges final : public HostObject<Vst3ParameterChanges, IParameterChanges> {
public:
    static constexpr Uid own_iid = iid("IParameterChanges");
    // With a pool, `queues` queues of `points` points each are made now and reused for every
    // processing call: nothing is allocated or freed afterwards, since the audio thread fills
    // them, and what does not fit is dropped and counted. Without one (0 queues) every queue is
    // made when it is added.
    explicit Vst3ParameterChanges(size_t queues = 0, size_t points = 0);
    int32_t getParameterCount() override { return static_cast<int32_t>(used_); }
    IParamValueQueue* getParameterData(int32_t index) override;
    IParamValueQueue* addParameterData(const ParamID* id, int32_t* index) override;

    // Empties the list: pooled queues go back to the pool, others are released.
    void clear();
    // The host's own change of `id` at `offset`: appended to the first queue of that id, or to a
    // new one. False when it was dropped.
    bool add_change(ParamID id, int32_t offset, ParamValue value);
    // Changes dropped for want of room since the list was made.
    size_t dropped() const;

private:
    friend class HostObject<Vst3ParameterChanges, IParameterChanges>;
    ~Vst3ParameterChanges();
    Vst3ParamValueQueue* add_queue(ParamID id);

    bool pooled_;
    size_t points_per_queue_;
    std::vector<Vst3ParamValueQueue*> queues_;  // pooled: all of the pool; else: the list
    size_t used_ = 0;
    size_t dropped_ = 0;
};

class Vst3AttributeList final : public HostObject<Vst3AttributeList, IAttributeList> {
public:
    static constexpr Uid own_iid = iid("IAttributeList");
    Vst3AttributeList() = default;
    tresult setInt(AttrID id, int64_t value) override;
    tresult getInt(AttrID id, int64_t* value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double* value) override;
    tresult setString(AttrID id, const TChar* string) override;
    tresult getString(AttrID id, TChar* string, uint32_t sizeInBytes) override;
    tresult setBinary(AttrID id, const void* data, uint32_t sizeInBytes) override;
    tresult getBinary(AttrID id, const void** data, uint32_t* sizeInBytes) override;

    size_t size() const { return values_.size(); }

private:
    friend class HostObject<Vst3AttributeList, IAttributeList>;
    ~Vst3AttributeList() = default;
    using Value = std::variant<int64_t, double, std::u16string, std::vector<uint8_t>>;
    std::unordered_map<std::string, Value> values_;
};

class Vst3Message final : public HostObject<Vst3Message, IMessage> {
public:
    static constexpr Uid own_iid = iid("IMessage");
    Vst3Message();
    FIDString getMessageID() override { return id_.c_str(); }
    void setMessageID(FIDString id) override { id_ = id ? id : ""; }
    IAttributeList* getAttributes() override { return attributes_; }

private:
    friend class HostObject<Vst3Message, IMessage>;
    ~Vst3Message();
    std::string id_;
    Vst3AttributeList* attributes_;
};

// UTF-16 units up to the first zero (all of them without one) as UTF-8, an unpaired surrogate
// becoming U+FFFD.
std::string utf16_to_utf8(const char16_t* units, size_t max_units);
inline std::string string128_to_string(const String128& s) { return utf16_to_utf8(s, 128); }
// Writes `text` into a String128: at most 127 units, then a zero unit.
void copy_to_string128(std::u16string_view text, TChar* out);

}  // namespace plix::vst3
