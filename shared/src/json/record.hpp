#pragma once
// Record framework: one field table per record drives reading (keyed and positional form) and
// writing (keyed form, fields in table order) of the file formats.
//
// Worked example (copy this pattern; tests/json/record_example_test.cpp runs it):
//
//     // model/loop_region.hpp: the plain record, no JSON here.
//     struct LoopRegion {
//         bool enabled = false;
//         double start_beats = 0.0;
//         double end_beats = 4.0;
//         std::optional<std::uint32_t> color_index;
//         static LoopRegion make_default() { return {}; }
//     };
//     enum class MeterMode { Peak, K12, K14, K20 };
//     struct Stop {};
//     struct PlaySpecific { std::uint32_t clip = 0; };
//     struct TriggerClip { std::uint32_t track = 0; std::uint32_t clip = 0; };
//     using ClipAction = std::variant<Stop, PlaySpecific, TriggerClip>;
//
//     // model/loop_region_json.hpp (or a .cpp): the descriptions, found by argument-dependent
//     // lookup, so they live in the namespace of the record type.
//     inline const json::Record<LoopRegion>& json_record(json::Tag<LoopRegion>) {
//         using T = LoopRegion;
//         static const json::Record<T> r{"LoopRegion", {
//             json::field<&T::enabled>("enabled"),                      // required
//             json::field<&T::start_beats>("start_beats").or_default(0.0),
//             json::field<&T::end_beats>("end_beats").or_record_default(),  // T::make_default()
//             json::field<&T::color_index>("color_index").omit_if_none(), // optional
//         }};
//         return r;
//     }
//     inline const json::Enum<MeterMode>& json_enum(json::Tag<MeterMode>) {
//         static const json::Enum<MeterMode> e{"MeterMode", {
//             {MeterMode::Peak, "Peak"}, {MeterMode::K12, "K12"},
//             {MeterMode::K14, "K14"}, {MeterMode::K20, "K20"}}};
//         return e;
//     }
//     inline const json::Variant<ClipAction>& json_variant(json::Tag<ClipAction>) {
//         using V = json::Variant<ClipAction>;
//         static const V v{"ClipAction", {
//             V::unit<Stop>("Stop"),                                    // "Stop"
//             V::newtype<&PlaySpecific::clip>("PlaySpecific"),          // {"PlaySpecific": 2}
//             V::structure<TriggerClip>("TriggerClip", {                // {"TriggerClip": {..}}
//                 json::field<&TriggerClip::track>("track"),
//                 json::field<&TriggerClip::clip>("clip")}),
//         }};
//         return v;
//     }
//
//     // Anywhere: whole documents and nested values.
//     Result<LoopRegion> r = json::read<LoopRegion>(text);
//     std::string text = json::write(region);                    // pretty; Layout::compact too
//
// Field absence (keyed form / positional form, when the key or element is missing):
//   json::field<M>(key)                 required: "missing field `k`" / "invalid length i, ..."
//   .or_default(v), .or_type_default(), .or_fill(fn)   that value in both forms
//   .or_record_default()                the member of T::make_default() in both forms
//   std::optional members               absent reads as none in keyed form, required positionally
//   Record{"Name", {...}, json::record_default}   every field without its own rule takes
//                                       the member of T::make_default()
// Writing: every field is written; .omit_if_none() / .omit_if(pred) leave a member out.
// Value kinds: bool, the integer widths (u64 is written "u64"; json::UsizeCodec says "usize"),
// float/double, std::string, Uuid, Color, std::optional, std::vector (byte arrays too),
// std::array (fixed length), std::pair / std::tuple (arrays of their size), std::map and
// std::unordered_map with string, integer, Uuid or Enum keys (written in sorted key order; a
// repeated key replaces the earlier value), records, Enum, Variant (externally tagged) and
// TaggedVariant (tag member inside the object, any key order, or ["Name", fields...]; in that
// array form too few or too many fields are both an invalid length).
// A variant with data given as a bare name fails with "invalid type: unit variant, expected
// struct variant" (or "newtype variant"): the shape only, the same for every enumeration.
// Odd cases: json::field<M, MyCodec>(key) with a struct MyCodec { static bool read(Reader&, X&);
// static void write(Writer&, const X&); }, or json::custom_field<T>(key, read_fn, write_fn) that
// gets the whole record.
// Readers return false with one message in the Reader; the first failure ends the read.

#include "base/color.hpp"
#include "base/result.hpp"
#include "base/uuid.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace plix::json {

template <class T>
struct Tag {};

template <class T, class Enable = void>
struct Codec;  // specialised below for every value kind

