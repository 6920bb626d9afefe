/*
 * Converts a plug-in's LV2 state and its control values to a byte blob and back. Saving collects
 * properties through the `store` callback, adds the control values as one more property and
 * encodes the whole. Restoring has two steps: `prepare_restore` decodes, checks and maps URIs
 * without calling the plug-in, and `apply_restore` then lets the plug-in fetch the properties
 * through `retrieve`. URIs are stored in place of numeric ids because the ids hold only within one
 * process.
 */
#include "plugin_hosting/lv2_state.hpp"

#include "base/utf8.hpp"
#include "plugin_hosting/lv2_urid.hpp"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <fmt/core.h>

#include <cstring>
#include <unordered_map>

namespace plix::plugin_hosting::lv2 {

namespace {

// Callers name `T` explicitly, and that fixes the field's width in the blob whatever the
// argument's own type is.
template <class T>
void put(std::vector<uint8_t>& out, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));  // the machines we build for are little-endian
    out.insert(out.end(), b, b + sizeof(T));
}

// An 8-byte length comes first, so "abc" takes 11 bytes and empty data takes 8.
void put_bytes(std::vector<uint8_t>& out, const void* data, size_t n) {
    put<uint64_t>(out, n);
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + n);
}

// Keeps a reference, so the bytes must outlive the reader. `at` never passes the end, which is why
// `bytes.size() - at` cannot wrap below zero.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;

    template <class T>
    Result<T> get(const char* what) {
        if (bytes.size() - at < sizeof(T)) return fail(fmt::format("LV2 state blob ends inside the {}", what));
        T v;
        std::memcpy(&v, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    Result<std::vector<uint8_t>> raw(const char* what) {
        auto n = get<uint64_t>(what);
        if (!n.ok()) return fail(n.error());
        // The length is compared with the bytes left instead of being added to `at`, where a huge
        // value could overflow. The test also comes before the copy, so a false length allocates
        // nothing.
        if (n.value() > bytes.size() - at)
            return fail(fmt::format("LV2 state blob: the {} is longer than the bytes left", what));
        std::vector<uint8_t> out(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + n.value()));
        at += n.value();
        return out;
    }
    Result<std::string> text(const char* what) {
        auto b = raw(what);
        if (!b.ok()) return fail(b.error());
        std::string s(b.value().begin(), b.value().end());
        if (!utf8::valid(s)) return fail(fmt::format("LV2 state blob: the {} is not valid UTF-8", what));
        return s;
    }
};

// `failed` remembers a refused property even when the plug-in ignores the status `store` returned
// and reports success; `save_state` checks both.
struct SaveContext {
    std::vector<StateProperty> properties;
    UridTable* table = nullptr;
    uint32_t urid_type = 0;
    bool failed = false;
};

// Called by the plug-in during its `save`, once per property. The value is copied before
// returning, as the plug-in's memory need not last longer. A null value is accepted only with size
// 0.
LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                       uint32_t flags) {
    auto& c = *static_cast<SaveContext*>(handle);
    auto key_uri = c.table->uri_of(key);
    auto type_uri = c.table->uri_of(type);
    if (!key_uri || !type_uri || (!value && size > 0)) {
        c.failed = true;
        return LV2_STATE_ERR_UNKNOWN;
    }
    StateProperty p{utf8::lossy(*key_uri), utf8::lossy(*type_uri), {}, flags};
    if (type == c.urid_type && size == sizeof(uint32_t)) {
        // A URID means nothing in another process: keep the URI it names.
        uint32_t id;
        // Copied out because the plug-in's pointer need not be aligned for a 32-bit read.
        std::memcpy(&id, value, sizeof id);
        auto uri = c.table->uri_of(id);
        if (!uri) {
            c.failed = true;
            return LV2_STATE_ERR_UNKNOWN;
        }
        p.value.assign(uri->begin(), uri->end());
    } else if (size) {
        const auto* b = static_cast<const uint8_t*>(value);
        p.value.assign(b, b + size);
    }
    c.properties.push_back(std::move(p));
    return LV2_STATE_SUCCESS;
}

// Called by the plug-in during its `restore`. The returned pointer leads into the prepared table,
// so it is good only while that table lives unchanged. Each of the three result pointers may be
// null.
const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    const auto& table = *static_cast<const std::unordered_map<uint32_t, RestoredProperty>*>(handle);
    auto it = table.find(key);
    if (it == table.end()) {
        if (size) *size = 0;
        if (type) *type = 0;
        if (flags) *flags = 0;
        return nullptr;
    }
    if (size) *size = it->second.value.size();
    if (type) *type = it->second.type;
    if (flags) *flags = it->second.flags;
    // A stored empty value is still there: never answer it with null.
    static const uint8_t empty = 0;
    return it->second.value.empty() ? &empty : it->second.value.data();
}

