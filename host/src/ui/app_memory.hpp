#pragma once
// Memory shared by every window of the application, in place of the toolkit's per-context
// memory: each OS window has its own toolkit context, but a drag that starts in one window and
// ends in another, or a request from a dialog to a panel, must see the same store. Entries are
// keyed by an id and their type. Temporary entries live until taken or until the store is told
// to forget them; persistent entries are view state that lives for the whole run.

#include <imgui.h>

#include <any>
#include <functional>
#include <optional>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace plix::ui {

class AppMemory {
public:
    template <class T>
    void insert_temp(ImGuiID id, T value) {
        temp_[Key{id, typeid(T)}] = std::move(value);
    }
    template <class T>
    void insert_persisted(ImGuiID id, T value) {
        persisted_[Key{id, typeid(T)}] = std::move(value);
    }
    // The temporary entry of this id and type, or null.
    template <class T>
    T* get_temp(ImGuiID id) {
        return find<T>(temp_, id);
    }
    template <class T>
    T* get_persisted(ImGuiID id) {
        return find<T>(persisted_, id);
    }
    // The persistent entry, created from `make` when absent.
    template <class T, class Make>
    T& persisted_or(ImGuiID id, Make&& make) {
        if (T* v = get_persisted<T>(id)) return *v;
        auto& slot = persisted_[Key{id, typeid(T)}];
        slot = T(std::forward<Make>(make)());
        return *std::any_cast<T>(&slot);
    }
    // Removes the temporary entry and hands it over: the consumer of a request takes it in the
    // frame in which it acts on it.
    template <class T>
    std::optional<T> take_temp(ImGuiID id) {
        auto it = temp_.find(Key{id, typeid(T)});
        if (it == temp_.end()) return std::nullopt;
        std::optional<T> out(std::move(*std::any_cast<T>(&it->second)));
        temp_.erase(it);
        return out;
    }
    template <class T>
    void remove(ImGuiID id) {
        temp_.erase(Key{id, typeid(T)});
        persisted_.erase(Key{id, typeid(T)});
    }
    void forget_temporary() { temp_.clear(); }
    std::size_t temp_count() const { return temp_.size(); }

private:
    struct Key {
        ImGuiID id;
        std::type_index type;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<ImGuiID>{}(k.id) * 31u ^ k.type.hash_code();
        }
    };
    using Map = std::unordered_map<Key, std::any, KeyHash>;

    template <class T>
    static T* find(Map& map, ImGuiID id) {
        auto it = map.find(Key{id, typeid(T)});
        return it == map.end() ? nullptr : std::any_cast<T>(&it->second);
    }

    Map temp_;
    Map persisted_;
};

// The id of a text key, the same in every window (the toolkit's ids depend on its id stack).
ImGuiID memory_id(std::string_view key);

}  // namespace plix::ui