// ---------------------------------------------------------------------------------------------
// Non-template helpers (record.cpp).
namespace detail {
bool read_unsigned(Reader& r, std::uint64_t max, std::string_view name, std::uint64_t& out);
bool read_signed(Reader& r, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out);
bool read_f64(Reader& r, double& out);
bool read_f32(Reader& r, float& out);
bool read_uuid(Reader& r, Uuid& out);
void write_uuid(Writer& w, const Uuid& u);
// Map keys: decimal digits (with '-' for signed) inside the key string.
bool parse_unsigned_key(Reader& r, std::string_view key, std::uint64_t max, std::string_view name, std::uint64_t& out);
bool parse_signed_key(Reader& r, std::string_view key, std::int64_t min, std::int64_t max, std::string_view name,
                      std::int64_t& out);
bool parse_uuid_key(Reader& r, std::string_view key, Uuid& out);
// "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string variant_list(const std::vector<std::string_view>& names);
std::string with_elements(std::string_view description, std::size_t count);
bool fail_unknown_variant(Reader& r, std::size_t offset, std::string_view name, const std::string& expected);
bool fail_missing_field(Reader& r, std::size_t offset, std::string_view key);
bool fail_duplicate_field(Reader& r, std::size_t offset, std::string_view key);
bool fail_invalid_length(Reader& r, std::size_t offset, std::size_t count, std::string_view expected);
bool fail_invalid_type_text(Reader& r, std::size_t offset, std::string_view found, std::string_view expected);

template <class T>
constexpr std::string_view int_name() {
    if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 1) return "i8";
        else if constexpr (sizeof(T) == 2) return "i16";
        else if constexpr (sizeof(T) == 4) return "i32";
        else return "i64";
    } else {
        if constexpr (sizeof(T) == 1) return "u8";
        else if constexpr (sizeof(T) == 2) return "u16";
        else if constexpr (sizeof(T) == 4) return "u32";
        else return "u64";
    }
}

template <class P>
struct MemberPointer;
template <class C, class F>
struct MemberPointer<F C::*> {
    using owner = C;
    using type = F;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
T type_default() {
    if constexpr (requires { T::make_default(); }) return T::make_default();
    else return T{};
}
}  // namespace detail

