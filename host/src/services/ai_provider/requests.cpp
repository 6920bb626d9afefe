/*
 * Turns a system prompt, a user prompt and a JSON schema into one provider's request and brings
 * the answer back as parsed JSON or an `AiClientError`. `generate_structured` picks the dialect,
 * `post_and_read` sends and checks the status, and an extract function walks the reply down to the
 * answer. Gemini and the OpenAI-style services put the answer into a string, which is parsed a
 * second time; Anthropic's is already part of the reply's JSON. `RepeatWatch` runs beside these
 * parses to catch a list given twice. The readers at the end turn an answer array into typed notes
 * or chord steps.
 */
#include "services/ai_provider/requests.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace plix::services::ai_provider {
namespace {

using nlohmann::json;
using web::HttpHeader;
using web::HttpReply;
using web::HttpRequest;

using web::trim_blanks;

// Schema type names are ASCII words; any other character is kept as it is.
std::string upper_ascii(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A member that one object of a parsed text holds twice, with the key path of that object
// ("" the outermost one, "/content/0/input" a member of an element of an array).
struct RepeatedMember {
    std::string path;
    std::string name;
};

// The JSON reader keeps only the last of two equal members; this notes every such repeat while
// the text is read, so that an answer giving its list twice is not read as the second one alone.
class RepeatWatch {
public:
    // The returned function holds `this`, so the watch must stay where it is until the parse is
    // over. It returns true for every event: it observes and drops nothing from the parsed value.
    json::parser_callback_t callback() {
        return [this](int, json::parse_event_t event, json& parsed) {
            switch (event) {
                case json::parse_event_t::object_start:
                case json::parse_event_t::array_start:
                    // `child_path` runs before the push, while the parent is still the last frame,
                    // so the new container gets its path from the one that holds it.
                    frames_.push_back({event == json::parse_event_t::object_start, child_path(), {}, {}, 0});
                    break;
                case json::parse_event_t::object_end:
                case json::parse_event_t::array_end:
                    if (!frames_.empty()) frames_.pop_back();
                    break;
                case json::parse_event_t::key:
                    if (!frames_.empty()) {
                        Frame& f = frames_.back();
                        f.key = parsed.get<std::string>();
                        // The set belongs to one object, so the same name in two neighbouring
                        // objects is no repeat.
                        if (!f.keys.insert(f.key).second) repeats_.push_back({f.path, f.key});
                    }
                    break;
                case json::parse_event_t::value:
                    // Plain values in an array move its index on too, as containers do in
                    // `child_path`. In [7, {}] the object therefore gets position 1, the one it
                    // has in the parsed array.
                    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
                    break;
            }
            return true;
        };
    }

    bool repeats(std::string_view path, std::string_view name) const {
        for (const RepeatedMember& r : repeats_)
            if (r.path == path && r.name == name) return true;
        return false;
    }

private:
    // One object or array that is still open. `keys` and `key` serve objects; `index` serves
    // arrays and is the position of the next element.
    struct Frame {
        bool object;
        std::string path;
        std::set<std::string> keys;
        std::string key;
        std::size_t index;
    };

    // For {"content":[{},{"input":{}}]} the outermost object gets "", the array "/content", its
    // elements "/content/0" and "/content/1", and the innermost object "/content/1/input". In an
    // array the call also moves the index on, so it must run exactly once for each container.
    std::string child_path() {
        if (frames_.empty()) return {};
        Frame& parent = frames_.back();
        if (parent.object) return parent.path + "/" + parent.key;
        return parent.path + "/" + std::to_string(parent.index++);
    }

    std::vector<Frame> frames_;
    std::vector<RepeatedMember> repeats_;
};

// Both answers carry their list under the schema's own name ("notes", "chords"): a second
// member of that name is an unreadable answer, not a replacement of the first.
AiClientError repeated_list(std::string_view schema_name) {
    return AiClientError::model_output(fmt::format("duplicate field `{}`", schema_name));
}

// Parses an answer that arrived as text. Repeats are looked up in the outermost object only, where
// the list sits. Text that is not valid JSON, an empty one included, becomes `ModelOutput` and not
// `InvalidResponse`, since the reply around it was readable.
AiResult<json> read_answer_text(std::string_view text, std::string_view schema_name) {
    RepeatWatch watch;
    try {
        json answer = json::parse(trim_blanks(text), watch.callback());
        if (watch.repeats("", schema_name)) return repeated_list(schema_name);
        return answer;
    } catch (const json::parse_error& e) {
        // The reader's message with its position: the user may need to see what came back.
        return AiClientError::model_output(e.what());
    }
}

// Adds the content type itself, so callers pass only the headers that are particular to their
// provider.
HttpRequest json_post(std::string url, const json& body, std::vector<HttpHeader> headers) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers.push_back({"Content-Type", "application/json"});
    for (auto& h : headers) request.headers.push_back(std::move(h));
    request.body = body.dump();
    return request;
}

AiResult<json> post_and_read(const HttpRequest& request, const CallOptions& options,
                             AiResult<json> (*extract)(const json&, std::string_view, const RepeatWatch&),
                             std::string_view schema_name) {
    auto client = http_client(structured_timeout_s, options);
    if (!client) return client.error();
    auto reply = send_request(client.value(), request);
    if (!reply) return reply.error();
    const HttpReply& r = reply.value();
    // The status is tested before the parse because an error body need not be JSON; `from_status`
    // gets the raw text.
    if (r.status < 200 || r.status > 299) return AiClientError::from_status(static_cast<std::uint16_t>(r.status), r.body);
    RepeatWatch watch;
    // With false as the last argument a malformed body gives a discarded value in place of an
    // exception. `extract` must get this same watch, because its paths describe this body.
    const json body = json::parse(r.body, watch.callback(), false);
    if (body.is_discarded()) return AiClientError{AiClientError::InvalidResponse{}};
    return extract(body, schema_name, watch);
}

// Walks candidates[0].content.parts[0].text. A step that is missing, of another type or an empty
// array ends as `InvalidResponse`; each test must stand before the access that follows it, as
// index 0 of an empty array has nothing to refer to. The watch goes unused because it saw the
// answer as one string and noted nothing inside it; the parameter is there to fit the function
// pointer of `post_and_read`.
AiResult<json> extract_gemini(const json& body, std::string_view schema_name, const RepeatWatch&) {
    const AiClientError invalid{AiClientError::InvalidResponse{}};
    if (!body.is_object()) return invalid;
    const auto candidates = body.find("candidates");
    if (candidates == body.end() || !candidates->is_array() || candidates->empty()) return invalid;
    const json& first = (*candidates)[0];
    if (!first.is_object()) return invalid;
    const auto content = first.find("content");
    if (content == first.end() || !content->is_object()) return invalid;
    const auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array() || parts->empty()) return invalid;
    const json& part = (*parts)[0];
    if (!part.is_object()) return invalid;
    const auto text = part.find("text");
    if (text == part.end() || !text->is_string()) return invalid;
    return read_answer_text(text->get_ref<const std::string&>(), schema_name);
}

