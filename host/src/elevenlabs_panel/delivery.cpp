#include "elevenlabs_panel/delivery.hpp"

#include "view_state/sound_window_state.hpp"
#include "assets/audio_decode.hpp"
#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "builtin_fx/convolution_ir.hpp"
#include "builtin_fx/convolution_reverb.hpp"
#include "devices/fx/panels.hpp"
#include "ui/context.hpp"
#include "ui/text_input.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>

namespace plix::elevenlabs_panel {

namespace {

using view_state::CreateSoundModal;
using view_state::GenerationStatus;

constexpr const char* gone_track = "Target track no longer exists.";

std::uint64_t now_unix() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

void close_after_success(CreateSoundModal& modal, const std::function<void()>& mark_dirty) {
    view_state::close(modal);
    if (mark_dirty) mark_dirty();
}

const Uuid& track_of(const view_state::DeliveryTarget& target) {
    return std::visit([](const auto& t) -> const Uuid& { return t.track; }, target);
}

// The row the target's track stands at now; none when the track went while the job ran.
std::optional<std::size_t> target_row(const SoundHost& host, const view_state::DeliveryTarget& target) {
    return project::track_index(host.tracks, track_of(target));
}

// Loads the stored file where the message asks, into the track now at `row`, and tells `then`
// the text of a failure, none on success, once the file has been read.
void load_target(SoundHost& host, const view_state::DeliveryTarget& target, std::size_t row, const std::string& path,
                 std::function<void(std::optional<std::string> failure)> then) {
    if (const auto* deck = std::get_if<view_state::ScratchDeckTarget>(&target)) {
        static const std::string refused = "Saved to the history, but the ScratchDeck could not load it.";
        if (!host.load_deck) return then(refused);
        return host.load_deck(deck->track, path, [then = std::move(then)](bool loaded) {
            then(loaded ? std::nullopt : std::optional<std::string>(refused));
        });
    }
    const auto& slot = std::get<view_state::ClipSlotTarget>(target);
    static const std::string refused = "Saved to the history, but the clip could not be loaded.";
    if (!host.load_clip) return then(refused);
    host.load_clip(row, slot.slot, path, [then = std::move(then)](bool loaded) {
        then(loaded ? std::nullopt : std::optional<std::string>(refused));
    });
}

// Letters and digits of any script, as the C library's Unicode locale classifies them.
bool alphanumeric(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<unsigned char>(c)) != 0;
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (unicode) return iswalnum_l(static_cast<wint_t>(c), unicode) != 0;
    // Without that locale: Latin-1 letters, and any code point outside the punctuation and
    // symbol blocks.
    if (c < 0x100) return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFE30 && c <= 0xFE4F) &&
           !(c >= 0xFF00 && c <= 0xFF0F);
}

// One code point from `text` at `i`; an ill-formed byte counts as one character of its own.
char32_t next_code_point(std::string_view text, std::size_t& i, std::size_t& length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + i);
    std::size_t bad = 0;
    length = utf8::sequence_length(p, text.size() - i, bad);
    if (length == 0) {
        length = 1;
        i += 1;
        return 0xFFFD;
    }
    char32_t c = length == 1 ? p[0] : p[0] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
    i += length;
    return c;
}

// The in-memory decode, converted to the engine's rate and layout and held to the reverb's
// longest response.
Result<std::vector<float>> response_for_engine(const std::vector<std::uint8_t>& bytes, float engine_rate) {
    auto decoded = assets::audio_decode::decode_bytes(bytes);
    if (!decoded) return std::move(decoded).take_error();
    if (decoded->samples.empty() || decoded->channels == 0) return fail("no samples");
    const auto rate = static_cast<std::uint32_t>(std::lround(engine_rate));
    auto out = builtin_fx::impulse_response_for_engine(decoded->samples, decoded->channels, decoded->sample_rate, rate);
    constexpr std::size_t kept = builtin_fx::ConvolutionReverb::kMaxFrames;
    if (out && out->size() > 2 * kept) out->resize(2 * kept);
    if (out && out->empty()) return fail("no samples");
    return out;
}

