/*
 * Numbers URIs and turns the numbers back into strings. The plug-in callbacks reach the table
 * through their handle and go to map, which adds the NUL byte that map_key expects, or to unmap,
 * which returns the stored key in place.
 */
#include "plugin_hosting/lv2_urid.hpp"

#include <cstring>

namespace plix::plugin_hosting {

UridTable& UridTable::global() {
    static auto* table = new UridTable();  // never destroyed: plug-ins may map while the process ends
    return *table;
}

uint32_t UridTable::map_key(std::string_view key) {
    std::lock_guard lock(mutex_);
    std::string k(key);
    if (auto it = ids_.find(k); it != ids_.end()) return it->second;
    auto stored = std::make_unique<char[]>(key.size() + 1);
    std::memcpy(stored.get(), key.data(), key.size());
    stored[key.size()] = '\0';
    keys_.push_back(std::move(stored));
    // The id is the size after the push, so the first key gets 1 and sits at keys_[0]. unmap
    // reverses this with urid - 1, and 0 stays free to mean no URI.
    const auto id = static_cast<uint32_t>(keys_.size());
    ids_.emplace(std::move(k), id);
    return id;
}

uint32_t UridTable::map(std::string_view uri) {
    std::string key(uri);
    key.push_back('\0');
    return map_key(key);
}

const char* UridTable::unmap(uint32_t urid) const {
    std::lock_guard lock(mutex_);
    if (urid == 0 || urid > keys_.size()) return nullptr;
    return keys_[urid - 1].get();
}

std::optional<std::string> UridTable::uri_of(uint32_t urid) const {
    const char* key = unmap(urid);
    if (!key) return std::nullopt;
    return std::string(key);
}

namespace lv2 {

LV2_URID urid_map(LV2_URID_Map_Handle handle, const char* uri) {
    if (!handle || !uri) return 0;
    return static_cast<UridTable*>(handle)->map(uri);
}

const char* urid_unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    if (!handle) return nullptr;
    return static_cast<UridTable*>(handle)->unmap(urid);
}

}  // namespace lv2

}  // namespace plix::plugin_hosting
