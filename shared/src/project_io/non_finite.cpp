/*
 * Walks the whole project in step with a default-constructed one and overwrites each NaN or
 * infinity it meets with the value at the same place in the default. The walk is chosen at compile
 * time from the type of each member, so records need no code of their own here. One Walker carries
 * the count through the recursion.
 */
#include "project_io/non_finite.hpp"

#include "project_io/member_access.hpp"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace plix::project_io {

namespace {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
// Matches both ordered and unordered maps through their member types.
template <class T>
concept MapLike = requires { typename T::key_type; typename T::mapped_type; };
template <class T>
concept ChainLike = requires(T& t) {
    t.steps;
    t.per_step_repeats;
    t.playback;
};

// Prefers a type's own make_default over value initialization, which gives 0 for a plain float.
template <class T>
T default_of() {
    if constexpr (requires { T::make_default(); }) return T::make_default();
    else return T{};
}

struct Walker {
    std::size_t replaced = 0;

    // The order of the branches matters: floats are also arithmetic types, and std::array is also
    // an aggregate, so each has to be caught before the more general test.
    template <class T>
    void walk(T& v, const T& def) {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_floating_point_v<U>) {
            if (!std::isfinite(v)) {
                // A NaN in a field whose default is 0.5 becomes 0.5; if the default is itself not
                // finite, 0 is used, so the result is finite either way.
                v = std::isfinite(def) ? def : U{};
                ++replaced;
            }
        } else if constexpr (std::is_arithmetic_v<U> || std::is_enum_v<U> || std::is_same_v<U, std::string>) {
        } else if constexpr (IsOptional<U>::value) {
            if (v) {
                using X = typename U::value_type;
                // The default project may leave this optional empty; the element type's default
                // then stands in. An empty optional in the project stays empty.
                if (def) walk(*v, *def);
                else walk(*v, default_of<X>());
            }
        } else if constexpr (IsVector<U>::value) {
            using X = typename U::value_type;
            // Elements of vector<bool> are proxies that cannot bind to auto&, and they hold no
            // floats.
            if constexpr (!std::is_same_v<X, bool>) {
                // The default list may have another length, so elements are not paired by index:
                // {1, inf} becomes {1, 0}.
                const X d = default_of<X>();
                for (auto& e : v) walk(e, d);
            }
        } else if constexpr (IsStdArray<U>::value) {
            for (std::size_t i = 0; i < v.size(); ++i) walk(v[i], def[i]);
        } else if constexpr (IsVariant<U>::value) {
            std::visit(
                [&](auto& alt) {
                    using A = std::remove_cvref_t<decltype(alt)>;
                    // The default may hold a different alternative, so the reference value is
                    // built from the type that is active now.
                    walk(alt, default_of<A>());
                },
                v);
        } else if constexpr (MapLike<U>) {
            using X = typename U::mapped_type;
            const X d = default_of<X>();
            for (auto& kv : v) walk(kv.second, d);
        } else if constexpr (ChainLike<U> && detail::member_count<U>() == 1) {
            // A chain record keeps its members in a shared base.
            walk(v.steps, def.steps);
        } else if constexpr (std::is_aggregate_v<U>) {
            detail::for_each_member_pair(v, def, [this](auto& a, const auto& b) { walk(a, b); });
        }
        // Other classes (identifiers and the like) hold no floats of the model.
    }
};

}  // namespace

std::size_t replace_non_finite(model::Project& project) {
    Walker w;
    const model::Project def = model::Project::make_default();
    w.walk(project, def);
    return w.replaced;
}

}  // namespace plix::project_io
