#pragma once
// Helpers shared by the device-record tests.

#include "json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace plix::model::testing {

// The read error of `text` as a T, or "" when it reads.
template <class T>
std::string read_error(std::string_view text) {
    auto r = json::read<T>(text);
    return r.ok() ? std::string() : r.error();
}

template <class T>
T read_ok(std::string_view text) {
    auto r = json::read<T>(text);
    EXPECT_TRUE(r.ok()) << text << "\n -> " << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(r).value() : T{};
}

// Written pretty and compact, read back: equal both ways, and writing again gives the same text.
template <class T>
void expect_round_trip(const T& value) {
    for (auto layout : {json::Layout::pretty, json::Layout::compact}) {
        std::string text = json::write(value, layout);
        auto back = json::read<T>(text);
        ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
        EXPECT_TRUE(*back == value) << text;
        EXPECT_EQ(json::write(*back, layout), text);
    }
}

// Error cases: each text must fail with a message that starts with the expected text.
struct ErrorCase {
    const char* text;
    const char* error_prefix;
};

template <class T>
void expect_errors(std::initializer_list<ErrorCase> cases) {
    for (const auto& c : cases) {
        std::string e = read_error<T>(c.text);
        EXPECT_EQ(e.substr(0, std::string_view(c.error_prefix).size()), c.error_prefix)
            << "input: " << c.text << "\nerror: " << e;
    }
}

// Random values for round trips; finite floats only (a non-finite float is written as null).
class Filler {
public:
    explicit Filler(std::uint64_t seed) : rng_(seed) {}

    bool boolean() { return (rng_() & 1) != 0; }
    template <class I>
    I integer() {
        return static_cast<I>(rng_());
    }
    template <class I>
    I below(I n) {
        return static_cast<I>(rng_() % static_cast<std::uint64_t>(n));
    }
    float f32() {
        switch (rng_() % 4) {
            case 0: return 0.0f;
            case 1: return static_cast<float>(static_cast<std::int64_t>(rng_() % 2001) - 1000);
            case 2: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng_);
            default: return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_) * 1e-7f;
        }
    }
    double f64() { return std::uniform_real_distribution<double>(-1e9, 1e9)(rng_); }
    std::string text() {
        static const char* samples[] = {"", "kick", "H\u2082O \u2014 primal water", "tab\there", "quote\"back\\",
                                        "ctl\x01", "/path/to/file.wav", "\u00e9t\u00e9"};
        return samples[rng_() % (sizeof(samples) / sizeof(samples[0]))];
    }
    template <class X, class F>
    std::vector<X> list(std::size_t max, F make) {
        std::vector<X> v(rng_() % (max + 1));
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = make();
        return v;
    }
    template <class X, class F>
    std::optional<X> maybe(F make) {
        if (boolean()) return make();
        return std::nullopt;
    }
    std::mt19937_64& rng() { return rng_; }

private:
    std::mt19937_64 rng_;
};

}  // namespace plix::model::testing
