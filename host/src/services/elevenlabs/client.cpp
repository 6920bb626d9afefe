/*
 * Asks the sound service for sound effects and speech, and reads its voices, its models and the
 * user's record. Each request goes through `send`, which adds the key and the common headers and
 * turns transport failures and bad statuses into an `ElevenLabsError`. Audio replies then pass
 * through `audio`, which compares the bytes with the format asked for. JSON replies pass through
 * `parse_strict` and are read member by member, and one member of a wrong type rejects the whole
 * reply. Nothing is kept between calls.
 */
#include "services/elevenlabs/client.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace plix::services::elevenlabs {
namespace {

using nlohmann::json;
using web::HttpReply;
using web::HttpRequest;

constexpr int audio_timeout_s = 120;
constexpr int list_timeout_s = 10;

std::string trim(std::string_view text) { return std::string(web::trim_blanks(text)); }

std::string base_of(const ElevenLabsSettings& s) {
    std::string base = s.base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Shortest text that reads back as the same 32-bit value; not finite: null.
std::string float_text(float v) { return std::isfinite(v) ? fmt::format("{}", v) : std::string("null"); }
// Going through the JSON library escapes quotes, backslashes and control characters; the result
// includes its surrounding quotes.
std::string string_text(const std::string& s) { return json(s).dump(); }
// NaN needs its own test: `std::clamp` hands it back unchanged, and `float_text` would then write
// null. Infinities end at 0 or 1.
float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// JSON that refuses an object with the same key twice, as the service's records must not.
std::optional<json> parse_strict(const std::string& text) {
    // One set for each open object, the innermost last. Arrays need none, as they have no keys.
    // {"a":[{"b":1},{"b":2}]} is accepted because each inner object has its own set; {"b":1,"b":2}
    // is refused.
    std::vector<std::set<std::string>> keys;
    bool duplicate = false;
    json value = json::parse(
        text,
        [&](int, json::parse_event_t event, json& parsed) {
            switch (event) {
                case json::parse_event_t::object_start: keys.emplace_back(); break;
                case json::parse_event_t::object_end:
                    if (!keys.empty()) keys.pop_back();
                    break;
                case json::parse_event_t::key:
                    // A repeat does not stop the parse; the flag is looked at once the parse is
                    // over.
                    if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
                    break;
                default: break;
            }
            return true;
        },
        false);
    if (duplicate || value.is_discarded()) return std::nullopt;
    return value;
}

// Takes the request by value because it adds headers to it. With a blank key it returns before a
// client is built, so nothing is sent.
ServiceResult<HttpReply> send(const ElevenLabsSettings& settings, HttpRequest request, int timeout_s,
                              std::size_t cap, const char* accept, const CallOptions& options) {
    const std::string key = trim(settings.api_key);
    if (key.empty()) return ElevenLabsError{ElevenLabsError::NotConfigured{}};
    request.headers.insert(request.headers.begin(), {{"xi-api-key", key}, {"Accept", accept}});
    if (request.method == "POST") request.headers.push_back({"Content-Type", "application/json"});
    web::HttpClientOptions o;
    o.timeout = options.timeout.value_or(std::chrono::seconds(timeout_s));
    o.max_reply_bytes = cap;
    o.ca_file = options.ca_file;
    auto reply = web::HttpClient(std::move(o)).send(request);
    if (!reply) return ElevenLabsError{ElevenLabsError::Network{reply.error()}};
    HttpReply& r = reply.value();
    // Only a status from 200 to 299 yields a reply, so callers need no status test of their own.
    // For 401, 403 and 429 the kind of error says enough and the body is dropped; other statuses
    // keep the body's message.
    if (r.status >= 200 && r.status <= 299) return std::move(r);
    if (r.status == 401 || r.status == 403) return ElevenLabsError{ElevenLabsError::InvalidKey{}};
    if (r.status == 429) return ElevenLabsError{ElevenLabsError::RateLimited{}};
    return ElevenLabsError{ElevenLabsError::Api{static_cast<std::uint16_t>(r.status), error_message(r.body)}};
}

// Puts the bytes together lowest first, whatever the machine's byte order: 10 00 00 00 in hex
// gives 16. Without the step through unsigned char, a byte above 0x7F could extend its sign over
// the higher ones. The caller must have made sure that four bytes exist from `at` on.
std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// The reply's media type, lower case, without its parameters.
std::string media_type(std::string_view content_type) {
    // Without a semicolon `find` gives npos and `substr` takes the whole text. "Audio/MPEG; x=1"
    // ends up as "audio/mpeg".
    std::string type(web::trim_blanks(content_type.substr(0, content_type.find(';'))));
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

// A RIFF/WAVE file whose format chunk describes samples and whose data chunk is all there (a
// writer that streams may leave the data size unknown: then the rest of the file is the data).
bool whole_wav(std::string_view b) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return false;
    // The format chunk's block size in bytes; 0 means that no format chunk has been read yet.
    std::uint32_t block = 0;
    // Chunks begin after the 12 bytes of the file header, each with a four-byte name and a
    // four-byte size. With a 16-byte format chunk followed by the data, `at` is 12 and then 36,
    // and the samples start at 44.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string_view id = b.substr(at, 4);
        const std::uint64_t size = le32(b, at + 4);
        const std::size_t body = at + 8;
        if (id == "data") {
            if (block == 0) return false;  // no format before the samples
            const std::uint64_t left = b.size() - body;
            // Both 0 and the largest 32-bit value count as an unknown size; at least one block
            // must still follow.
            if (size == 0xFFFFFFFFu || size == 0) return left >= block;
            return size <= left && size >= block;
        }
        // Must stand before the format fields are read: together with the minimum of 16 it keeps
        // the reads, which reach up to body + 15, inside the file. The data chunk is handled
        // earlier because its size may be a placeholder.
        if (size > b.size() - body) return false;
        if (id == "fmt ") {
            if (size < 16) return false;
            const std::uint16_t channels = le16(b, body + 2);
            const std::uint32_t rate = le32(b, body + 4);
            const std::uint16_t align = le16(b, body + 12);
            const std::uint16_t bits = le16(b, body + 14);
            if (channels == 0 || rate == 0 || bits == 0 || align == 0) return false;
            block = align;
        }
        // Chunks are padded to an even length, and the size leaves the pad byte out: a size of 5
        // moves on by 6.
        at = body + size + (size & 1);
    }
    return false;  // the file ends before its samples
}

// The first MPEG audio frame's header at `at`, and the whole frame behind it.
bool mpeg_frame_at(std::string_view b, std::size_t at) {
    // `at` can lie past the end, as `mp3_stream` computes it from a size written in the reply.
    if (at + 4 > b.size()) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    // A frame starts with eleven set bits: the whole first byte and the top three bits of the
    // second.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;    // 1: III, 2: II, 3: I, 0: reserved
    const int bitrate_index = p[2] >> 4;
    const int rate_index = (p[2] >> 2) & 3;
    // Turning away the reserved values also keeps the table lookups below in range.
    if (version == 1 || layer == 0 || bitrate_index == 15 || rate_index == 3) return false;
    if (bitrate_index == 0) return true;  // free format: no length to check
    static constexpr int kbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int rates[3] = {44100, 48000, 32000};
    const bool v1 = version == 3;
    // The table holds the MPEG 1 rates; MPEG 2 halves them and 2.5 quarters them, so 44100 becomes
    // 22050 or 11025.
    const int rate = rates[rate_index] >> (v1 ? 0 : version == 2 ? 1 : 2);
    // The header numbers the layers backwards, so 3 - layer picks row 0 for I, 1 for II and 2 for
    // III.
    const int bitrate = kbps[v1 ? 0 : 1][3 - layer][bitrate_index] * 1000;
    const int padding = (p[2] >> 1) & 1;
    // For the header FF FB 90 00 the fields give MPEG 1, Layer III, 128 kbit/s and 44100 Hz
    // without padding, and 144 * 128000 / 44100 rounds down to 417 bytes. Padding adds one byte,
    // or four in Layer I, where the length is counted in units of four.
    std::size_t length = 0;
    if (layer == 3) length = static_cast<std::size_t>((12 * bitrate / rate + padding) * 4);
    else if (layer == 1 && !v1) length = static_cast<std::size_t>(72 * bitrate / rate + padding);
    else length = static_cast<std::size_t>(144 * bitrate / rate + padding);
    return length >= 4 && at + length <= b.size();
}

// An MP3 stream: an ID3v2 tag (skipped) or none, then a whole first frame.
bool mp3_stream(std::string_view b) {
    std::size_t at = 0;
    if (b.size() >= 10 && b.substr(0, 3) == "ID3") {
        std::size_t size = 0;
        for (int i = 6; i < 10; ++i) {
            const auto c = static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
            if (c & 0x80) return false;
            // Each size byte carries seven bits, the highest first, which is why a set top bit is
            // refused above. The bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the frame is expected
            // at 267, or at 277 when a footer follows the tag.
            size = size << 7 | c;
        }
        const bool footer = (static_cast<unsigned char>(b[5]) & 0x10) != 0;
        at = 10 + size + (footer ? 10 : 0);
    }
    return mpeg_frame_at(b, at);
}

// Why a reply with a success status is not the audio that was asked for; none when it is. A
// service that cannot make the sound may still answer 200 with its reason as JSON or a web page,
// and a decoder that is handed anything will find some noise in it.
std::optional<ElevenLabsError> not_audio(const HttpReply& reply, std::string_view output_format) {
    const std::string_view b = reply.body;
    const ElevenLabsError invalid{ElevenLabsError::InvalidResponse{}};
    if (b.empty()) return invalid;
    // The media type is tested before the bytes, so a JSON or web page reply is reported with its
    // own reason and not as an unreadable sound.
    if (!media_type(reply.content_type).starts_with("audio/"))
        return ElevenLabsError{ElevenLabsError::Api{static_cast<std::uint16_t>(reply.status), error_message(reply.body)}};
    if (output_format.starts_with("mp3")) return mp3_stream(b) ? std::nullopt : std::optional(invalid);
    // Raw samples carry no signature; a file that says it is a WAV must be a whole one.
    if (output_format.starts_with("pcm")) {
        if (b.size() >= 4 && b.substr(0, 4) == "RIFF") return whole_wav(b) ? std::nullopt : std::optional(invalid);
        return b.size() >= 2 ? std::nullopt : std::optional(invalid);
    }
    // For other formats an audio media type and a body that is not empty are all that is asked.
    return std::nullopt;
}

// Takes the result of `send` as it is and passes its error on. `output_format` must be the one
// named in the request, since it selects the check.
ServiceResult<std::vector<std::uint8_t>> audio(ServiceResult<HttpReply> reply, std::string_view output_format) {
    if (!reply) return reply.error();
    if (auto why = not_audio(reply.value(), output_format)) return std::move(*why);
    const std::string& body = reply.value().body;
    return std::vector<std::uint8_t>(body.begin(), body.end());
}

// `bad` is set on a fault and not cleared here, so a caller can read several members and test it
// once. Null counts as absent, and absence is a fault only for a required member; an empty text is
// accepted.
std::optional<std::string> text_member(const json& o, const char* name, bool required, bool& bad) {
    const auto it = o.find(name);
    if (it == o.end() || it->is_null()) {
        if (required) bad = true;
        return std::nullopt;
    }
    if (!it->is_string()) {
        bad = true;
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<std::uint64_t> count_member(const json& o, const char* name, bool& bad) {
    const auto it = o.find(name);
    if (it == o.end() || it->is_null()) return std::nullopt;
    // A negative number or one written with a fraction, such as 5.0, is a fault, not an absent
    // count.
    if (!it->is_number_unsigned()) {
        bad = true;
        return std::nullopt;
    }
    return it->get<std::uint64_t>();
}

}  // namespace

// Joining the text by hand keeps the numbers short: 0.3f is written as 0.3, where a JSON value
// would widen it to double and print 0.30000001192092896. Without a duration the member is left
// out, not sent as null.
std::string sound_effect_body(const SoundGenerationRequest& r) {
    std::string out = "{\"text\":" + string_text(r.text);
    if (r.duration_seconds) out += ",\"duration_seconds\":" + float_text(*r.duration_seconds);
    out += ",\"prompt_influence\":" + float_text(r.prompt_influence);
    out += std::string(",\"loop\":") + (r.loop ? "true" : "false");
    out += ",\"output_format\":" + string_text(r.output_format) + "}";
    return out;
}

// The voice and the output format are not part of this body; `text_to_speech` puts them into the
// address. The three levels are brought into 0 to 1 first, so none of them can become null.
std::string speech_body(const TtsRequest& r) {
    const VoiceSettings& v = r.voice_settings;
    return "{\"text\":" + string_text(r.text) + ",\"model_id\":" + string_text(r.model_id) +
           ",\"voice_settings\":{\"stability\":" + float_text(unit(v.stability)) +
           ",\"similarity_boost\":" + float_text(unit(v.similarity_boost)) + ",\"style\":" + float_text(unit(v.style)) +
           ",\"use_speaker_boost\":" + (v.use_speaker_boost ? "true" : "false") + "}}";
}

ServiceResult<std::vector<std::uint8_t>> generate_sound_effect(const ElevenLabsSettings& settings,
                                                               const SoundGenerationRequest& request,
                                                               const CallOptions& options) {
    HttpRequest r;
    r.method = "POST";
    r.url = base_of(settings) + "/v1/sound-generation";
    r.body = sound_effect_body(request);
    return audio(send(settings, std::move(r), audio_timeout_s, web::audio_reply_cap, "audio/mpeg", options),
                 request.output_format);
}

ServiceResult<std::vector<std::uint8_t>> text_to_speech(const ElevenLabsSettings& settings, const TtsRequest& request,
                                                        const CallOptions& options) {
    HttpRequest r;
    r.method = "POST";
    // The voice is one path segment and the format one query value, whatever they hold.
    r.url = fmt::format("{}/v1/text-to-speech/{}?output_format={}", base_of(settings),
                        web::percent_encode(request.voice_id), web::percent_encode(request.output_format));
    r.body = speech_body(request);
    return audio(send(settings, std::move(r), audio_timeout_s, web::audio_reply_cap, "audio/mpeg", options),
                 request.output_format);
}

ServiceResult<std::vector<Voice>> list_voices(const ElevenLabsSettings& settings, const CallOptions& options) {
    HttpRequest r;
    r.url = base_of(settings) + "/v1/voices";
    auto reply = send(settings, std::move(r), list_timeout_s, web::json_reply_cap, "application/json", options);
    if (!reply) return reply.error();
    const ElevenLabsError invalid{ElevenLabsError::InvalidResponse{}};
    const auto body = parse_strict(reply.value().body);
    if (!body || !body->is_object()) return invalid;
    const auto voices = body->find("voices");
    if (voices == body->end() || !voices->is_array()) return invalid;
    std::vector<Voice> out;
    for (const json& v : *voices) {
        if (!v.is_object()) return invalid;
        bool bad = false;
        Voice voice;
        // The empty text from `value_or` only fills the gap until `bad` is tested below; a voice
        // without an identifier or name rejects the whole list.
        voice.voice_id = text_member(v, "voice_id", true, bad).value_or("");
        voice.name = text_member(v, "name", true, bad).value_or("");
        voice.category = text_member(v, "category", false, bad);
        if (bad) return invalid;
        out.push_back(std::move(voice));
    }
    return out;
}

ServiceResult<std::vector<TtsModel>> list_models(const ElevenLabsSettings& settings, const CallOptions& options) {
    HttpRequest r;
    r.url = base_of(settings) + "/v1/models";
    auto reply = send(settings, std::move(r), list_timeout_s, web::json_reply_cap, "application/json", options);
    if (!reply) return reply.error();
    const ElevenLabsError invalid{ElevenLabsError::InvalidResponse{}};
    const auto body = parse_strict(reply.value().body);
    // Here the reply itself is the array, unlike the voices, which sit in a member of an object.
    if (!body || !body->is_array()) return invalid;
    std::vector<TtsModel> out;
    for (const json& m : *body) {
        if (!m.is_object()) return invalid;
        bool bad = false;
        TtsModel model;
        model.model_id = text_member(m, "model_id", true, bad).value_or("");
        model.name = text_member(m, "name", true, bad).value_or("");
        model.description = text_member(m, "description", false, bad);
        // An absent or null flag leaves the value a new `TtsModel` starts with.
        if (const auto it = m.find("can_do_text_to_speech"); it != m.end() && !it->is_null()) {
            if (!it->is_boolean()) return invalid;
            model.can_do_text_to_speech = it->get<bool>();
        }
        if (bad) return invalid;
        out.push_back(std::move(model));
    }
    return out;
}

ServiceResult<UserInfo> get_user_info(const ElevenLabsSettings& settings, const CallOptions& options) {
    HttpRequest r;
    r.url = base_of(settings) + "/v1/user";
    auto reply = send(settings, std::move(r), list_timeout_s, web::json_reply_cap, "application/json", options);
    if (!reply) return reply.error();
    const ElevenLabsError invalid{ElevenLabsError::InvalidResponse{}};
    const auto body = parse_strict(reply.value().body);
    if (!body || !body->is_object()) return invalid;
    UserInfo info;
    // A reply without a subscription, or with null there, is still a valid record; only a value of
    // another type is refused.
    if (const auto sub = body->find("subscription"); sub != body->end() && !sub->is_null()) {
        if (!sub->is_object()) return invalid;
        bool bad = false;
        SubscriptionInfo s;
        s.character_count = count_member(*sub, "character_count", bad);
        s.character_limit = count_member(*sub, "character_limit", bad);
        s.tier = text_member(*sub, "tier", false, bad);
        if (bad) return invalid;
        info.subscription = std::move(s);
    }
    return info;
}

// Tries `detail` as text, then `detail.message`, then `message`, and at last the body's own text.
// {"detail":{"message":"quota"}} gives "quota". A `detail` of another shape does not end the
// search, and a member's text is returned uncut. Malformed JSON gives a discarded value, not an
// exception, and goes straight to the fallback.
std::string error_message(std::string_view body) {
    const json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        if (const auto d = parsed.find("detail"); d != parsed.end()) {
            if (d->is_string()) return d->get<std::string>();
            if (d->is_object())
                if (const auto m = d->find("message"); m != d->end() && m->is_string()) return m->get<std::string>();
        }
        if (const auto m = parsed.find("message"); m != parsed.end() && m->is_string()) return m->get<std::string>();
    }
    return ai_provider::body_text_message(body);
}

}  // namespace plix::services::elevenlabs