// The same walk for choices[0].message.content. A null content is not a string and ends as
// `InvalidResponse`, whereas a string without valid JSON ends as `ModelOutput`.
AiResult<json> extract_openai(const json& body, std::string_view schema_name, const RepeatWatch&) {
    const AiClientError invalid{AiClientError::InvalidResponse{}};
    if (!body.is_object() || body.empty()) return invalid;
    const auto choices = body.find("choices");
    if (choices == body.end() || !choices->is_array() || choices->empty()) return invalid;
    const json& first = (*choices)[0];
    if (!first.is_object()) return invalid;
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return invalid;
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return invalid;
    return read_answer_text(content->get_ref<const std::string&>(), schema_name);
}

AiResult<json> extract_anthropic(const json& body, std::string_view schema_name, const RepeatWatch& watch) {
    const AiClientError invalid{AiClientError::InvalidResponse{}};
    if (body.is_object()) {
        // A refusal is looked for first because it arrives with a success status. Without this
        // test a reply that holds no tool block would end as merely unreadable, and the user would
        // not learn the reason.
        const auto stop = body.find("stop_reason");
        if (stop != body.end() && stop->is_string() && stop->get_ref<const std::string&>() == "refusal")
            return AiClientError{AiClientError::Api{200, "model declined the request"}};
    }
    if (!body.is_object()) return invalid;
    const auto content = body.find("content");
    if (content == body.end() || !content->is_array()) return invalid;
    // Other kinds of block and calls of other tools are passed over; the first `tool_use` block
    // named after the schema decides. `at` counts the skipped elements as well, so it agrees with
    // the positions in the watch's paths: with one text block in front, the path asked for is
    // "/content/1/input".
    for (std::size_t at = 0; at < content->size(); ++at) {
        const json& element = (*content)[at];
        if (!element.is_object() || element.empty()) continue;
        const auto type = element.find("type");
        if (type == element.end() || !type->is_string() || type->get_ref<const std::string&>() != "tool_use") continue;
        const auto name = element.find("name");
        if (name == element.end() || !name->is_string() || name->get_ref<const std::string&>() != schema_name) continue;
        const auto input = element.find("input");
        if (input == element.end()) return invalid;
        if (watch.repeats(fmt::format("/content/{}/input", at), schema_name)) return repeated_list(schema_name);
        return *input;
    }
    return invalid;
}