// Reads one value of type T at the reader's position.
template <class T>
bool read_value(Reader& r, T& out) {
    return Codec<T>::read(r, out);
}
template <class T>
void write_value(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

// Whole documents: the value, then only white space ("trailing characters" otherwise).
bool finish_document(Reader& r);

template <class T>
Result<T> read(std::string_view text) {
    Reader r(text);
    T value{};
    if (!Codec<T>::read(r, value) || !finish_document(r)) return fail(r.error());
    return value;
}

template <class T>
std::string write(const T& value, Layout layout = Layout::pretty) {
    Writer w(layout);
    Codec<T>::write(w, value);
    return w.take();
}

// ---------------------------------------------------------------------------------------------
// Scalars.

template <>
struct Codec<bool> {
    static bool read(Reader& r, bool& out) { return r.read_bool(out); }
    static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static bool read(Reader& r, I& out) {
        if constexpr (std::is_unsigned_v<I>) {
            std::uint64_t v;
            if (!detail::read_unsigned(r, std::numeric_limits<I>::max(), detail::int_name<I>(), v)) return false;
            out = static_cast<I>(v);
        } else {
            std::int64_t v;
            if (!detail::read_signed(r, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                                     detail::int_name<I>(), v))
                return false;
            out = static_cast<I>(v);
        }
        return true;
    }
    static void write(Writer& w, I v) {
        if constexpr (std::is_unsigned_v<I>) w.u64(v);
        else w.i64(v);
    }
};

// The platform's index width: reads like u64, but the messages say "usize".
struct UsizeCodec {
    static bool read(Reader& r, std::size_t& out) {
        std::uint64_t v;
        if (!detail::read_unsigned(r, std::numeric_limits<std::size_t>::max(), "usize", v)) return false;
        out = static_cast<std::size_t>(v);
        return true;
    }
    static void write(Writer& w, std::size_t v) { w.u64(v); }
};

template <>
struct Codec<double> {
    static bool read(Reader& r, double& out) { return detail::read_f64(r, out); }
    static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<float> {
    static bool read(Reader& r, float& out) { return detail::read_f32(r, out); }
    static void write(Writer& w, float v) { w.f32(v); }
};

template <>
struct Codec<std::string> {
    static bool read(Reader& r, std::string& out) { return r.read_string(out); }
    static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<Uuid> {
    static bool read(Reader& r, Uuid& out) { return detail::read_uuid(r, out); }
    static void write(Writer& w, const Uuid& v) { detail::write_uuid(w, v); }
};

// ---------------------------------------------------------------------------------------------
// Containers. Each takes an element codec so that odd element kinds can be described too:
// field<&T::counts, VectorCodec<UsizeCodec>>("counts").

template <class C>
struct OptionalCodec {
    template <class X>
    static bool read(Reader& r, std::optional<X>& out) {
        if (r.peek() == Kind::null) {
            out.reset();
            return r.read_null();
        }
        if (!out) out.emplace();
        return C::read(r, *out);
    }
    template <class X>
    static void write(Writer& w, const std::optional<X>& v) {
        if (v) C::write(w, *v);
        else w.null();
    }
};

template <class X>
struct Codec<std::optional<X>> : OptionalCodec<Codec<X>> {};

template <class C>
struct VectorCodec {
    template <class X, class A>
    static bool read(Reader& r, std::vector<X, A>& out) {
        out.clear();
        if (!r.begin_array()) return false;
        bool first = true, done = false;
        for (;;) {
            if (!r.next_element(first, done)) return false;
            if (done) return true;
            if constexpr (std::is_same_v<X, bool>) {  // std::vector<bool> has no bool& elements
                bool v = false;
                if (!C::read(r, v)) return false;
                out.push_back(v);
            } else {
                out.emplace_back();
                if (!C::read(r, out.back())) return false;
            }
        }
    }
    template <class X, class A>
    static void write(Writer& w, const std::vector<X, A>& v) {
        w.begin_array();
        for (const auto& e : v) C::write(w, e);
        w.end_array();
    }
};

template <class X, class A>
struct Codec<std::vector<X, A>> : VectorCodec<Codec<X>> {};

template <class C>
struct ArrayCodec {
    template <class X, std::size_t N>
    static bool read(Reader& r, std::array<X, N>& out) {
        static const std::string expected = "an array of length " + std::to_string(N);
        if (r.peek() != Kind::array) return r.fail_invalid_type(expected);
        if (!r.begin_array()) return false;
        bool first = true, done = false;
        std::size_t i = 0;
        for (;;) {
            if (!r.next_element(first, done)) return false;
            if (done) break;
            if (i == N) return r.fail_here("trailing characters");
            if (!C::read(r, out[i])) return false;
            ++i;
        }
        if (i < N) return detail::fail_invalid_length(r, r.pos() - 1, i, expected);
        return true;
    }
    template <class X, std::size_t N>
    static void write(Writer& w, const std::array<X, N>& v) {
        w.begin_array();
        for (const auto& e : v) C::write(w, e);
        w.end_array();
    }
};

template <class X, std::size_t N>
struct Codec<std::array<X, N>> : ArrayCodec<Codec<X>> {};

// std::pair and std::tuple: a JSON array of exactly their element count.
template <class... X>
struct TupleCodec {
    template <class Tup>
    static bool read(Reader& r, Tup& out) {
        constexpr std::size_t n = sizeof...(X);
        static const std::string expected = "a tuple of size " + std::to_string(n);
        if (r.peek() != Kind::array) return r.fail_invalid_type(expected);
        if (!r.begin_array()) return false;
        bool first = true, done = false;
        std::size_t count = 0;
        bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
            auto one = [&](auto& element) {
                if (!r.next_element(first, done)) return false;
                if (done) return detail::fail_invalid_length(r, r.pos() - 1, count, expected);
                ++count;
                return Codec<std::remove_cvref_t<decltype(element)>>::read(r, element);
            };
            return (one(std::get<I>(out)) && ...);
        }(std::index_sequence_for<X...>{});
        if (!ok) return false;
        if (!r.next_element(first, done)) return false;
        if (!done) return r.fail_here("trailing characters");
        return true;
    }
    template <class Tup>
    static void write(Writer& w, const Tup& v) {
        w.begin_array();
        std::apply([&](const auto&... e) { (Codec<std::remove_cvref_t<decltype(e)>>::write(w, e), ...); }, v);
        w.end_array();
    }
};

template <class A, class B>
struct Codec<std::pair<A, B>> : TupleCodec<A, B> {};
template <class... X>
struct Codec<std::tuple<X...>> : TupleCodec<X...> {};

// A colour is the fixed-length list [red, green, blue].
template <>
struct Codec<Color> {
    static bool read(Reader& r, Color& out) {
        std::array<std::uint8_t, 3> a{};
        if (!Codec<std::array<std::uint8_t, 3>>::read(r, a)) return false;
        out = Color{a[0], a[1], a[2]};
        return true;
    }
    static void write(Writer& w, const Color& c) {
        w.begin_array();
        w.u64(c.r);
        w.u64(c.g);
        w.u64(c.b);
        w.end_array();
    }
};

// Writes the member `color`: the array, or null when there is no colour.
void write_color_field(Writer& w, const std::optional<Color>& color);

namespace detail {
template <class K>
bool read_map_key(Reader& r, std::string_view text, K& out) {
    if constexpr (std::is_same_v<K, std::string>) {
        out.assign(text);
        return true;
    } else if constexpr (std::is_same_v<K, Uuid>) {
        return parse_uuid_key(r, text, out);
    } else if constexpr (std::is_enum_v<K>) {
        const auto& desc = json_enum(Tag<K>{});
        const auto* v = desc.find(text);
        if (!v) return fail_unknown_variant(r, r.key_end(), text, desc.expected());
        out = v->first;
        return true;
    } else if constexpr (std::is_integral_v<K> && std::is_unsigned_v<K>) {
        std::uint64_t v;
        if (!parse_unsigned_key(r, text, std::numeric_limits<K>::max(), int_name<K>(), v)) return false;
        out = static_cast<K>(v);
        return true;
    } else if constexpr (std::is_integral_v<K>) {
        std::int64_t v;
        if (!parse_signed_key(r, text, std::numeric_limits<K>::min(), std::numeric_limits<K>::max(), int_name<K>(), v))
            return false;
        out = static_cast<K>(v);
        return true;
    } else {
        static_assert(sizeof(K) == 0, "map keys are strings, integers, UUIDs or enumerations");
    }
}

template <class K>
std::string map_key_text(const K& k) {
    if constexpr (std::is_same_v<K, std::string>) return k;
    else if constexpr (std::is_same_v<K, Uuid>) return k.to_string();
    else if constexpr (std::is_enum_v<K>) return std::string(json_enum(Tag<K>{}).name_of(k));
    else return std::to_string(k);
}
}  // namespace detail

template <class C>
struct MapCodec {
    template <class M>
    static bool read(Reader& r, M& out) {
        using K = typename M::key_type;
        out.clear();
        if (!r.begin_object()) return false;
        bool first = true, done = false;
        std::string scratch;
        for (;;) {
            if (!r.next_member(first, done)) return false;
            if (done) return true;
            std::string_view key_text;
            if (!r.read_key(key_text, scratch)) return false;
            K key{};
            if (!detail::read_map_key(r, key_text, key)) return false;
            typename M::mapped_type value{};
            if (!C::read(r, value)) return false;
            out.insert_or_assign(std::move(key), std::move(value));
        }
    }
    template <class M>
    static void write(Writer& w, const M& m) {
        w.begin_object();
        std::vector<const typename M::value_type*> items;
        items.reserve(m.size());
        for (const auto& kv : m) items.push_back(&kv);
        if constexpr (!requires { typename M::key_compare; }) {  // hashed maps: sort first
            std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
        }
        for (const auto* kv : items) {
            w.key(detail::map_key_text(kv->first));
            C::write(w, kv->second);
        }
        w.end_object();
    }
};

template <class K, class V, class Cmp, class A>
struct Codec<std::map<K, V, Cmp, A>> : MapCodec<Codec<V>> {};
template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> : MapCodec<Codec<V>> {};

// ---------------------------------------------------------------------------------------------
// Records.

enum class Absent {
    required,        // keyed: missing field; positional: invalid length
    fill,            // the field's own default, both forms
    record_default,  // the member of T::make_default(), both forms
    optional,        // keyed: none (via fill); positional: required
};

template <class T>
struct FieldDesc {
    std::string_view key;
    bool (*read)(Reader&, T&) = nullptr;
    void (*write)(Writer&, const T&) = nullptr;
    Absent absent = Absent::required;
    std::function<void(T&)> fill;                      // Absent::fill and Absent::optional
    void (*copy_member)(T& dst, const T& src) = nullptr;  // Absent::record_default
    std::function<bool(const T&)> omit;                // leave the member out on write
};

inline constexpr struct RecordDefaultTag {} record_default{};

template <class T>
class Record {
public:
    Record(std::string_view name, std::initializer_list<FieldDesc<T>> fields)
        : Record("struct ", name, std::vector<FieldDesc<T>>(fields), false) {}
    Record(std::string_view name, std::initializer_list<FieldDesc<T>> fields, RecordDefaultTag)
        : Record("struct ", name, std::vector<FieldDesc<T>>(fields), true) {}
    // `prefix` is "struct " or "struct variant "; `name` may be "Enum::Variant".
    Record(std::string_view prefix, std::string_view name, std::vector<FieldDesc<T>> fields, bool all_default)
        : fields_(std::move(fields)) {
        expected_ = std::string(prefix) + std::string(name);
        expected_length_ = detail::with_elements(expected_, fields_.size());
        if (fields_.size() > max_fields) std::abort();  // a table this large is a programming error
        for (auto& f : fields_) {
            if (all_default && (f.absent == Absent::required || f.absent == Absent::optional)) {
                f.absent = Absent::record_default;
            }
            if (f.absent == Absent::record_default && !f.copy_member) std::abort();
        }
    }

    static constexpr std::size_t max_fields = 256;

    const std::vector<FieldDesc<T>>& fields() const { return fields_; }
    const std::string& expected() const { return expected_; }                // "struct Name"
    const std::string& expected_length() const { return expected_length_; }  // "... with N elements"

    // Index of the field named `key`, or -1. Keys usually come in table order, so the search
    // starts after the field found last.
    int find(std::string_view key, std::size_t hint) const {
        std::size_t n = fields_.size();
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t i = hint + k;
            if (i >= n) i -= n;
            if (fields_[i].key == key) return static_cast<int>(i);
        }
        return -1;
    }

private:
    std::vector<FieldDesc<T>> fields_;
    std::string expected_;
    std::string expected_length_;
};

template <auto M, class C = Codec<typename detail::MemberPointer<decltype(M)>::type>>
struct FieldBuilder : FieldDesc<typename detail::MemberPointer<decltype(M)>::owner> {
    using Owner = typename detail::MemberPointer<decltype(M)>::owner;
    using Member = typename detail::MemberPointer<decltype(M)>::type;

    explicit FieldBuilder(std::string_view key) {
        this->key = key;
        this->read = [](Reader& r, Owner& o) { return C::read(r, o.*M); };
        this->write = [](Writer& w, const Owner& o) { C::write(w, o.*M); };
        this->copy_member = [](Owner& dst, const Owner& src) { dst.*M = src.*M; };
        if constexpr (detail::IsOptional<Member>::value) {
            this->absent = Absent::optional;
            this->fill = [](Owner& o) { (o.*M).reset(); };
        }
    }
    // Absent (in either form): this value.
    FieldBuilder or_default(Member value) const {
        FieldBuilder b = *this;
        b.absent = Absent::fill;
        b.fill = [value = std::move(value)](Owner& o) { o.*M = value; };
        return b;
    }
    // Absent: the member type's own default (its make_default(), or value-initialised).
    FieldBuilder or_type_default() const {
        FieldBuilder b = *this;
        b.absent = Absent::fill;
        b.fill = [](Owner& o) { o.*M = detail::type_default<Member>(); };
        return b;
    }
    // Absent: whatever `fn` sets.
    FieldBuilder or_fill(std::function<void(Owner&)> fn) const {
        FieldBuilder b = *this;
        b.absent = Absent::fill;
        b.fill = std::move(fn);
        return b;
    }
    // Absent: the member of Owner::make_default().
    FieldBuilder or_record_default() const {
        FieldBuilder b = *this;
        b.absent = Absent::record_default;
        return b;
    }
    // An optional member that must be present in the keyed form too.
    FieldBuilder required() const {
        FieldBuilder b = *this;
        b.absent = Absent::required;
        b.fill = nullptr;
        return b;
    }
    // Leave the member out on write when it holds no value.
    FieldBuilder omit_if_none() const {
        static_assert(detail::IsOptional<Member>::value, "omit_if_none is for std::optional members");
        FieldBuilder b = *this;
        b.omit = [](const Owner& o) { return !(o.*M).has_value(); };
        return b;
    }
    // Leave the member out on write when `pred` holds.
    FieldBuilder omit_if(std::function<bool(const Member&)> pred) const {
        FieldBuilder b = *this;
        b.omit = [pred = std::move(pred)](const Owner& o) { return pred(o.*M); };
        return b;
    }
};

template <auto M, class C = Codec<typename detail::MemberPointer<decltype(M)>::type>>
FieldBuilder<M, C> field(std::string_view key) {
    return FieldBuilder<M, C>(key);
}

// A field whose value the record reads and writes itself (several members, a computed value).
// Required unless `fill` is given.
template <class T>
FieldDesc<T> custom_field(std::string_view key, bool (*read)(Reader&, T&), void (*write)(Writer&, const T&),
                          std::function<void(T&)> fill = nullptr) {
    FieldDesc<T> f;
    f.key = key;
    f.read = read;
    f.write = write;
    if (fill) {
        f.absent = Absent::fill;
        f.fill = std::move(fill);
    }
    return f;
}

namespace detail {

template <class T>
bool fill_missing(Reader& r, T& out, const Record<T>& rec, const std::bitset<Record<T>::max_fields>& seen,
                  std::size_t close_offset, bool positional) {
    const auto& fields = rec.fields();
    std::optional<T> defaults;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (seen[i]) continue;
        const auto& f = fields[i];
        switch (f.absent) {
            case Absent::optional:
                if (!positional) {
                    f.fill(out);
                    break;
                }
                [[fallthrough]];
            case Absent::required:
                if (positional) return fail_invalid_length(r, close_offset, i, rec.expected_length());
                return fail_missing_field(r, close_offset, f.key);
            case Absent::fill: f.fill(out); break;
            case Absent::record_default:
                if constexpr (requires { T::make_default(); }) {
                    if (!defaults) defaults.emplace(T::make_default());
                    f.copy_member(out, *defaults);
                } else {
                    if (!defaults) defaults.emplace();
                    f.copy_member(out, *defaults);
                }
                break;
        }
    }
    return true;
}

// After '{' (level counted): the members up to and including '}'.
template <class T>
bool read_keyed_body(Reader& r, T& out, const Record<T>& rec) {
    std::bitset<Record<T>::max_fields> seen;
    bool first = true, done = false;
    std::string scratch;
    std::size_t hint = 0;
    for (;;) {
        if (!r.next_member(first, done)) return false;
        if (done) break;
        std::string_view key;
        if (!r.read_key(key, scratch)) return false;
        int idx = rec.find(key, hint);
        if (idx < 0) {
            if (!r.skip_value()) return false;
            continue;
        }
        if (seen[static_cast<std::size_t>(idx)]) return fail_duplicate_field(r, r.key_end(), key);
        seen[static_cast<std::size_t>(idx)] = true;
        hint = static_cast<std::size_t>(idx) + 1;
        if (!rec.fields()[static_cast<std::size_t>(idx)].read(r, out)) return false;
    }
    return fill_missing(r, out, rec, seen, r.pos() - 1, false);
}

// Counts the elements left in an array (the reader stands after an element or after '[') and
// consumes them with the closing bracket.
bool count_rest(Reader& r, bool first, std::size_t& count);

// After '[' (level counted), `first` false when elements were consumed already (a tag).
// `surplus_is_length`: an element after the last field fails with the invalid-length error that
// counts all of them (for the data of a variant tagged inside its array), not with "trailing
// characters".
template <class T>
bool read_positional_body(Reader& r, T& out, const Record<T>& rec, bool first, bool surplus_is_length = false) {
    std::bitset<Record<T>::max_fields> seen;
    const auto& fields = rec.fields();
    bool done = false;
    std::size_t i = 0;
    for (;;) {
        if (!r.next_element(first, done)) return false;
        if (done) break;
        if (i >= fields.size()) {
            if (!surplus_is_length) return r.fail_here("trailing characters");
            std::size_t rest = 0;
            if (!r.skip_value() || !count_rest(r, false, rest)) return false;
            return fail_invalid_length(r, r.pos() - 1, i + 1 + rest, rec.expected_length());
        }
        if (!fields[i].read(r, out)) return false;
        seen[i] = true;
        ++i;
    }
    return fill_missing(r, out, rec, seen, r.pos() - 1, true);
}

template <class T>
bool read_record(Reader& r, T& out, const Record<T>& rec) {
    Kind k = r.peek();
    if (k == Kind::object) {
        if (!r.begin_object()) return false;
        return read_keyed_body(r, out, rec);
    }
    if (k == Kind::array) {
        if (!r.begin_array()) return false;
        return read_positional_body(r, out, rec, true);
    }
    return r.fail_invalid_type(rec.expected());
}

template <class T>
void write_record_members(Writer& w, const T& v, const Record<T>& rec) {
    for (const auto& f : rec.fields()) {
        if (f.omit && f.omit(v)) continue;
        w.key(f.key);
        f.write(w, v);
    }
}

template <class T>
void write_record(Writer& w, const T& v, const Record<T>& rec) {
    w.begin_object();
    write_record_members(w, v, rec);
    w.end_object();
}

}  // namespace detail

