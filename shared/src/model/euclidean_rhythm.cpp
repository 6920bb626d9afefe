/*
 * Builds Euclidean patterns by repeatedly joining groups of hits with groups of rests, and answers
 * hit queries from a table of such patterns. The table holds them unrotated; a query applies the
 * rotation by index arithmetic that undoes the shift pattern() makes when writing. The first
 * access builds the table and later ones only read it, while pattern() computes its result on each
 * call.
 */
#include "model/euclidean_rhythm.hpp"

#include "model/drum_pattern.hpp"

#include <algorithm>
#include <array>

namespace plix::euclidean {

// Each round appends one b group to one a group, and the unpaired groups become the new b, until
// at most one is left. For n = 8, k = 3, three 1s and five 0s become 10 10 10 and 0 0, then 100
// 100 and 10, which gives 10010010. With k = 0 and n above 1 nothing would pair and the loop would
// not end; with k above n, n - k would wrap.
std::vector<uint8_t> bjorklund(uint64_t n, uint64_t k) {
    using Group = std::vector<uint8_t>;
    std::vector<Group> a(k, Group{1});
    std::vector<Group> b(n - k, Group{0});
    while (b.size() > 1) {
        const size_t m = std::min(a.size(), b.size());
        std::vector<Group> joined;
        joined.reserve(m);
        for (size_t i = 0; i < m; ++i) {
            Group g = a[i];
            g.insert(g.end(), b[i].begin(), b[i].end());
            joined.push_back(std::move(g));
        }
        std::vector<Group> rest;
        if (a.size() > b.size()) rest.assign(a.begin() + static_cast<ptrdiff_t>(m), a.end());
        else if (b.size() > a.size()) rest.assign(b.begin() + static_cast<ptrdiff_t>(m), b.end());
        a = std::move(joined);
        b = std::move(rest);
    }
    std::vector<uint8_t> out;
    out.reserve(n);
    for (const auto& g : a) out.insert(out.end(), g.begin(), g.end());
    for (const auto& g : b) out.insert(out.end(), g.begin(), g.end());
    return out;
}

std::vector<uint8_t> pattern(uint64_t n, uint64_t k, uint64_t rotation) {
    if (n == 0) return {};
    if (k == 0) return std::vector<uint8_t>(n, 0);
    if (k >= n) return std::vector<uint8_t>(n, 1);
    const auto base = bjorklund(n, k);
    std::vector<uint8_t> out(n, 0);
    const uint64_t r = rotation % n;
    // Base step j lands on step j + r: 10010010 rotated by 1 becomes 01001001.
    for (uint64_t j = 0; j < n; ++j) out[(j + r) % n] = base[j];
    return out;
}

namespace {

struct Table {
    std::array<uint8_t, table_bytes> bytes{};
    Table() {
        for (uint64_t n = 1; n <= table_max_steps; ++n) {
            for (uint64_t k = 0; k <= n; ++k) {
                uint8_t* at = bytes.data() + table_offset(n, k);
                // The bytes start at zero, so a pattern of rests is already in place.
                if (k == 0) continue;
                if (k == n) {
                    std::fill(at, at + n, uint8_t{1});
                    continue;
                }
                const auto p = bjorklund(n, k);
                std::copy(p.begin(), p.end(), at);
            }
        }
    }
};
// Length n takes n + 1 patterns of n bytes, so the offset just past n = 64 is 64 * 65 * 66 / 3 =
// 91520.
static_assert(table_offset(table_max_steps + 1, 0) == table_bytes);

const Table& shared_table() {
    static const Table t;  // thread-safe one-time build
    return t;
}

// The hit of an unrotated table pattern at step s rotated right by r; n must be 1..64.
bool table_hit(uint64_t n, uint64_t k, uint64_t r, uint64_t s) noexcept {
    if (k == 0) return false;
    if (k >= n) return true;
    // Adding n first keeps the unsigned difference from wrapping: with n = 8 and r = 1, step 0
    // reads byte 7.
    const uint64_t j = (s + n - (r % n)) % n;
    return shared_table().bytes[table_offset(n, k) + j] != 0;
}

}  // namespace

std::span<const uint8_t> table() { return shared_table().bytes; }

bool is_hit(const ChannelShape& own, model::PatternOp op, const ChannelShape& source, uint64_t step) noexcept {
    bool h = false;
    if (own.steps >= 1 && own.steps <= table_max_steps && step < own.steps)
        h = table_hit(own.steps, own.pulses, own.offset, step);
    // A channel combined with itself keeps its plain rhythm, where Xor or AndNot would silence it.
    // An empty source must also leave here, before step % m divides by zero.
    if (op == model::PatternOp::None || source.steps == 0 || source.index == own.index) return h;
    const uint64_t m = source.steps;
    bool g = false;
    if (m <= table_max_steps && source.pulses != 0) g = table_hit(m, source.pulses, source.offset, step % m);
    switch (op) {
        case model::PatternOp::And: return h && g;
        case model::PatternOp::Xor: return h != g;
        case model::PatternOp::AndNot: return h && !g;
        default: return h || g;
    }
}

void fill_channel(zirkan::ChannelPattern& channel, uint64_t pulses, uint64_t rotation) {
    if (channel.length == 0) return;
    for (auto& step : channel.steps) step = zirkan::Step::make_default();
    const auto p = pattern(channel.length, pulses, rotation);
    // If the length exceeds the stored steps, the hits are still spread over the full length and
    // only the part that fits is written.
    const size_t n = std::min<size_t>(p.size(), channel.steps.size());
    for (size_t i = 0; i < n; ++i) channel.steps[i].trigger = p[i] != 0;
}

}  // namespace plix::euclidean
