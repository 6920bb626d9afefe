/*
 * Builds requests for the ElevenLabs web API and turns the replies into plain values or one error
 * type. Each public call fills in an address and, when it posts, a JSON body, then hands them to
 * `send`, which adds the key and the limits and sorts the reply by its status. A good reply is
 * either taken as raw audio bytes or read as strict JSON. In the JSON lists, one ill-typed field
 * that is read fails the whole call, so a caller never gets a partial list. Nothing is kept
 * between calls.
 */
#include "elevenlabs_client/client.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace plix::elevenlabs_client {
namespace {

using nlohmann::json;
using web_client::HttpReply;
using web_client::HttpRequest;

// Both are defaults in seconds; a timeout in `CallOptions` replaces them.
constexpr int audio_timeout_s = 120;
constexpr int list_timeout_s = 10;

std::string trim(std::string_view text) { return std::string(web_client::trim_blanks(text)); }

// The paths added to this begin with a slash, so a base ending in "//" would otherwise give three
// in a row. An empty base stays empty.
std::string base_of(const ElevenLabsSettings& s) {
    std::string base = s.base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Shortest text that reads back as the same 32-bit value; not finite: null.
std::string float_text(float v) { return std::isfinite(v) ? fmt::format("{}", v) : std::string("null"); }
// The result already has its quotes and escapes, so callers add none. The text must be valid
// UTF-8: `dump` throws on anything else.
std::string string_text(const std::string& s) { return json(s).dump(); }
// NaN is handled apart because `clamp` would hand it back unchanged, and it would then be written
// as null. Infinities need no such care: 1.7 and infinity both give 1.
float unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// JSON that refuses an object with the same key twice, as the service's records must not.
std::optional<json> parse_strict(const std::string& text) {
    // One set of keys for each object still open, so a key may recur at another depth:
    // {"a":1,"b":{"a":2}} passes, {"a":1,"a":2} does not.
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
                    if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
                    break;
                default: break;
            }
            // True keeps the value in the result. A repeated key is only noted, and the text is
            // refused after the parse.
            return true;
        },
        false);
    // With exceptions turned off above, malformed text shows up as a discarded value.
    if (duplicate || value.is_discarded()) return std::nullopt;
    return value;
}

ServiceResult<HttpReply> send(const ElevenLabsSettings& settings, HttpRequest request, int timeout_s,
                              std::size_t cap, const char* accept, const CallOptions& options) {
    // A key of nothing but blanks counts as not configured, and no request is sent. Blanks around
    // a real key are dropped before it goes into the header.
    const std::string key = trim(settings.api_key);
    if (key.empty()) return ElevenLabsError{ElevenLabsError::NotConfigured{}};
    request.headers.insert(request.headers.begin(), {{"xi-api-key", key}, {"Accept", accept}});
    if (request.method == "POST") request.headers.push_back({"Content-Type", "application/json"});
    web_client::HttpClientOptions o;
    o.timeout = options.timeout.value_or(std::chrono::seconds(timeout_s));
    o.max_reply_bytes = cap;
    o.ca_file = options.ca_file;
    auto reply = web_client::HttpClient(std::move(o)).send(request);
    if (!reply) return ElevenLabsError{ElevenLabsError::Network{reply.error()}};
    HttpReply& r = reply.value();
    // Statuses are tested from the narrow cases to the general one. Only the last error reads the
    // body for a message; 401, 403 and 429 are told apart by their number alone, and anything else
    // outside 200 to 299 that arrives here, a 302 included, becomes `Api`.
    if (r.status >= 200 && r.status <= 299) return std::move(r);
    if (r.status == 401 || r.status == 403) return ElevenLabsError{ElevenLabsError::InvalidKey{}};
    if (r.status == 429) return ElevenLabsError{ElevenLabsError::RateLimited{}};
    return ElevenLabsError{ElevenLabsError::Api{static_cast<std::uint16_t>(r.status), error_message(r.body)}};
}

ServiceResult<std::vector<std::uint8_t>> audio(ServiceResult<HttpReply> reply) {
    if (!reply) return reply.error();
    const std::string& body = reply.value().body;
    // A success status with no bytes is still a failure. What the bytes hold is not examined here.
    if (body.empty()) return ElevenLabsError{ElevenLabsError::InvalidResponse{}};
    return std::vector<std::uint8_t>(body.begin(), body.end());
}