// The record is an 8-byte count followed by 8 bytes for each control input, port and then value,
// so two inputs take 24 bytes. A port missing from `values` is written as 0, which keeps the count
// true.
StateProperty control_record(const Lv2Instance& inst, std::span<const float> values) {
    StateProperty p{control_values_key, control_values_type, {}, 0};
    put<uint64_t>(p.value, inst.control_inputs.size());
    for (uint32_t port : inst.control_inputs) {
        put<uint32_t>(p.value, port);
        put<float>(p.value, port < values.size() ? values[port] : 0.0f);
    }
    return p;
}

void read_control_record(const Lv2Instance& inst, const std::vector<uint8_t>& v, std::vector<Lv2ControlEntry>& out) {
    if (v.size() < 8) return;
    uint64_t count;
    std::memcpy(&count, v.data(), 8);
    // Dividing the length avoids multiplying an unchecked count, which could overflow. A 24-byte
    // record has room for (24 - 8) / 8 = 2 entries, so a count of 3 is refused.
    if (count > (v.size() - 8) / 8) return;  // too short for the count: ignored as a whole
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t port;
        float value;
        std::memcpy(&port, v.data() + 8 + 8 * i, 4);
        std::memcpy(&value, v.data() + 12 + 8 * i, 4);
        // Ports that are not control inputs of this instance are left out, so later writes can
        // index `control_values` with the port directly.
        if (inst.is_control_input(port)) out.push_back({port, value});
    }
}

}  // namespace

// Fields follow each other without padding, in the order `decode_state` reads them; the two must
// change together. With an empty URI and no properties the result is 4 + 8 + 8 = 20 bytes.
std::vector<uint8_t> encode_state(const StateBlob& blob) {
    std::vector<uint8_t> out;
    put<uint32_t>(out, blob.version);
    put_bytes(out, blob.plugin_uri.data(), blob.plugin_uri.size());
    put<uint64_t>(out, blob.properties.size());
    for (const auto& p : blob.properties) {
        put_bytes(out, p.key.data(), p.key.size());
        put_bytes(out, p.type.data(), p.type.size());
        put<uint32_t>(out, p.flags);
        put_bytes(out, p.value.data(), p.value.size());
    }
    return out;
}

// Checks only the structure: the version and the plug-in URI are returned as found and judged by
// `prepare_restore`. The first failed read ends decoding, and no partial blob is returned.
Result<StateBlob> decode_state(const std::vector<uint8_t>& bytes) {
    Reader r{bytes};
    StateBlob blob;
    auto version = r.get<uint32_t>("version");
    if (!version.ok()) return fail(version.error());
    blob.version = version.value();
    auto uri = r.text("plug-in URI");
    if (!uri.ok()) return fail(uri.error());
    blob.plugin_uri = std::move(uri.value());
    auto count = r.get<uint64_t>("property count");
    if (!count.ok()) return fail(count.error());
    // The count is not used to reserve memory. One that is too high simply fails at the first read
    // past the end.
    for (uint64_t i = 0; i < count.value(); ++i) {
        StateProperty p;
        auto key = r.text("property key");
        if (!key.ok()) return fail(key.error());
        auto type = r.text("property type");
        if (!type.ok()) return fail(type.error());
        auto flags = r.get<uint32_t>("property flags");
        if (!flags.ok()) return fail(flags.error());
        auto value = r.raw("property value");
        if (!value.ok()) return fail(value.error());
        blob.properties.push_back({std::move(key.value()), std::move(type.value()), std::move(value.value()), flags.value()});
    }
    return blob;
}

// The control values are passed in so that a caller can save a snapshot instead of the live
// values. If the plug-in's part fails, the whole save fails and no blob with control values alone
// is made.
Result<std::vector<uint8_t>> save_state(Lv2Instance& inst, std::span<const float> control_values) {
    StateBlob blob;
    blob.plugin_uri = inst.plugin_uri;
    if (inst.state_interface) {
        auto& table = UridTable::global();
        if (!inst.state_interface->save) return fail("LV2 state interface has no save()");
        SaveContext c;
        c.table = &table;
        c.urid_type = table.map(LV2_ATOM__URID);
        const auto status = inst.state_interface->save(inst.handle, &store, &c, 0, inst.features.data());
        if (status != LV2_STATE_SUCCESS || c.failed)
            return fail(fmt::format("LV2 state save failed (status {})", static_cast<int>(status)));
        blob.properties = std::move(c.properties);
    }
    // Added for every plug-in, so one without a state interface still saves its controls.
    blob.properties.push_back(control_record(inst, control_values));
    return encode_state(blob);
}