template <class T>
concept HasRecord = requires { { json_record(Tag<T>{}) }; };

template <class T>
struct Codec<T, std::enable_if_t<HasRecord<T>>> {
    static bool read(Reader& r, T& out) { return detail::read_record(r, out, json_record(Tag<T>{})); }
    static void write(Writer& w, const T& v) { detail::write_record(w, v, json_record(Tag<T>{})); }
};

// ---------------------------------------------------------------------------------------------
// Enumerations without data, by variant name.

template <class E>
class Enum {
public:
    Enum(std::string_view name, std::initializer_list<std::pair<E, std::string_view>> variants)
        : name_(name), variants_(variants) {
        std::vector<std::string_view> names;
        for (const auto& v : variants_) names.push_back(v.second);
        expected_ = detail::variant_list(names);
    }
    std::string_view name() const { return name_; }
    const std::string& expected() const { return expected_; }  // the list of names
    const std::pair<E, std::string_view>* find(std::string_view n) const {
        for (const auto& v : variants_)
            if (v.second == n) return &v;
        return nullptr;
    }
    std::string_view name_of(E e) const {
        for (const auto& v : variants_)
            if (v.first == e) return v.second;
        return variants_.empty() ? std::string_view() : variants_.front().second;
    }

private:
    std::string_view name_;
    std::vector<std::pair<E, std::string_view>> variants_;
    std::string expected_;
};

