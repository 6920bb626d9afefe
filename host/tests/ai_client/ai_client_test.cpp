// The provider client against a real local HTTP server: what goes on the wire per dialect, how
// answers are read, how failures read to the user, and that a key goes nowhere it should not.

#include "../support/http_test_server.hpp"
#include "../support/key_scan.hpp"
#include "services/ai_provider/errors.hpp"
#include "services/ai_provider/requests.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace plix;
using namespace plix::services::ai_provider;
using Json = nlohmann::json;

namespace {

// Lower-case types and additionalProperties tell the dialects apart: the expected OpenAI and
// Anthropic bodies carry the schema unchanged, Gemini's has upper-case types and no
// additionalProperties, and DeepSeek's has no schema at all.
const Json melody_schema = Json::parse(R"({"type":"object","additionalProperties":false,
  "properties":{"notes":{"type":"array","items":{"type":"object","properties":{"note":{"type":"string"}}}}},
  "required":["notes"]})");

// Gives all providers the same key, address and model, so a test picks a dialect by provider
// alone. The spaces around the default key and the two slashes after the base are part of the
// input: the expected headers hold the bare key and the expected targets start with one slash, so
// the client has to strip both.
AiMidiSettings settings_for(const std::string& base, const std::string& key = "  sk-test-1  ") {
    AiMidiSettings s;
    for (AiProvider p : settings::ai_midi::all_providers) {
        s.config(p).api_key = key;
        s.config(p).base_url = base + "//";
        s.config(p).model = "model-x";
    }
    return s;
}

// The model's JSON travels as a string inside the reply's JSON, so the client has to parse twice.
std::string gemini_reply(const std::string& text) {
    return Json{{"candidates", Json::array({Json{{"content", Json{{"parts", Json::array({Json{{"text", text}}})}}}}})}}.dump();
}
std::string openai_reply(const Json& content) {
    return Json{{"choices", Json::array({Json{{"message", Json{{"content", content}}}}})}}.dump();
}

}  // namespace