// Reads the live control values, so nothing may be writing them during the call.
Result<std::vector<uint8_t>> save_state(Lv2Instance& inst) { return save_state(inst, inst.control_values); }

// Failures come in two kinds. A bad blob, a wrong version or another plug-in's URI fails outright,
// with nothing to apply; later problems go into `prepared.error`, beside control values that
// remain usable.
Result<PreparedRestore> prepare_restore(const Lv2Instance& inst, const std::vector<uint8_t>& bytes) {
    auto decoded = decode_state(bytes);
    if (!decoded.ok()) return fail(decoded.error());
    const auto& blob = decoded.value();
    if (blob.version != 1) return fail(fmt::format("unsupported LV2 state blob version {}", blob.version));
    if (blob.plugin_uri != inst.plugin_uri)
        return fail(fmt::format("state blob is for '{}', not '{}'", blob.plugin_uri, inst.plugin_uri));
    PreparedRestore prepared;
    std::vector<const StateProperty*> kept;
    for (const auto& p : blob.properties) {
        if (p.key == control_values_key) read_control_record(inst, p.value, prepared.controls);
        else kept.push_back(&p);
    }
    // A blob with control values alone needs no state interface and is complete here.
    if (kept.empty()) return prepared;
    // From here a failure leaves the blob's control values to be applied all the same.
    const auto refused = [&prepared](std::string why) {
        // Properties mapped before the problem was found are dropped, so a partial set is never
        // offered to the plug-in.
        prepared.properties.clear();
        prepared.error = std::move(why);
        return std::move(prepared);
    };
    if (!inst.state_interface)
        return refused(fmt::format("state blob has plugin properties but '{}' exposes no state interface", inst.plugin_uri));
    if (!inst.state_interface->restore) return refused("LV2 state interface has no restore()");
    auto& table = UridTable::global();
    const uint32_t urid_type = table.map(LV2_ATOM__URID);
    for (const auto* p : kept) {
        // URIs are C strings in LV2, where an embedded nul would cut the text short and name a
        // different URI.
        for (const std::string* s : {&p->key, &p->type})
            if (auto at = s->find('\0'); at != std::string::npos)
                return refused(fmt::format("nul byte found in provided data at position: {}", at));
        const uint32_t key = table.map(p->key);
        const uint32_t type = table.map(p->type);
        RestoredProperty r{p->value, type, p->flags};
        // The reverse of the step in `store`: the saved URI text is replaced by the 4-byte id it
        // has in this process.
        if (type == urid_type) {
            const uint32_t id = table.map(std::string(p->value.begin(), p->value.end()));
            r.value.resize(sizeof id);
            std::memcpy(r.value.data(), &id, sizeof id);
        }
        // If a key occurs twice, the later property replaces the earlier one.
        prepared.properties[key] = std::move(r);
    }
    return prepared;
}

// Runs the plug-in's own restore, so the plug-in must not be processing meanwhile. The state
// interface needs no test here: properties are non-empty only when `prepare_restore` found both it
// and its `restore`.
Status apply_restore(Lv2Instance& inst, const PreparedRestore& prepared) {
    if (!prepared.error.empty()) return fail(prepared.error);
    if (prepared.properties.empty()) return {};
    // The cast only satisfies the C signature; `retrieve` reads the table as const.
    const auto status = inst.state_interface->restore(
        inst.handle, &retrieve, const_cast<std::unordered_map<uint32_t, RestoredProperty>*>(&prepared.properties), 0,
        inst.features.data());
    if (status != LV2_STATE_SUCCESS) return fail(fmt::format("LV2 state restore failed (status {})", static_cast<int>(status)));
    return {};
}

Status restore_state(Lv2Instance& inst, const std::vector<uint8_t>& bytes) {
    auto prepared = prepare_restore(inst, bytes);
    if (!prepared.ok()) return fail(prepared.error());
    // Set before the plug-in's restore, so the control values hold even when that part reports an
    // error. A failed preparation returns earlier and changes nothing.
    for (const auto& c : prepared.value().controls) inst.control_values[c.port] = c.value;
    return apply_restore(inst, prepared.value());
}

}  // namespace plix::plugin_hosting::lv2