namespace detail {
// Reads the variant name of an enumeration value: a string, or the key of a one-key object
// (then `in_object` is set and the caller reads the data and calls `end_enum_object`).
bool read_enum_name(Reader& r, std::string_view& name, std::string& scratch, bool& in_object, std::size_t& name_end);
bool end_enum_object(Reader& r);
}  // namespace detail

template <class E>
concept HasEnum = requires { { json_enum(Tag<E>{}) }; };

template <class E>
struct Codec<E, std::enable_if_t<HasEnum<E>>> {
    static bool read(Reader& r, E& out) {
        const auto& desc = json_enum(Tag<E>{});
        std::string_view name;
        std::string scratch;
        bool in_object = false;
        std::size_t name_end = 0;
        if (!detail::read_enum_name(r, name, scratch, in_object, name_end)) return false;
        const auto* v = desc.find(name);
        if (!v) return detail::fail_unknown_variant(r, name_end, name, desc.expected());
        out = v->first;
        if (in_object) return r.read_null() && detail::end_enum_object(r);
        return true;
    }
    static void write(Writer& w, E v) { w.string(json_enum(Tag<E>{}).name_of(v)); }
};

// ---------------------------------------------------------------------------------------------
// Enumerations with data: std::variant alternatives, each a unit, newtype or struct variant.

