#pragma once
// The tagged union that carries one engine command. The command list has a couple of hundred
// alternatives; std::variant stores them in a recursive union and resolves its converting
// constructor against every alternative, which made each translation unit that builds, moves or
// visits a command take minutes and gigabytes to compile. This one is flat: aligned storage, an
// index, and one table of functions per operation.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace plix::commands {

namespace detail {
template <class T, class... Ts>
constexpr std::size_t index_in_list() {
    constexpr bool matches[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i)
        if (matches[i]) return i;
    return sizeof...(Ts);
}
template <class First, class...>
struct FirstOf {
    using type = First;
};
}  // namespace detail

template <class... Ts>
class CommandUnion {
    using First = typename detail::FirstOf<Ts...>::type;

public:
    static constexpr std::size_t size = sizeof...(Ts);
    template <class T>
    static constexpr std::size_t index_of = detail::index_in_list<T, Ts...>();
    template <class T>
    static constexpr bool alternative = index_of<T> < size;

    CommandUnion() noexcept(std::is_nothrow_default_constructible_v<First>) {
        ::new (static_cast<void*>(storage_)) First();
        index_ = 0;
    }
    template <class T>
        requires alternative<std::decay_t<T>>
    CommandUnion(T&& value) {
        using D = std::decay_t<T>;
        ::new (static_cast<void*>(storage_)) D(std::forward<T>(value));
        index_ = static_cast<std::uint16_t>(index_of<D>);
    }
    CommandUnion(CommandUnion&& other) noexcept {
        kMove[other.index_](storage_, other.storage_);
        index_ = other.index_;
    }
    CommandUnion& operator=(CommandUnion&& other) noexcept {
        if (this != &other) {
            kDestroy[index_](storage_);
            kMove[other.index_](storage_, other.storage_);
            index_ = other.index_;
        }
        return *this;
    }
    CommandUnion(const CommandUnion&) = delete;
    CommandUnion& operator=(const CommandUnion&) = delete;
    ~CommandUnion() { kDestroy[index_](storage_); }

    std::size_t index() const noexcept { return index_; }

    template <class T>
    bool holds() const noexcept {
        static_assert(alternative<T>, "not a command of this list");
        return index_ == index_of<T>;
    }
    template <class T>
    T* get_if() noexcept {
        return holds<T>() ? std::launder(reinterpret_cast<T*>(storage_)) : nullptr;
    }
    template <class T>
    const T* get_if() const noexcept {
        return holds<T>() ? std::launder(reinterpret_cast<const T*>(storage_)) : nullptr;
    }

    // Calls `f` with the held alternative; every call of `f` must return the same type.
    template <class F>
    decltype(auto) visit(F&& f) {
        using R = decltype(f(std::declval<First&>()));
        static constexpr R (*table[])(F&, unsigned char*) = {&call<F, R, Ts>...};
        return table[index_](f, storage_);
    }

private:
    template <class F, class R, class T>
    static R call(F& f, unsigned char* p) {
        return f(*std::launder(reinterpret_cast<T*>(p)));
    }
    template <class T>
    static void destroy_one(unsigned char* p) noexcept {
        std::launder(reinterpret_cast<T*>(p))->~T();
    }
    template <class T>
    static void move_one(unsigned char* dst, unsigned char* src) noexcept {
        ::new (static_cast<void*>(dst)) T(std::move(*std::launder(reinterpret_cast<T*>(src))));
    }
    static constexpr void (*kDestroy[])(unsigned char*) noexcept = {&destroy_one<Ts>...};
    static constexpr void (*kMove[])(unsigned char*, unsigned char*) noexcept = {&move_one<Ts>...};

    alignas(Ts...) unsigned char storage_[std::max({sizeof(Ts)...})];
    std::uint16_t index_;
};

}  // namespace plix::commands