// Per provider: target, the key's header (never the query), and the compact sorted body.
TEST(AiClientRequests, EachDialectSendsItsTargetHeadersAndBody) {
    const test::NoKeyInLog watch("sk-test-1");
    struct Case {
        AiProvider provider;
        std::string reply;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    const std::string sys = "sys", user = "make a melody";
    // Two replies hold more than the answer: Gemini's text is padded with white space, and
    // Anthropic's tool call named melody comes after a text block and a call with another name,
    // both of which the reader has to pass over. The bodies are compared as exact text, with keys
    // in alphabetical order, the order nlohmann's default object type keeps.
    const std::vector<Case> cases = {
        {AiProvider::Gemini, gemini_reply("\n {\"notes\":[]} \n"), "/v1beta/models/model-x:generateContent",
         {{"x-goog-api-key", "sk-test-1"}, {"content-type", "application/json"}},
         R"({"contents":[{"parts":[{"text":"make a melody"}],"role":"user"}],"generationConfig":{"responseMimeType":"application/json","responseSchema":{"properties":{"notes":{"items":{"properties":{"note":{"type":"STRING"}},"type":"OBJECT"},"type":"ARRAY"}},"required":["notes"],"type":"OBJECT"}},"system_instruction":{"parts":[{"text":"sys"}]}})"},
        {AiProvider::OpenAi, openai_reply("{\"notes\":[]}"), "/chat/completions",
         {{"authorization", "Bearer sk-test-1"}, {"content-type", "application/json"}},
         R"({"messages":[{"content":"sys","role":"system"},{"content":"make a melody","role":"user"}],"model":"model-x","response_format":{"json_schema":{"name":"melody","schema":{"additionalProperties":false,"properties":{"notes":{"items":{"properties":{"note":{"type":"string"}},"type":"object"},"type":"array"}},"required":["notes"],"type":"object"},"strict":true},"type":"json_schema"}})"},
        {AiProvider::DeepSeek, openai_reply("{\"notes\":[]}"), "/chat/completions",
         {{"authorization", "Bearer sk-test-1"}},
         R"({"messages":[{"content":"sys","role":"system"},{"content":"make a melody","role":"user"}],"model":"model-x","response_format":{"type":"json_object"}})"},
        {AiProvider::Anthropic,
         R"({"content":[{"type":"text","text":"hi"},{"type":"tool_use","name":"other","input":1},{"type":"tool_use","name":"melody","input":{"notes":[]}}]})",
         "/v1/messages", {{"x-api-key", "sk-test-1"}, {"anthropic-version", "2023-06-01"}},
         R"({"max_tokens":4096,"messages":[{"content":"make a melody","role":"user"}],"model":"model-x","system":"sys","tool_choice":{"name":"melody","type":"tool"},"tools":[{"description":"Return structured data matching the requested schema.","input_schema":{"additionalProperties":false,"properties":{"notes":{"items":{"properties":{"note":{"type":"string"}},"type":"object"},"type":"array"}},"required":["notes"],"type":"object"},"name":"melody"}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.provider));
        // A new server per case, so requests() holds that case's request and nothing else.
        test::HttpTestServer server;
        server.answer(200, c.reply);
        auto answer = generate_structured(settings_for(server.base()), c.provider, sys, user, "melody", melody_schema);
        ASSERT_TRUE(answer) << answer.error().user_message();
        EXPECT_EQ(answer.value(), Json::parse(R"({"notes":[]})"));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, c.target);
        EXPECT_EQ(requests[0].target.find("key"), std::string::npos);
        for (const auto& [name, value] : c.headers) EXPECT_EQ(requests[0].header(name), value) << name;
        EXPECT_EQ(requests[0].body, c.body);
    }
}

TEST(AiClientAnswers, ShapesOfRepliesAndWhatTheyGive) {
    const test::NoKeyInLog watch("sk-test-1");
    const AiClientError invalid{AiClientError::InvalidResponse{}};
    struct Case {
        const char* what;
        AiProvider provider;
        int status;
        std::string body;
        std::optional<std::string> user_message;  // none: success
    };
    // Two layers can fail. A reply whose envelope lacks the answer reads as an invalid response,
    // while Gemini's fenced text sits in a good envelope and fails as model output. Anthropic's
    // refusal wins over the usable tool call beside it, and a first melody call without input
    // fails the reply although a second one has it. For 403 the body's own text gives way to the
    // advice on the key; for 429 and 500 it is kept.
    const std::vector<Case> cases = {
        {"gemini fenced", AiProvider::Gemini, 200, gemini_reply("```json\n{}\n```"), "Could not parse model output: "},
        {"gemini blocked", AiProvider::Gemini, 200, R"({"promptFeedback":{}})", "Invalid response from server."},
        {"not json", AiProvider::OpenAi, 200, "<html>portal</html>", "Invalid response from server."},
        {"refusal content null", AiProvider::OpenAi, 200, openai_reply(nullptr), "Invalid response from server."},
        {"anthropic refusal", AiProvider::Anthropic, 200,
         R"({"stop_reason":"refusal","content":[{"type":"tool_use","name":"melody","input":{}}]})",
         "API 200: model declined the request"},
        {"anthropic first match lacks input", AiProvider::Anthropic, 200,
         R"({"content":[{"type":"tool_use","name":"melody"},{"type":"tool_use","name":"melody","input":{}}]})",
         "Invalid response from server."},
        {"server error with message", AiProvider::OpenAi, 500, R"({"error":{"message":"boom"}})", "API 500: boom"},
        {"unauthorised", AiProvider::Gemini, 403, R"({"error":"bad key"})", "Invalid API key \u2014 check Settings."},
        {"rate limited", AiProvider::DeepSeek, 429, R"({"error":{"message":"slow down"}})",
         "Rate limited or quota exceeded: slow down"},
        {"redirect not followed", AiProvider::OpenAi, 302, "", "API 302: (no error body)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::HttpTestServer server;
        test::ScriptedAnswer a;
        a.status = c.status;
        a.body = c.body;
        // The target is this same server, so a followed redirect would arrive as a second request
        // and show in the count below.
        if (c.status == 302) a.headers.push_back({"Location", server.base() + "/elsewhere"});
        server.answer(a);
        auto answer = generate_structured(settings_for(server.base()), c.provider, "s", "u", "melody", melody_schema);
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().user_message().starts_with(*c.user_message)) << answer.error().user_message();
        EXPECT_EQ(answer.error().user_message().find("sk-test-1"), std::string::npos);
        EXPECT_EQ(server.request_count(), 1u);  // a redirect is not followed
    }
}

// Nothing leaves the machine for a key that is blank or would split the request, or for an
// address a key must not go to.
TEST(AiClientSafety, KeysGoOnlyWhereTheyShould) {
    const test::NoKeyInLog watch("sk-1");
    test::HttpTestServer server;
    server.answer(200, openai_reply("{}"));
    struct Case {
        const char* what;
        std::string key;
        std::string base;
        std::string starts;
    };
    // The NUL key is built with an explicit length of 4, because the constructor for a plain C
    // string would stop at the NUL and leave the key as sk. The first three rows point at the
    // running server, so there the key alone must stop the call; the rest have an acceptable key
    // and fail on the address.
    const std::vector<Case> cases = {
        {"blank key", "   ", server.base(), "API key not configured"},
        {"line break in key", "sk-1\r\nX-Evil: 1", server.base(), "Network error: the Authorization header"},
        {"NUL in key", std::string("sk\0x", 4), server.base(), "Network error: the Authorization header"},
        {"plain http elsewhere", "sk-1", "http://192.0.2.7:1", "Network error: plain http is only allowed"},
        {"other scheme", "sk-1", "ftp://127.0.0.1:1", "Network error: only https"},
        {"empty base", "sk-1", "", "Network error: malformed address"},
        {"malformed base", "sk-1", "http//x", "Network error: malformed address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AiMidiSettings s = settings_for(c.base, c.key);
        // settings_for adds two slashes, which would make the empty base non-empty; the address is
        // put back exactly as the row gives it.
        s.openai.base_url = c.base;
        auto answer = generate_structured(s, AiProvider::OpenAi, "s", "u", "melody", melody_schema);
        ASSERT_FALSE(answer);
        const std::string text = answer.error().user_message();
        EXPECT_TRUE(text.starts_with(c.starts)) << text;
        EXPECT_EQ(text.find("sk-1"), std::string::npos);
    }
    EXPECT_EQ(server.request_count(), 0u);
}

// The timeout and empty-reply messages match libcurl's own wording and are compared in full, so a
// library that words them differently would fail here.
TEST(AiClientTransport, TimeOutsClosesAndOversizedReplies) {
    const test::NoKeyInLog watch("sk-test-1");
    CallOptions quick;
    // Well below the server's delay of 5 seconds, so the timeout is what ends the call. Only the
    // first block uses these options.
    quick.timeout = std::chrono::milliseconds(700);
    {
        test::HttpTestServer server;
        test::ScriptedAnswer slow;
        slow.delay = std::chrono::seconds(5);
        server.answer(slow);
        auto answer = generate_structured(settings_for(server.base()), AiProvider::OpenAi, "s", "u", "m", melody_schema, quick);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().user_message(), "Network error: Timeout was reached");
    }
    {
        test::HttpTestServer server;
        test::ScriptedAnswer hang_up;
        hang_up.close_without_answer = true;
        server.answer(hang_up);
        auto answer = generate_structured(settings_for(server.base()), AiProvider::Anthropic, "s", "u", "m", melody_schema);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().user_message(), "Network error: Server returned nothing (no headers, no data)");
    }
    // 40 MiB, once declared up front and once streamed without a length: both stop at the cap.
    for (bool declared : {true, false}) {
        SCOPED_TRACE(declared);
        test::HttpTestServer server;
        test::ScriptedAnswer big;
        if (declared) {
            // 40 MiB is 41,943,040 bytes, ten times the cap of 4,194,304. The body handed over is
            // just 1000 bytes, so the refusal has to come from the declared length and not from
            // counting what arrived.
            big.declared_length = 40u << 20;
            big.body = std::string(1000, 'x');
        } else {
            big.stream_bytes = 40u << 20;
        }
        server.answer(big);
        auto answer = generate_structured(settings_for(server.base()), AiProvider::OpenAi, "s", "u", "m", melody_schema);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().user_message(), "Network error: the reply is larger than 4 MiB");
    }
}