// Null is treated like a missing member. `bad` is only ever set, never reset, so one flag can
// gather the outcome of several members and be tested once at the end.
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
    // The parser stores a non-negative whole number as unsigned, so 12 passes while -1, 12.0 and
    // "12" are all bad.
    if (!it->is_number_unsigned()) {
        bad = true;
        return std::nullopt;
    }
    return it->get<std::uint64_t>();
}

}  // namespace

// The text is put together by hand because `json` holds numbers as doubles and would print 0.3f as
// 0.30000001192092896, where `float_text` gives 0.3. An unset duration is left out altogether.
// Unlike the voice settings, the influence is not clamped, so a value that is not finite is sent
// as null.
std::string sound_effect_body(const SoundGenerationRequest& r) {
    std::string out = "{\"text\":" + string_text(r.text);
    if (r.duration_seconds) out += ",\"duration_seconds\":" + float_text(*r.duration_seconds);
    out += ",\"prompt_influence\":" + float_text(r.prompt_influence);
    out += std::string(",\"loop\":") + (r.loop ? "true" : "false");
    out += ",\"output_format\":" + string_text(r.output_format) + "}";
    return out;
}

// The output format is missing here on purpose of the call: `text_to_speech` sends it in the
// address, whereas a sound effect carries it in the body.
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
    return audio(send(settings, std::move(r), audio_timeout_s, web_client::audio_reply_cap, "audio/mpeg", options));
}

ServiceResult<std::vector<std::uint8_t>> text_to_speech(const ElevenLabsSettings& settings, const TtsRequest& request,
                                                        const CallOptions& options) {
    HttpRequest r;
    r.method = "POST";
    // The voice is one path segment and the format one query value, whatever they hold.
    r.url = fmt::format("{}/v1/text-to-speech/{}?output_format={}", base_of(settings),
                        web_client::percent_encode(request.voice_id), web_client::percent_encode(request.output_format));
    r.body = speech_body(request);
    return audio(send(settings, std::move(r), audio_timeout_s, web_client::audio_reply_cap, "audio/mpeg", options));
}

ServiceResult<std::vector<Voice>> list_voices(const ElevenLabsSettings& settings, const CallOptions& options) {
    HttpRequest r;
    r.url = base_of(settings) + "/v1/voices";
    auto reply = send(settings, std::move(r), list_timeout_s, web_client::json_reply_cap, "application/json", options);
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
        // A missing or ill-typed id yields the fallback but also sets `bad`, so the entry is
        // refused below before it is kept.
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
    auto reply = send(settings, std::move(r), list_timeout_s, web_client::json_reply_cap, "application/json", options);
    if (!reply) return reply.error();
    const ElevenLabsError invalid{ElevenLabsError::InvalidResponse{}};
    const auto body = parse_strict(reply.value().body);
    // The models come as a bare array, not wrapped in an object as the voices are.
    if (!body || !body->is_array()) return invalid;
    std::vector<TtsModel> out;
    for (const json& m : *body) {
        if (!m.is_object()) return invalid;
        bool bad = false;
        TtsModel model;
        model.model_id = text_member(m, "model_id", true, bad).value_or("");
        model.name = text_member(m, "name", true, bad).value_or("");
        model.description = text_member(m, "description", false, bad);
        // Missing or null leaves the default of `TtsModel` standing; any other type than a boolean
        // refuses the reply.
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
    auto reply = send(settings, std::move(r), list_timeout_s, web_client::json_reply_cap, "application/json", options);
    if (!reply) return reply.error();
    const ElevenLabsError invalid{ElevenLabsError::InvalidResponse{}};
    const auto body = parse_strict(reply.value().body);
    if (!body || !body->is_object()) return invalid;
    UserInfo info;
    // A reply without a subscription is still a success, with that part left empty. Once the
    // object is there, each of its members may be missing too, but not of the wrong type.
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

// Tries the places a message may stand, in order: `detail` as text, `detail.message`, then the
// top-level `message`. {"detail":{"message":"quota"}} gives "quota", and
// {"detail":[],"message":"x"} gives "x". A body that is not JSON, or has none of these, is passed
// on as plain text. Repeated keys are tolerated here, since the call has failed already.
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
    return ai_provider_client::body_text_message(body);
}

}  // namespace plix::elevenlabs_client
