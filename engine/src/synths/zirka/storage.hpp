#pragma once
// The node's state blob in the compact binary form: little-endian, fields in declaration order,
// enumerations as 32-bit indices, one byte per flag. The newer form adds the clip patterns after
// the current pattern; the older one, without them, is still read.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "commands/areas/drum_synth.hpp"
#include "model/drum_pattern.hpp"
#include "synths/zirka/patch.hpp"

namespace plix::synths::zirka {

inline constexpr std::size_t kPatchBytes = 744;
inline constexpr std::size_t kKitBytes = kPatchBytes * kChannels;
inline constexpr std::size_t kStateHeadBytes = 2 * kKitBytes + 8 + 8 + 4;
// A damaged entry count never reserves more than about 1 MiB of clip patterns.
inline constexpr std::size_t kMaxReservedClipPatterns = 1159;

struct ZirkaState {
    Kit patches{};
    Kit patches_b{};
    std::array<bool, kChannels> mutes{};
    std::array<bool, kChannels> solos{};
    float morph = 0.0f;
    zirkan::Pattern pattern;
    commands::DrumSynthSlotPatterns clip_patterns;
    // Set when the blob's clip patterns were damaged and it loaded in the older form without them.
    std::string warning;
};

void encode_patch(const DrumPatch& p, std::vector<std::uint8_t>& out);
Result<DrumPatch> decode_patch(std::span<const std::uint8_t> bytes);

std::size_t encoded_state_len(const ZirkaState& s);
std::vector<std::uint8_t> encode_state(const ZirkaState& s);
// The newer form first, then the older; the error is the older form's.
Result<ZirkaState> decode_state(std::span<const std::uint8_t> bytes);

}  // namespace plix::synths::zirka