enum class VariantShape { unit, newtype, structure };

template <class V>
struct Alternative {
    std::string_view name;
    VariantShape shape = VariantShape::unit;
    std::size_t index = 0;  // position in V
    // Reads the variant's data (not for unit variants) and stores the alternative in V.
    std::function<bool(Reader&, V&)> read_data;
    // Struct variants: the members after '{' / the elements after '[' (internally tagged form).
    std::function<bool(Reader&, V&, bool keyed, bool first)> read_body;
    std::function<void(Writer&, const V&)> write_data;     // newtype and struct variants
    std::function<void(Writer&, const V&)> write_members;  // struct variants: members only
    std::function<void(V&)> emplace_unit;
    // Set by the enumeration's description once its name is known.
    std::function<void(Alternative&, std::string_view enum_name)> finish;
    std::string expected;  // "newtype variant", "struct variant E::V", "unit variant E::V"
};

template <class V, class A>
constexpr std::size_t alternative_index() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t r = std::variant_size_v<V>;
        (void)((std::is_same_v<std::variant_alternative_t<I, V>, A> ? (r = I, true) : false) || ...);
        return r;
    }(std::make_index_sequence<std::variant_size_v<V>>{});
}

template <class V>
struct AlternativeBuilders {
    template <class A>
    static Alternative<V> unit(std::string_view name) {
        static_assert(alternative_index<V, A>() < std::variant_size_v<V>, "not an alternative of the variant");
        Alternative<V> a;
        a.name = name;
        a.shape = VariantShape::unit;
        a.index = alternative_index<V, A>();
        a.emplace_unit = [](V& v) { v.template emplace<A>(); };
        a.finish = [](Alternative<V>& self, std::string_view e) {
            self.expected = "unit variant " + std::string(e) + "::" + std::string(self.name);
        };
        return a;
    }