// Reads one member of an answer element, given as an object member or by position.
const json* member(const json& element, std::string_view name, std::size_t position) {
    // The pointer leads into `element` and is valid no longer than it; null means that the member
    // is absent.
    if (element.is_object()) {
        const auto it = element.find(name);
        return it == element.end() ? nullptr : &*it;
    }
    // An array that is too short counts as lacking the field: position 3 of three elements gives
    // null.
    if (element.is_array()) return position < element.size() ? &element[position] : nullptr;
    return nullptr;
}

// `index` and `name` serve the error text, with elements counted from 0. A JSON null is found but
// is no number, so it is reported as a wrong type and not as missing.
Result<float> read_float(const json& element, std::size_t index, std::string_view name, std::size_t position) {
    const json* v = member(element, name, position);
    if (v == nullptr) return fail(fmt::format("element {}: missing field `{}`", index, name));
    if (!v->is_number()) return fail(fmt::format("element {}: `{}` must be a number", index, name));
    return static_cast<float>(v->get<double>());
}

Result<std::uint8_t> read_u8(const json& element, std::size_t index, std::string_view name, std::size_t position) {
    const json* v = member(element, name, position);
    if (v == nullptr) return fail(fmt::format("element {}: missing field `{}`", index, name));
    // The JSON reader stores a literal without sign, fraction or exponent as unsigned, so 100
    // passes while -1 and 100.0 do not. The range is tested on the 64-bit value: narrowed first,
    // 300 would turn into 44 and pass.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= 255) return static_cast<std::uint8_t>(v->get<std::uint64_t>());
    return fail(fmt::format("element {}: `{}` must be an integer from 0 to 255", index, name));
}

Result<std::string> read_text(const json& element, std::size_t index, std::string_view name, std::size_t position) {
    const json* v = member(element, name, position);
    if (v == nullptr) return fail(fmt::format("element {}: missing field `{}`", index, name));
    if (!v->is_string()) return fail(fmt::format("element {}: `{}` must be a string", index, name));
    return v->get<std::string>();
}

// Runs before an element's fields are read. `member` gives null for a bare number or string, which
// would otherwise be reported as a missing first field.
Status check_element(const json& element, std::size_t index) {
    if (!element.is_object() && !element.is_array())
        return fail(fmt::format("element {}: expected an object or an array", index));
    return {};
}

}  // namespace