// A plain type is put in upper case at the top and inside the items list. A type given as a list
// stays as it is, and additionalProperties goes even where it is the name of a property, which
// leaves only x.
TEST(AiClientSchema, GeminiFormAtEveryDepth) {
    const Json schema = Json::parse(R"({"type":"object","additionalProperties":false,
      "properties":{"additionalProperties":{"type":"string"},"x":{"type":["string","null"],"enum":["a"]}},
      "items":[{"type":"integer"}]})");
    EXPECT_EQ(gemini_schema(schema).dump(),
              R"({"items":[{"type":"INTEGER"}],"properties":{"x":{"enum":["a"],"type":["string","null"]}},"type":"OBJECT"})");
}

TEST(AiClientReaders, NotesAndChordStepsReadWholeOrNotAtAll) {
    // Two spellings of a note: an object, whose unknown comment field is ignored, and an array in
    // the order note, start, duration, velocity. Whole numbers serve as beats, and a velocity of 0
    // is accepted.
    auto notes = read_generated_notes(Json::parse(
        R"([{"note":"C4","start_beats":2,"duration_beats":0.5,"velocity":100,"comment":"x"},["E4",1.5,1,0]])"));
    ASSERT_TRUE(notes) << notes.error();
    ASSERT_EQ(notes->size(), 2u);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Exact float comparison works because 2, 0.5, 1.5 and 1 have exact binary forms.
    EXPECT_EQ((*notes)[0], (AiGeneratedNote{"C4", 2.0f, 0.5f, 100}));
    EXPECT_EQ((*notes)[1], (AiGeneratedNote{"E4", 1.5f, 1.0f, 0}));
    // In turn: a velocity written with a decimal point although its value is whole, one too large,
    // one negative, a missing duration, a single note outside an array, and an element that is
    // neither object nor array.
    for (const char* bad : {R"([{"note":"C4","start_beats":0,"duration_beats":1,"velocity":100.0}])",
                            R"([{"note":"C4","start_beats":0,"duration_beats":1,"velocity":300}])",
                            R"([{"note":"C4","start_beats":0,"duration_beats":1,"velocity":-1}])",
                            R"([{"note":"C4","start_beats":0,"velocity":1}])", R"({"note":"C4"})", R"([3])"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_generated_notes(Json::parse(bad)));
    }
    // The whole number 1 for bars is read as 1.0f, whereas a number for quality is refused rather
    // than turned into text.
    auto steps = read_generated_chord_steps(Json::parse(R"([{"degree_semitone":5,"quality":"Major","bars":1}])"));
    ASSERT_TRUE(steps) << steps.error();
    EXPECT_EQ((*steps)[0], (theory::AiGeneratedChordStep{5, "Major", 1.0f}));
    EXPECT_FALSE(read_generated_chord_steps(Json::parse(R"([{"degree_semitone":5,"quality":7,"bars":1}])")));
}

