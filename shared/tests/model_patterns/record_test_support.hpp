#pragma once
// Helpers of the record tests: read a text as a record, and fill records with random values.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace plix::model::testing {

// One row of a record table: the text and the error it fails with ("" when it reads; a trailing
// '*' matches the message's beginning only).
struct ReadCase {
    const char* what;
    std::string text;
    std::string error;
};

// Reads every case; successful reads are handed to `check` (may be empty).
template <class T, class Check>
void run_read_cases(const std::vector<ReadCase>& cases, Check check) {
    for (const auto& c : cases) {
        auto result = json::read<T>(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
            check(c.what, *result);
        } else {
            ASSERT_FALSE(result.ok()) << c.what << " should fail with: " << c.error;
            if (!c.error.empty() && c.error.back() == '*') {
                EXPECT_EQ(result.error().substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << c.what;
            } else {
                EXPECT_EQ(result.error(), c.error) << c.what;
            }
        }
    }
}

template <class T>
void run_read_cases(const std::vector<ReadCase>& cases) {
    run_read_cases<T>(cases, [](const char*, const T&) {});
}

// Writes, reads back and compares.
template <class T>
void expect_round_trip(const T& value, const char* what) {
    const std::string text = json::write(value);
    auto back = json::read<T>(text);
    ASSERT_TRUE(back.ok()) << what << ": " << back.error() << "\n" << text;
    EXPECT_TRUE(*back == value) << what << "\n" << text;
    EXPECT_EQ(json::write(*back), text) << what;
}

class Filler {
public:
    explicit Filler(std::uint32_t seed) : rng_(seed) {}

    template <class I>
    I integer() {
        std::uniform_int_distribution<long long> d(std::numeric_limits<I>::min(), std::numeric_limits<I>::max());
        return static_cast<I>(d(rng_));
    }
    std::uint64_t u64() { return std::uniform_int_distribution<std::uint64_t>()(rng_); }
    std::uint32_t u32() { return integer<std::uint32_t>(); }
    std::uint8_t u8() { return integer<std::uint8_t>(); }
    std::int8_t i8() { return integer<std::int8_t>(); }
    std::size_t count(std::size_t max) { return std::uniform_int_distribution<std::size_t>(0, max)(rng_); }
    bool boolean() { return count(1) == 1; }
    template <class E>
    E pick(std::size_t variants) {
        return static_cast<E>(count(variants - 1));
    }
    float f32() {
        // Mixed magnitudes, signs and exactly representable values, never NaN or infinite.
        switch (count(3)) {
            case 0: return static_cast<float>(count(1000)) / 8.0f;
            case 1: return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_);
            case 2: return std::uniform_real_distribution<float>(-1e7f, 1e7f)(rng_);
            default: return std::uniform_real_distribution<float>(0.0f, 1e-6f)(rng_);
        }
    }
    double f64() {
        switch (count(2)) {
            case 0: return static_cast<double>(count(100000)) / 960.0;
            case 1: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
            default: return std::uniform_real_distribution<double>(0.0, 1e-9)(rng_);
        }
    }
    std::string text() {
        static const char* pieces[] = {"Cutoff", "\"q\"", "tab\there", "é", "\\", "x", "\u0001", "Lane 2"};
        std::string s;
        for (std::size_t i = count(3); i > 0; --i) s += pieces[count(7)];
        return s;
    }
    template <class F>
    auto list(std::size_t max, F make) {
        std::vector<decltype(make())> out;
        for (std::size_t i = count(max); i > 0; --i) out.push_back(make());
        return out;
    }

private:
    std::mt19937 rng_;
};

}  // namespace plix::model::testing