std::string trimmed_key(const ProviderConfig& config) { return std::string(trim_blanks(config.api_key)); }

// The paths appended to the base begin with a slash, so one left at its end would be doubled.
std::string base_address(const ProviderConfig& config) {
    std::string base = config.base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

AiResult<web::HttpClient> http_client(int timeout_seconds, const CallOptions& options) {
    web::HttpClientOptions o;
    // A time-out in the options replaces the given seconds altogether, even when it is the longer
    // one.
    o.timeout = options.timeout.value_or(std::chrono::seconds(timeout_seconds));
    o.ca_file = options.ca_file;
    o.max_reply_bytes = options.max_reply_bytes;
    return web::HttpClient(std::move(o));
}

AiResult<web::HttpReply> send_request(const web::HttpClient& client, const web::HttpRequest& request) {
    auto reply = client.send(request);
    if (!reply) return AiClientError::network(reply.error());
    return std::move(reply).value();
}

// Builds a new value and leaves the input untouched. Whatever is neither array nor object comes
// back as it is, which ends the recursion.
json gemini_schema(const json& schema) {
    if (schema.is_array()) {
        json out = json::array();
        for (const json& element : schema) out.push_back(gemini_schema(element));
        return out;
    }
    if (!schema.is_object()) return schema;
    json out = json::object();
    for (const auto& [name, value] : schema.items()) {
        if (name == "additionalProperties") continue;
        // The string test tells the keyword from a property that happens to be called `type`. In
        // {"type":{"type":"string"}} the outer value is an object and is descended into, while the
        // inner one becomes "STRING".
        if (name == "type" && value.is_string()) {
            out[name] = upper_ascii(value.get<std::string>());
        } else {
            out[name] = gemini_schema(value);
        }
    }
    return out;
}

AiResult<json> generate_openai_style(const ProviderConfig& config, std::string_view system_prompt,
                                     std::string_view user_prompt, std::string_view schema_name, const json& schema,
                                     bool strict_schema, const CallOptions& options) {
    const std::string key = trimmed_key(config);
    // This function can be called directly, without the key test in `generate_structured`, so it
    // makes its own.
    if (key.empty()) return AiClientError{AiClientError::NotConfigured{}};
    json body = json::object();
    body["model"] = config.model;
    body["messages"] = json::array({json{{"role", "system"}, {"content", system_prompt}},
                                    json{{"role", "user"}, {"content", user_prompt}}});
    // In JSON mode the schema is not sent, so the prompts have to describe the wanted shape.
    // `schema_name` counts in both modes, as the answer is tested for a repeated member of that
    // name.
    if (strict_schema) {
        body["response_format"] = json{{"type", "json_schema"},
                                       {"json_schema", json{{"name", schema_name}, {"strict", true}, {"schema", schema}}}};
    } else {
        body["response_format"] = json{{"type", "json_object"}};
    }
    const HttpRequest request = json_post(base_address(config) + "/chat/completions", body,
                                          {{"Authorization", fmt::format("Bearer {}", key)}});
    return post_and_read(request, options, &extract_openai, schema_name);
}

AiResult<json> generate_structured(const AiMidiSettings& settings, AiProvider provider, std::string_view system_prompt,
                                   std::string_view user_prompt, std::string_view schema_name, const json& schema,
                                   const CallOptions& options) {
    const ProviderConfig& config = settings.config(provider);
    const std::string key = trimmed_key(config);
    if (key.empty()) return AiClientError{AiClientError::NotConfigured{}};
    switch (provider) {
        case AiProvider::OpenAi:
            return generate_openai_style(config, system_prompt, user_prompt, schema_name, schema, true, options);
        case AiProvider::DeepSeek:
            return generate_openai_style(config, system_prompt, user_prompt, schema_name, schema, false, options);
        case AiProvider::Gemini: {
            json body = json::object();
            body["system_instruction"] = json{{"parts", json::array({json{{"text", system_prompt}}})}};
            body["contents"] =
                json::array({json{{"role", "user"}, {"parts", json::array({json{{"text", user_prompt}}})}}});
            body["generationConfig"] =
                json{{"responseMimeType", "application/json"}, {"responseSchema", gemini_schema(schema)}};
            // The key goes in the header Gemini takes for it, never into the address where
            // proxies and error texts could show it; the model is one path segment.
            const HttpRequest request = json_post(
                fmt::format("{}/v1beta/models/{}:generateContent", base_address(config),
                            web::percent_encode(config.model)),
                body, {{"x-goog-api-key", key}});
            return post_and_read(request, options, &extract_gemini, schema_name);
        }
        case AiProvider::Anthropic: {
            json body = json::object();
            body["model"] = config.model;
            // Anthropic's interface demands a limit on the answer's tokens in every such request.
            body["max_tokens"] = 4096;
            body["system"] = system_prompt;
            body["messages"] = json::array({json{{"role", "user"}, {"content", user_prompt}}});
            body["tools"] = json::array({json{{"name", schema_name},
                                              {"description", "Return structured data matching the requested schema."},
                                              {"input_schema", schema}}});
            // Makes the model answer by calling this tool, so the answer becomes the `input` of a
            // block with the tool's name. That name must stay equal to the one handed to
            // `post_and_read`, or `extract_anthropic` passes over the block.
            body["tool_choice"] = json{{"type", "tool"}, {"name", schema_name}};
            const HttpRequest request = json_post(base_address(config) + "/v1/messages", body,
                                                  {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}});
            return post_and_read(request, options, &extract_anthropic, schema_name);
        }
    }
    // Each case above returns, so only a provider value outside them gets here.
    return AiClientError{AiClientError::InvalidResponse{}};
}