// How error bodies read, and the users' texts of both services.
TEST(AiClientErrors, MessagesFromErrorBodies) {
    // 301 bytes, with a two-byte character at offsets 239 and 240. Cutting after 240 bytes would
    // split it, so the expected result drops that character whole and puts the ellipsis after 239
    // letters.
    const std::string long_text = std::string(239, 'a') + "\xC3\xA9" + std::string(60, 'b');
    // A usable detail is preferred to error, yet a detail of the wrong kind, such as 3, is passed
    // over. An empty message is returned as it is, not replaced by the text for a missing body. An
    // object without a usable message, or a body that is not an object, comes back as raw text,
    // trimmed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"detail":"not found"})", "not found"},
        {R"({"detail":{"message":"inner"}})", "inner"},
        {R"({"error":"plain"})", "plain"},
        {R"({"detail":"d","error":"e"})", "d"},
        {R"({"detail":3,"error":{"message":"m"}})", "m"},
        {R"({"message":""})", ""},
        {R"({"error":{"code":7}})", R"({"error":{"code":7}})"},
        {"  [1,2]  ", "[1,2]"},
        {" \n\t ", "(no error body)"},
        {long_text, std::string(239, 'a') + "\u2026"},
    };
    for (const auto& [body, message] : cases) EXPECT_EQ(error_message(body), message) << body;
    EXPECT_EQ(AiClientError::from_status(404, R"({"detail":"gone"})").user_message(), "API 404: gone");
    EXPECT_EQ(AiClientError::from_status(502, "  ").user_message(), "API 502: (no error body)");
    EXPECT_EQ(AiClientError::from_status(401, R"({"error":"x"})").user_message(), "Invalid API key \u2014 check Settings.");
    EXPECT_EQ(AiClientError::no_image().user_message(),
              "Could not parse model output: model did not return an image (it may have refused the prompt)");
    EXPECT_EQ(ElevenLabsError{ElevenLabsError::RateLimited{}}.user_message(),
              "Rate limited \u2014 please wait a moment and try again.");
    EXPECT_EQ((ElevenLabsError{ElevenLabsError::Api{400, "bad"}}.user_message()), "API 400: bad");
}

// The default base addresses and the request paths make the providers' real addresses: no
// version segment twice.
TEST(AiClientRequests, DefaultAddressesJoinTheirPaths) {
    // OpenAI's default base already ends in its version segment and the path adds none; for Gemini
    // and Anthropic the version comes with the path. The paths are spelled out here, so they have
    // to be kept in step with the targets in the first request test.
    const AiMidiSettings d = AiMidiSettings::make_default();
    EXPECT_EQ(base_address(d.gemini) + "/v1beta/models", "https://generativelanguage.googleapis.com/v1beta/models");
    EXPECT_EQ(base_address(d.anthropic) + "/v1/messages", "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(base_address(d.openai) + "/chat/completions", "https://api.openai.com/v1/chat/completions");
    for (AiProvider p : settings::ai_midi::all_providers) EXPECT_TRUE(services::web::check_base_address(d.config(p).base_url));
}