    // The alternative is the value itself: {"Name": value}.
    template <class A, class C = Codec<A>>
    static Alternative<V> newtype(std::string_view name) {
        static_assert(alternative_index<V, A>() < std::variant_size_v<V>, "not an alternative of the variant");
        Alternative<V> a;
        a.name = name;
        a.shape = VariantShape::newtype;
        a.index = alternative_index<V, A>();
        a.expected = "newtype variant";
        a.read_data = [](Reader& r, V& v) { return C::read(r, v.template emplace<A>()); };
        a.write_data = [](Writer& w, const V& v) { C::write(w, std::get<A>(v)); };
        return a;
    }

    // The alternative is a wrapper with one member that holds the value.
    template <auto M, class C = Codec<typename detail::MemberPointer<decltype(M)>::type>>
    static Alternative<V> newtype(std::string_view name) {
        using A = typename detail::MemberPointer<decltype(M)>::owner;
        static_assert(alternative_index<V, A>() < std::variant_size_v<V>, "not an alternative of the variant");
        Alternative<V> a;
        a.name = name;
        a.shape = VariantShape::newtype;
        a.index = alternative_index<V, A>();
        a.expected = "newtype variant";
        a.read_data = [](Reader& r, V& v) { return C::read(r, v.template emplace<A>().*M); };
        a.write_data = [](Writer& w, const V& v) { C::write(w, std::get<A>(v).*M); };
        return a;
    }

    // A variant with named fields, described inline; messages say "struct variant E::Name".
    template <class A>
    static Alternative<V> structure(std::string_view name, std::initializer_list<FieldDesc<A>> fields) {
        return structure_from<A>(name, std::vector<FieldDesc<A>>(fields), false);
    }
    template <class A>
    static Alternative<V> structure(std::string_view name, std::initializer_list<FieldDesc<A>> fields,
                                    RecordDefaultTag) {
        return structure_from<A>(name, std::vector<FieldDesc<A>>(fields), true);
    }
    // A variant whose data type has its own json_record table.
    template <class A>
    static Alternative<V> structure(std::string_view name) {
        return structure_from<A>(name, json_record(Tag<A>{}).fields(), false);
    }

private:
    template <class A>
    static Alternative<V> structure_from(std::string_view name, std::vector<FieldDesc<A>> fields, bool all_default) {
        static_assert(alternative_index<V, A>() < std::variant_size_v<V>, "not an alternative of the variant");
        Alternative<V> a;
        a.name = name;
        a.shape = VariantShape::structure;
        a.index = alternative_index<V, A>();
        auto pending = std::make_shared<std::vector<FieldDesc<A>>>(std::move(fields));
        a.finish = [pending, all_default](Alternative<V>& self, std::string_view e) {
            auto rec = std::make_shared<const Record<A>>(
                "struct variant ", std::string(e) + "::" + std::string(self.name), *pending, all_default);
            self.expected = rec->expected();
            self.read_data = [rec](Reader& r, V& v) { return detail::read_record(r, v.template emplace<A>(), *rec); };
            self.read_body = [rec](Reader& r, V& v, bool keyed, bool first) {
                A& a = v.template emplace<A>();
                return keyed ? detail::read_keyed_body(r, a, *rec)
                             : detail::read_positional_body(r, a, *rec, first, true);
            };
            self.write_data = [rec](Writer& w, const V& v) { detail::write_record(w, std::get<A>(v), *rec); };
            self.write_members = [rec](Writer& w, const V& v) {
                detail::write_record_members(w, std::get<A>(v), *rec);
            };
        };
        return a;
    }
};

namespace detail {
template <class V>
void finish_alternatives(std::string_view enum_name, std::vector<Alternative<V>>& alts,
                         std::vector<const Alternative<V>*>& by_index, std::string& expected_list) {
    std::vector<std::string_view> names;
    by_index.assign(std::variant_size_v<V>, nullptr);
    for (auto& a : alts) {
        if (a.finish) a.finish(a, enum_name);
        names.push_back(a.name);
        by_index[a.index] = &a;
    }
    for (auto* p : by_index)
        if (!p) std::abort();  // every alternative of the variant needs a description
    expected_list = variant_list(names);
}

template <class V>
const Alternative<V>* find_alternative(const std::vector<Alternative<V>>& alts, std::string_view name) {
    for (const auto& a : alts)
        if (a.name == name) return &a;
    return nullptr;
}
}  // namespace detail

// Externally tagged: "Name" for a unit variant, {"Name": data} otherwise.
template <class V>
class Variant : public AlternativeBuilders<V> {
public:
    Variant(std::string_view name, std::initializer_list<Alternative<V>> alternatives)
        : name_(name), alternatives_(alternatives) {
        detail::finish_alternatives(name_, alternatives_, by_index_, expected_);
    }
    std::string_view name() const { return name_; }
    const std::string& expected() const { return expected_; }
    const Alternative<V>* find(std::string_view n) const { return detail::find_alternative(alternatives_, n); }
    const Alternative<V>& of(const V& v) const { return *by_index_[v.index()]; }

private:
    std::string_view name_;
    std::vector<Alternative<V>> alternatives_;
    std::vector<const Alternative<V>*> by_index_;
    std::string expected_;
};

