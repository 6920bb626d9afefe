// The VST3 host objects that carry data and touch no system service: the memory stream, the
// event and parameter-change lists, the attribute list and message, and the text conversions.
// Every build of the workstation compiles this file, the Windows layer included.
#include "plugin_hosting/vst3_host.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace plix::vst3 {

namespace {

// A null id becomes the empty key instead of an error. Setters and getters both build their keys
// here, so a value stored under an id is found again under the same id.
std::string key_of(IAttributeList::AttrID id) { return id ? utf8::lossy(id) : std::string(); }

// Picks the shortest UTF-8 form for the code point; each following byte carries six bits. 0x20AC
// takes the three-byte branch and gives E2 82 AC. Surrogates are not checked here: utf16_to_utf8
// replaces them before calling.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string utf16_to_utf8(const char16_t* units, size_t max_units) {
    // The bound is tested before the unit is read, so an array filled to the end without a zero is
    // not read past max_units.
    size_t n = 0;
    while (n < max_units && units[n] != 0) ++n;
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Each half of a pair carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600. The extra step of i then skips the low half, which would
            // otherwise come out as a second character, U+FFFD.
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

void copy_to_string128(std::u16string_view text, TChar* out) {
    // 127 leaves the last of the 128 units for the zero, so `out` needs room for n + 1 units.
    const size_t n = std::min<size_t>(text.size(), 127);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

std::string restart_flag_names(int32_t flags) {
    // The position in this table is the bit number, so the order must not change. Flags 0xA have
    // bits 1 and 3 set and give "kIoChanged | kLatencyChanged"; bits beyond the table are ignored.
    static constexpr const char* names[] = {"kReloadComponent",
                                            "kIoChanged",
                                            "kParamValuesChanged",
                                            "kLatencyChanged",
                                            "kParamTitlesChanged",
                                            "kMidiCCAssignmentChanged",
                                            "kNoteExpressionChanged",
                                            "kIoTitlesChanged",
                                            "kPrefetchableSupportChanged",
                                            "kRoutingInfoChanged",
                                            "kKeyswitchChanged"};
    std::string out;
    for (size_t bit = 0; bit < std::size(names); ++bit) {
        if (!(static_cast<uint32_t>(flags) & (1u << bit))) continue;
        if (!out.empty()) out += " | ";
        out += names[bit];
    }
    return out.empty() ? "none" : out;
}

// ---- memory stream ----

tresult Vst3MemoryStream::read(void* buffer, int32_t numBytes, int32_t* numBytesRead) {
    const auto size = static_cast<int64_t>(bytes_.size());
    // A seek may have left the position past the end, hence the first test. With 10 bytes,
    // position 7 and a request for 8, n is 3; at the end it is 0, which still counts as success,
    // so callers must look at numBytesRead.
    int64_t n = position_ >= size ? 0 : std::min<int64_t>(std::max<int32_t>(numBytes, 0), size - position_);
    if (n > 0 && !buffer) return kInvalidArgument;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    if (numBytesRead) *numBytesRead = static_cast<int32_t>(n);
    return kResultOk;
}

tresult Vst3MemoryStream::write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
    // A negative count is a plug-in error: nothing is written.
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
    const auto end = position_ + numBytes;
    // Grows before the copy, since resizing can move the storage. A position past the end leaves a
    // gap of zeros: 4 bytes, position 6 and a write of 2 give 8 bytes, with bytes 4 and 5 zero.
    // Writes inside the stream overwrite and keep its size.
    if (end > static_cast<int64_t>(bytes_.size())) bytes_.resize(static_cast<size_t>(end), 0);
    if (numBytes > 0) std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(numBytes));
    position_ = end;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult Vst3MemoryStream::seek(int64_t pos, int32_t mode, int64_t* result) {
    int64_t target = 0;
    switch (mode) {
        case kIBSeekSet: target = pos; break;
        case kIBSeekCur: target = position_ + pos; break;
        case kIBSeekEnd: target = static_cast<int64_t>(bytes_.size()) + pos; break;
        default: return kInvalidArgument;
    }
    // Checked before the position is changed, so a refused seek leaves the stream where it was.
    // There is no upper limit: read and write both cope with a position past the end.
    if (target < 0) return kInvalidArgument;
    position_ = target;
    if (result) *result = target;
    return kResultOk;
}

tresult Vst3MemoryStream::tell(int64_t* pos) {
    if (pos) *pos = position_;
    return kResultOk;
}

// ---- event list ----

tresult Vst3EventList::getEvent(int32_t index, Event* e) {
    if (index < 0 || static_cast<size_t>(index) >= events_.size() || !e) return kInvalidArgument;
    *e = events_[static_cast<size_t>(index)];
    return kResultOk;
}

// The plug-in's way in: unlike add_within_room it may grow the vector, and so allocate.
tresult Vst3EventList::addEvent(Event* e) {
    if (!e) return kInvalidArgument;
    events_.push_back(*e);
    return kResultOk;
}

// ---- parameter queues ----

Vst3ParamValueQueue::Vst3ParamValueQueue(ParamID id, size_t fixed_room) : id_(id), fixed_room_(fixed_room) {
    // Reserving the whole room now means that addPoint never reallocates a pooled queue.
    if (fixed_room_) points_.reserve(fixed_room_);
}

tresult Vst3ParamValueQueue::getPoint(int32_t index, int32_t* sampleOffset, ParamValue* value) {
    if (index < 0 || static_cast<size_t>(index) >= points_.size()) return kInvalidArgument;
    const auto& p = points_[static_cast<size_t>(index)];
    if (sampleOffset) *sampleOffset = p.offset;
    if (value) *value = p.value;
    return kResultOk;
}

tresult Vst3ParamValueQueue::addPoint(int32_t sampleOffset, ParamValue value, int32_t* index) {
    // A full queue refuses the point, leaves `index` unwritten and counts the loss. reuse does not
    // reset that count, so it covers the whole life of the queue.
    if (fixed_room_ && points_.size() >= fixed_room_) {
        ++dropped_;
        return kResultFalse;
    }
    points_.push_back({sampleOffset, value});
    if (index) *index = static_cast<int32_t>(points_.size() - 1);
    return kResultOk;
}

Vst3ParameterChanges::Vst3ParameterChanges(size_t queues, size_t points) : pooled_(queues > 0), points_per_queue_(points) {
    queues_.reserve(std::max<size_t>(queues, 16));
    // At least one point, because a room of 0 would mean a queue that grows without limit.
    for (size_t i = 0; i < queues; ++i) queues_.push_back(new Vst3ParamValueQueue(0, std::max<size_t>(points, 1)));
}

Vst3ParameterChanges::~Vst3ParameterChanges() {
    for (auto* q : queues_) q->release();
}

IParamValueQueue* Vst3ParameterChanges::getParameterData(int32_t index) {
    // Compared with used_, not with the size of queues_, which in a pool also counts idle queues.
    // The returned pointer carries no added reference.
    if (index < 0 || static_cast<size_t>(index) >= used_) return nullptr;
    return queues_[static_cast<size_t>(index)];
}

Vst3ParamValueQueue* Vst3ParameterChanges::add_queue(ParamID id) {
    if (pooled_) {
        if (used_ >= queues_.size()) return nullptr;
        auto* q = queues_[used_++];
        q->reuse(id);
        return q;
    }
    queues_.push_back(new Vst3ParamValueQueue(id));
    // Without a pool used_ follows the vector's size, so lookups and counts work the same way in
    // both modes.
    used_ = queues_.size();
    return queues_.back();
}

IParamValueQueue* Vst3ParameterChanges::addParameterData(const ParamID* id, int32_t* index) {
    if (!id) return nullptr;
    // Takes a new queue without looking for one that already has this id; add_change is the one
    // that searches first.
    auto* q = add_queue(*id);
    if (!q) {
        ++dropped_;
        return nullptr;
    }
    if (index) *index = static_cast<int32_t>(used_ - 1);
    return q;
}

void Vst3ParameterChanges::clear() {
    if (pooled_) {
        for (size_t i = 0; i < used_; ++i) queues_[i]->reuse(0);
    } else {
        for (auto* q : queues_) {
            // Emptied before the release, so that a plug-in still holding a reference sees no
            // stale points.
            q->reuse(0);
            q->release();
        }
        queues_.clear();
    }
    used_ = 0;
}

bool Vst3ParameterChanges::add_change(ParamID id, int32_t offset, ParamValue value) {
    Vst3ParamValueQueue* q = nullptr;
    // Stops at used_: idle pooled queues carry id 0 and would wrongly match a change of parameter
    // 0.
    for (size_t i = 0; i < used_; ++i)
        if (queues_[i]->getParameterId() == id) {
            q = queues_[i];
            break;
        }
    if (!q) q = add_queue(id);
    if (!q) {
        ++dropped_;
        return false;
    }
    // A point refused here is counted by the queue itself, so dropped_ is left alone.
    return q->addPoint(offset, value, nullptr) == kResultOk;
}

// Adds the changes that found no queue to the points that the queues refused.
size_t Vst3ParameterChanges::dropped() const {
    size_t n = dropped_;
    for (auto* q : queues_) n += q->dropped();
    return n;
}

// ---- attribute list and message ----

tresult Vst3AttributeList::setInt(AttrID id, int64_t value) {
    // One key holds one value of one type: setting an integer replaces a float stored under the
    // same id, and getFloat then fails.
    values_[key_of(id)] = value;
    return kResultOk;
}

tresult Vst3AttributeList::getInt(AttrID id, int64_t* value) {
    auto it = values_.find(key_of(id));
    // Another type is treated like a missing key, without conversion; the test also keeps std::get
    // from throwing.
    if (it == values_.end() || !std::holds_alternative<int64_t>(it->second)) return kResultFalse;
    if (value) *value = std::get<int64_t>(it->second);
    return kResultOk;
}

tresult Vst3AttributeList::setFloat(AttrID id, double value) {
    values_[key_of(id)] = value;
    return kResultOk;
}

tresult Vst3AttributeList::getFloat(AttrID id, double* value) {
    auto it = values_.find(key_of(id));
    if (it == values_.end() || !std::holds_alternative<double>(it->second)) return kResultFalse;
    if (value) *value = std::get<double>(it->second);
    return kResultOk;
}

tresult Vst3AttributeList::setString(AttrID id, const TChar* string) {
    if (!string) return kInvalidArgument;
    size_t n = 0;
    while (string[n] != 0) ++n;
    values_[key_of(id)] = std::u16string(string, n + 1);  // terminator included
    return kResultOk;
}

tresult Vst3AttributeList::getString(AttrID id, TChar* string, uint32_t sizeInBytes) {
    auto it = values_.find(key_of(id));
    if (it == values_.end() || !std::holds_alternative<std::u16string>(it->second)) return kResultFalse;
    if (!string || sizeInBytes == 0) return kInvalidArgument;
    const auto& units = std::get<std::u16string>(it->second);
    // The size is in bytes, the copy in 16-bit units. "abc" is stored as 4 units with its zero, so
    // 8 bytes hold it exactly.
    const size_t room = sizeInBytes / 2;
    const size_t n = std::min(room, units.size());
    std::copy_n(units.data(), n, string);
    if (n < room) string[n] = 0;
    return kResultOk;
}

tresult Vst3AttributeList::setBinary(AttrID id, const void* data, uint32_t sizeInBytes) {
    if (!data && sizeInBytes != 0) return kInvalidArgument;
    const auto* p = static_cast<const uint8_t*>(data);
    // Null data with size 0 stores an empty value, so getBinary finds the key and reports 0 bytes.
    values_[key_of(id)] = p ? std::vector<uint8_t>(p, p + sizeInBytes) : std::vector<uint8_t>();
    return kResultOk;
}

tresult Vst3AttributeList::getBinary(AttrID id, const void** data, uint32_t* sizeInBytes) {
    auto it = values_.find(key_of(id));
    if (it == values_.end() || !std::holds_alternative<std::vector<uint8_t>>(it->second)) return kResultFalse;
    const auto& b = std::get<std::vector<uint8_t>>(it->second);
    // Lends the stored bytes without copying: the pointer holds until this key is set again or the
    // list is destroyed.
    if (data) *data = b.data();
    if (sizeInBytes) *sizeInBytes = static_cast<uint32_t>(b.size());
    return kResultOk;
}

Vst3Message::Vst3Message() : attributes_(new Vst3AttributeList()) {}
// Gives up only the message's own reference; a plug-in that added one to the list can go on using
// it.
Vst3Message::~Vst3Message() { attributes_->release(); }

}  // namespace plix::vst3