// The file the response is kept in, and the name the slot shows: its path, or "elevenlabs:"
// with the prompt when it could not be written.
std::string save_ir_file(const SoundHost& host, const view_state::IrJobResult& message, const view_state::GeneratedAudio& audio) {
    const std::string fallback = fmt::format("elevenlabs:{}", ui::trimmed(message.prompt));
    if (!host.history_folder) {
        log::warn("[ElevenLabs] Cannot resolve history dir \u2014 IR not saved to disk");
        return fallback;
    }
    const auto dir = *host.history_folder / "ir";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        log::warn("[ElevenLabs] Failed to create IR dir {}: {}", dir.string(), ec.message());
        return fallback;
    }
    const auto path = dir / fmt::format("{}_{}.{}", ir_stem(message.prompt), now_unix(), audio.extension);
    const std::string_view bytes(reinterpret_cast<const char*>(audio.bytes.data()), audio.bytes.size());
    if (Status written = write_file_atomically(path, bytes, AtomicWriteOptions{.through_links = false}); !written) {
        log::warn("[ElevenLabs] Failed to write IR {}: {}", path.string(), error_reason(written.error(), path));
        return fallback;
    }
    log::info("[ElevenLabs] IR saved to {} ({} bytes)", path.string(), audio.bytes.size());
    return utf8::lossy(path.string());
}

// The target with its track's chain at the row the track stands on now; none when the track is gone.
std::optional<view_state::IrTarget> placed(const SoundHost& host, view_state::IrTarget target) {
    if (target.chain.kind != commands::EffectChainTarget::Kind::Track || target.track.is_nil()) return target;
    const auto row = project::track_index(host.tracks, target.track);
    if (!row) return std::nullopt;
    target.chain.index = *row;
    return target;
}

// The effect slot an impulse response goes to in the interface's own records; null when the
// chain or the slot no longer exists.
model::FxSlotData* find_slot(SoundHost& host, const view_state::IrTarget& target) {
    std::vector<model::FxSlotData>* chain = nullptr;
    using Kind = commands::EffectChainTarget::Kind;
    if (target.chain.kind == Kind::Track) {
        if (target.chain.index < host.tracks.size()) chain = &host.tracks[target.chain.index].data.fx_slots;
    } else if (target.chain.kind == Kind::ReturnBus) {
        if (target.chain.index < host.return_buses.size()) chain = &host.return_buses[target.chain.index].fx;
    } else {
        chain = &host.master_fx;
    }
    if (!chain || target.slot >= chain->size()) return nullptr;
    return &(*chain)[target.slot];
}

devices::fx::FxParamTarget page_target(const view_state::IrTarget& target) {
    using Kind = commands::EffectChainTarget::Kind;
    using Tag = devices::fx::FxParamTarget::Tag;
    devices::fx::FxParamTarget t;
    t.tag = target.chain.kind == Kind::Track ? Tag::Track : target.chain.kind == Kind::ReturnBus ? Tag::ReturnBus : Tag::Master;
    t.index = target.chain.kind == Kind::Master ? 0 : target.chain.index;
    return t;
}

}  // namespace

void deliver_sound_effect(CreateSoundModal& modal, SoundHost& host, view_state::SfxJobResult message) {
    if (auto* error = std::get_if<std::string>(&message.result)) {
        modal.status = GenerationStatus::failed(*error);
        return;
    }
    const auto row = target_row(host, message.target);
    if (!row) {
        modal.status = GenerationStatus::failed(gone_track);
        return;
    }
    const auto& audio = std::get<view_state::GeneratedAudio>(message.result);
    // The entry records what was asked, whatever the window shows now.
    const auto& r = message.request;
    auto stored = elevenlabs_history::add_sound_effect(host.history, host.history_folder, message.prompt,
                                                       r.duration_seconds, r.loop, r.prompt_influence, r.output_format,
                                                       audio.extension, audio.bytes);
    if (!stored) {
        modal.status = GenerationStatus::failed(fmt::format("history: {}", stored.error()));
        return;
    }
    const std::string path = stored->string();
    load_target(host, message.target, *row, path,
                [&modal, path, target = message.target, row = *row, bytes = audio.bytes.size(),
                 mark_dirty = host.mark_dirty](std::optional<std::string> failure) {
                    if (failure) {
                        log::warn("[ElevenLabs] Saved {} but could not load it", path);
                        modal.status = GenerationStatus::failed(*failure);
                        return;
                    }
                    if (std::holds_alternative<view_state::ScratchDeckTarget>(target))
                        log::info("[ElevenLabs] Saved + loaded SFX into ScratchDeck track {} ({} bytes)", row, bytes);
                    else
                        log::info("[ElevenLabs] Saved + imported SFX to track {} clip {} ({} bytes)", row,
                                  std::get<view_state::ClipSlotTarget>(target).slot, bytes);
                    close_after_success(modal, mark_dirty);
                });
}