// Internally tagged: {"<tag>": "Name", fields...} in any key order, or ["Name", fields...].
template <class V>
class TaggedVariant : public AlternativeBuilders<V> {
public:
    TaggedVariant(std::string_view name, std::string_view tag, std::initializer_list<Alternative<V>> alternatives)
        : name_(name), tag_(tag), alternatives_(alternatives) {
        detail::finish_alternatives(name_, alternatives_, by_index_, expected_);
        for (const auto& a : alternatives_)
            if (a.shape == VariantShape::newtype) std::abort();  // no place for a bare value
        description_ = "internally tagged enum " + std::string(name_);
    }
    std::string_view name() const { return name_; }
    std::string_view tag() const { return tag_; }
    const std::string& expected() const { return expected_; }
    const std::string& description() const { return description_; }
    const Alternative<V>* find(std::string_view n) const { return detail::find_alternative(alternatives_, n); }
    const Alternative<V>& of(const V& v) const { return *by_index_[v.index()]; }

private:
    std::string_view name_;
    std::string_view tag_;
    std::vector<Alternative<V>> alternatives_;
    std::vector<const Alternative<V>*> by_index_;
    std::string expected_;
    std::string description_;
};

namespace detail {
// A variant with data given as a bare name: "invalid type: unit variant, expected struct
// variant" (or "newtype variant"). The message names the shape only, for every enumeration.
bool fail_variant_shape(Reader& r, std::size_t offset, VariantShape expected);
// Scans the object at the reader (which stands at '{') for the tag member; leaves the reader
// where it was. Fails with the missing/duplicate-field errors.
bool find_tag(Reader& r, std::string_view tag, std::string& name, std::size_t& name_end, std::string_view expected);
}  // namespace detail

template <class V>
concept HasVariant = requires { { json_variant(Tag<V>{}) }; };

template <class V>
struct Codec<V, std::enable_if_t<HasVariant<V>>> {
    using Desc = std::remove_cvref_t<decltype(json_variant(Tag<V>{}))>;

    static bool read(Reader& r, V& out) {
        const Desc& desc = json_variant(Tag<V>{});
        if constexpr (std::is_same_v<Desc, Variant<V>>) return read_external(r, out, desc);
        else return read_internal(r, out, desc);
    }
    static void write(Writer& w, const V& v) {
        const Desc& desc = json_variant(Tag<V>{});
        const Alternative<V>& a = desc.of(v);
        if constexpr (std::is_same_v<Desc, Variant<V>>) {
            if (a.shape == VariantShape::unit) {
                w.string(a.name);
                return;
            }
            w.begin_object();
            w.key(a.name);
            a.write_data(w, v);
            w.end_object();
        } else {
            w.begin_object();
            w.key(desc.tag());
            w.string(a.name);
            if (a.write_members) a.write_members(w, v);
            w.end_object();
        }
    }

private:
    static bool read_external(Reader& r, V& out, const Variant<V>& desc) {
        std::string_view name;
        std::string scratch;
        bool in_object = false;
        std::size_t name_end = 0;
        if (!detail::read_enum_name(r, name, scratch, in_object, name_end)) return false;
        const Alternative<V>* a = desc.find(name);
        if (!a) return detail::fail_unknown_variant(r, name_end, name, desc.expected());
        if (!in_object) {
            if (a->shape != VariantShape::unit) return detail::fail_variant_shape(r, name_end, a->shape);
            a->emplace_unit(out);
            return true;
        }
        if (a->shape == VariantShape::unit) {
            if (!r.read_null()) return false;
            a->emplace_unit(out);
        } else if (!a->read_data(r, out)) {
            return false;
        }
        return detail::end_enum_object(r);
    }

    static bool read_internal(Reader& r, V& out, const TaggedVariant<V>& desc) {
        Kind k = r.peek();
        if (k == Kind::object) {
            std::string name;
            std::size_t name_end = 0;
            if (!detail::find_tag(r, desc.tag(), name, name_end, "variant identifier")) return false;
            const Alternative<V>* a = desc.find(name);
            if (!a) return detail::fail_unknown_variant(r, name_end, name, desc.expected());
            if (a->shape == VariantShape::unit) {
                a->emplace_unit(out);
                return r.skip_value();  // the other members carry nothing for a unit variant
            }
            if (!r.begin_object()) return false;
            return a->read_body(r, out, true, true);
        }
        if (k == Kind::array) {
            if (!r.begin_array()) return false;
            bool first = true, done = false;
            if (!r.next_element(first, done)) return false;
            if (done) return detail::fail_invalid_length(r, r.pos() - 1, 0, desc.description());
            std::string name;
            if (r.peek() != Kind::string) return r.fail_invalid_type("variant identifier");
            if (!r.read_string(name)) return false;
            const Alternative<V>* a = desc.find(name);
            if (!a) return detail::fail_unknown_variant(r, r.pos() - 1, name, desc.expected());
            if (a->shape == VariantShape::unit) {
                a->emplace_unit(out);
                std::size_t rest = 0;
                if (!detail::count_rest(r, false, rest)) return false;
                if (rest > 0) return detail::fail_invalid_length(r, r.pos() - 1, rest, a->expected);
                return true;
            }
            return a->read_body(r, out, false, false);
        }
        return r.fail_invalid_type(desc.description());
    }
};

}  // namespace plix::json