// An element is either an object or an array in the order of the positions below: ["C4", 0, 1.5,
// 100] gives the same note as an object with note "C4", start_beats 0, duration_beats 1.5 and
// velocity 100. Surplus members are ignored, and an empty array gives an empty list.
Result<std::vector<AiGeneratedNote>> read_generated_notes(const json& value) {
    if (!value.is_array()) return fail("expected an array of notes");
    std::vector<AiGeneratedNote> notes;
    notes.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json& e = value[i];
        if (Status s = check_element(e, i); !s) return fail(s.error());
        auto note = read_text(e, i, "note", 0);
        if (!note) return fail(note.error());
        auto start = read_float(e, i, "start_beats", 1);
        if (!start) return fail(start.error());
        auto duration = read_float(e, i, "duration_beats", 2);
        if (!duration) return fail(duration.error());
        auto velocity = read_u8(e, i, "velocity", 3);
        if (!velocity) return fail(velocity.error());
        // The braces fill the record by position, so this order has to follow its declaration.
        notes.push_back({std::move(note).value(), *start, *duration, *velocity});
    }
    return notes;
}

// Works like the note reader with three fields: [7, "min", 2] gives degree 7, quality "min" and 2
// bars. Only types and the byte range are checked here, so any text passes as a quality.
Result<std::vector<theory::AiGeneratedChordStep>> read_generated_chord_steps(const json& value) {
    if (!value.is_array()) return fail("expected an array of chord steps");
    std::vector<theory::AiGeneratedChordStep> steps;
    steps.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json& e = value[i];
        if (Status s = check_element(e, i); !s) return fail(s.error());
        auto degree = read_u8(e, i, "degree_semitone", 0);
        if (!degree) return fail(degree.error());
        auto quality = read_text(e, i, "quality", 1);
        if (!quality) return fail(quality.error());
        auto bars = read_float(e, i, "bars", 2);
        if (!bars) return fail(bars.error());
        steps.push_back({*degree, std::move(quality).value(), *bars});
    }
    return steps;
}

}  // namespace plix::services::ai_provider