void deliver_speech(CreateSoundModal& modal, SoundHost& host, view_state::TtsJobResult message) {
    if (auto* error = std::get_if<std::string>(&message.result)) {
        modal.status = GenerationStatus::failed(*error);
        return;
    }
    const auto& audio = std::get<view_state::GeneratedAudio>(message.result);
    auto stored = elevenlabs_history::add_speech(host.history, host.history_folder, message.text, message.voice_id,
                                                 message.voice_name, message.output_format, audio.extension,
                                                 audio.bytes);
    if (!stored) {
        modal.status = GenerationStatus::failed(fmt::format("history: {}", stored.error()));
        return;
    }
    // Speech is kept even for a track that went meanwhile: the file is in the history.
    const auto row = target_row(host, message.target);
    if (!row) {
        modal.status = GenerationStatus::failed(gone_track);
        return;
    }
    const std::string path = stored->string();
    load_target(host, message.target, *row, path,
                [&modal, path, target = message.target, row = *row, mark_dirty = host.mark_dirty](std::optional<std::string> failure) {
                    if (failure) {
                        log::warn("[ElevenLabs TTS] Saved {} but could not load it", path);
                        modal.status = GenerationStatus::failed(*failure);
                        return;
                    }
                    if (std::holds_alternative<view_state::ScratchDeckTarget>(target))
                        log::info("[ElevenLabs TTS] Loaded into ScratchDeck track {}", row);
                    else
                        log::info("[ElevenLabs TTS] Imported to track {} clip {}", row,
                                  std::get<view_state::ClipSlotTarget>(target).slot);
                    close_after_success(modal, mark_dirty);
                });
}

void deliver_impulse_response(CreateSoundModal& modal, SoundHost& host, view_state::IrJobResult message) {
    if (auto* error = std::get_if<std::string>(&message.result)) {
        modal.status = GenerationStatus::failed(*error);
        return;
    }
    const auto& audio = std::get<view_state::GeneratedAudio>(message.result);
    auto response = response_for_engine(audio.bytes, host.engine_rate);
    if (!response) {
        log::warn("[ElevenLabs] Generated IR does not decode: {}", response.error());
        modal.status = GenerationStatus::failed("Failed to decode generated audio as IR.");
        return;
    }
    std::vector<float> peaks = peak_overview(*response);
    auto samples = std::make_shared<const std::vector<float>>(std::move(*response));
    // The response is paid for: it is kept in the history folder even when its track went
    // meanwhile, so that it can still be loaded by hand.
    const std::string name = save_ir_file(host, message, audio);
    const auto at = placed(host, message.target);
    if (!at) {
        modal.status = GenerationStatus::failed(gone_track);
        return;
    }
    if (model::FxSlotData* slot = find_slot(host, *at)) {
        // Installed as the reverb page installs a loaded file, so that its waveform and trim
        // handle show the new response.
        devices::fx::FxPanelArgs args{*slot, host.command_tx, page_target(*at), at->slot};
        // The identity the track's page is drawn with, so that the page shows this response.
        if (at->chain.kind == commands::EffectChainTarget::Kind::Track)
            args.track_id = host.tracks[at->chain.index].data.id.to_string();
        // Without a window there is no page to show it.
        devices::fx::IrSlotState unshown;
        auto& page = ui::has_current_window() ? devices::fx::ir_slot_state(args.target, at->slot, args.track_id) : unshown;
        devices::fx::install_ir(args, page, samples, name, std::move(peaks),
                       host.engine_present);
    }
    close_after_success(modal, host.mark_dirty);
}

std::vector<float> peak_overview(const std::vector<float>& samples) {
    const std::size_t n = samples.size();
    if (n < 2) return {};
    const std::size_t frames = n / 2;
    const std::size_t chunk = std::max<std::size_t>(n / 600, 1);
    const std::size_t count = (frames + chunk - 1) / chunk;
    std::vector<float> peaks;
    peaks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        float peak = 0.0f;
        const std::size_t end = std::min((i + 1) * chunk, frames);
        for (std::size_t f = i * chunk; f < end; ++f) {
            const float v = samples[2 * f];
            if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
        }
        peaks.push_back(peak);
    }
    return peaks;
}

std::string ir_stem(std::string_view prompt) {
    std::string out;
    std::size_t i = 0;
    for (int count = 0; i < prompt.size() && count < 40; ++count) {
        const std::size_t start = i;
        std::size_t length = 0;
        const char32_t c = next_code_point(prompt, i, length);
        if (c == '-' || (c != 0xFFFD && alphanumeric(c))) out.append(prompt.substr(start, length));
        else out.push_back('_');
    }
    const auto a = out.find_first_not_of('_');
    if (a == std::string::npos) return {};
    const auto b = out.find_last_not_of('_');
    return out.substr(a, b - a + 1);
}

}  // namespace plix::elevenlabs_panel
