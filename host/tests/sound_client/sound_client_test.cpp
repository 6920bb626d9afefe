// The sound-generation service's client against a local server: the exact requests, how
// replies are read, and how failures map.

#include "../support/http_test_server.hpp"
#include "services/elevenlabs/client.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace plix;
using namespace plix::services::elevenlabs;

namespace {

// Exercises the service client against a scripted local server that hands out its queued answers
// in the order of the requests. The body builders are compared as exact text first, then the calls
// are made and the server's record of them is inspected. Further tests feed replies that must be
// read or refused, and check the message a user would see for each failure. The settings made here
// carry blanks around the key and extra slashes after the base address, so every call using the
// defaults also relies on the client trimming both.
ElevenLabsSettings settings_for(const std::string& base, const std::string& key = "  xi-1 ") {
    ElevenLabsSettings s;
    s.api_key = key;
    s.base_url = base + "///";
    return s;
}

// One whole MPEG-1 layer III frame (128 kbit/s, 44.1 kHz) that begins with `tag` after its header,
// served as the service serves its sounds.
test::ScriptedAnswer mp3_answer(const std::string& tag) {
    // The tag is appended at run time. Written into the literal, its leading letters could be read
    // as part of the last hexadecimal escape.
    std::string frame = "\xFF\xFB\x90\x64" + tag;
    // At this bit rate and sample rate a frame takes 144 * 128000 / 44100 = 417.96 bytes, cut to
    // 417, and the rest is filled with zeros.
    frame.resize(417, '\0');
    test::ScriptedAnswer a;
    a.body = frame;
    a.headers = {{"Content-Type", "audio/mpeg"}};
    return a;
}

}  // namespace

TEST(SoundClientRequests, BodiesTargetsAndHeaders) {
    SoundGenerationRequest effect;
    effect.text = "door \"slam\"";
    // The float nearest 0.3 is not exactly 0.3, so the expected text also fixes that numbers are
    // written in their short form.
    effect.prompt_influence = 0.3f;
    EXPECT_EQ(sound_effect_body(effect),
              R"({"text":"door \"slam\"","prompt_influence":0.3,"loop":false,"output_format":"mp3_44100_128"})");
    effect.duration_seconds = 2.5f;
    effect.loop = true;
    EXPECT_EQ(sound_effect_body(effect),
              R"({"text":"door \"slam\"","duration_seconds":2.5,"prompt_influence":0.3,"loop":true,"output_format":"mp3_44100_128"})");
    // JSON has no infinity, so the value is written as null. That differs from an unset duration,
    // whose key is left out altogether, as in the first body above.
    effect.duration_seconds = std::numeric_limits<float>::infinity();
    EXPECT_NE(sound_effect_body(effect).find(R"("duration_seconds":null)"), std::string::npos);

    TtsRequest speech;
    // The slashes, the question mark and the ampersand below would change the request's target if
    // they were sent unescaped.
    speech.voice_id = "a/../b?x";
    speech.output_format = "mp3&x=1";
    speech.text = "Hello world";
    speech.model_id = "m2";
    // Voice settings are held within 0 to 1 when the body is written: 1.7 becomes 1, -0.2 becomes
    // 0 and 0.5 stays.
    speech.voice_settings = {1.7f, 0.5f, -0.2f, true};
    EXPECT_EQ(speech_body(speech),
              R"({"text":"Hello world","model_id":"m2","voice_settings":{"stability":1,"similarity_boost":0.5,"style":0,"use_speaker_boost":true}})");

    test::HttpTestServer server;
    const auto effect_reply = mp3_answer("effect-bytes");
    server.answer(effect_reply);
    server.answer(mp3_answer("speech-bytes"));
    auto sound = generate_sound_effect(settings_for(server.base()), effect);
    ASSERT_TRUE(sound) << sound.error().user_message();
    EXPECT_EQ(std::string(sound.value().begin(), sound.value().end()), effect_reply.body);
    auto spoken = text_to_speech(settings_for(server.base()), speech);
    ASSERT_TRUE(spoken) << spoken.error().user_message();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/sound-generation");
    EXPECT_EQ(requests[0].header("xi-api-key"), "xi-1");
    EXPECT_EQ(requests[0].header("accept"), "audio/mpeg");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].body, sound_effect_body(effect));
    EXPECT_EQ(requests[1].target, "/v1/text-to-speech/a%2F..%2Fb%3Fx?output_format=mp3%26x%3D1")
        << "the voice stays one path segment and the format one query value";
}

TEST(SoundClientReplies, ListsAndAccount) {
    test::HttpTestServer server;
    // A category of null reads the same as no category.
    server.answer(200, R"({"voices":[{"voice_id":"v1","name":"Narrator","category":null},{"voice_id":"v2","name":"B","category":"premade"}]})");
    // The models come as a bare array, not inside an object, and a model that does not mention
    // speech counts as unable to do it.
    server.answer(200, R"([{"model_id":"m1","name":"One"},{"model_id":"m2","name":"Two","can_do_text_to_speech":true,"description":"d"}])");
    server.answer(200, R"({"subscription":{"tier":"creator","character_count":120,"character_limit":10000}})");
    server.answer(200, "{}");
    const auto s = settings_for(server.base());
    auto voices = list_voices(s);
    ASSERT_TRUE(voices);
    EXPECT_EQ(voices.value(), (std::vector<Voice>{{"v1", "Narrator", std::nullopt}, {"v2", "B", "premade"}}));
    auto models = list_models(s);
    ASSERT_TRUE(models);
    EXPECT_FALSE(models.value()[0].can_do_text_to_speech);
    EXPECT_TRUE(models.value()[1].can_do_text_to_speech);
    auto user = get_user_info(s);
    ASSERT_TRUE(user);
    EXPECT_EQ(user.value().subscription, (SubscriptionInfo{120, 10000, "creator"}));
    auto bare = get_user_info(s);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare.value().subscription);
    EXPECT_EQ(server.requests()[0].header("accept"), "application/json");

    // Replies that do not read.
    for (const char* body : {R"({"items":[]})", R"({"voices":[{"voice_id":"v1"}]})",
                             R"({"voices":[{"voice_id":"v1","name":"a","name":"b"}]})"}) {
        // One bad entry fails the whole list. The bodies lack the voices key, lack a name, and
        // give the name twice.
        server.answer(200, body);
        auto bad = list_voices(s);
        ASSERT_FALSE(bad) << body;
        EXPECT_EQ(bad.error().user_message(), "Invalid response from server.");
    }
    // The character counts must be whole and not negative, so neither -1 nor 1.5 is accepted.
    for (const char* body : {R"({"subscription":{"character_count":-1}})", R"({"subscription":{"character_limit":1.5}})"}) {
        server.answer(200, body);
        EXPECT_FALSE(get_user_info(s)) << body;
    }
}

TEST(SoundClientErrors, StatusesBodiesAndKeys) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // 403 and 429 have fixed messages whatever the body says. Otherwise the text is looked for in
    // detail.message, then in detail if it is a string, then in message, which is why a detail of
    // 3 is passed over. Blank bodies get a placeholder, and 300 characters are cut to 240 plus an
    // ellipsis. A 200 with nothing in it is a failure too.
    const std::vector<Case> cases = {
        {403, R"({"detail":"bad key"})", "Invalid API key \u2014 check Settings."},
        {429, R"({"detail":"slow"})", "Rate limited \u2014 please wait a moment and try again."},
        {500, R"({"detail":{"message":"inner"}})", "API 500: inner"},
        {500, R"({"detail":"plain"})", "API 500: plain"},
        {500, R"({"detail":3,"message":"top"})", "API 500: top"},
        {502, "  \n", "API 502: (no error body)"},
        {500, std::string(300, 'e'), "API 500: " + std::string(240, 'e') + "\u2026"},
        {200, "", "Invalid response from server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        test::HttpTestServer server;
        server.answer(c.status, c.body);
        auto r = generate_sound_effect(settings_for(server.base()), {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().user_message(), c.message);
    }
    test::HttpTestServer server;
    // The first key is empty once trimmed. The second holds a line break in its middle, which
    // trimming cannot remove and which would end the header early.
    for (const char* key : {"   ", "xi\r\nX: 1"}) {
        auto r = list_voices(settings_for(server.base(), key));
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().user_message() == "API key not configured" ||
                    r.error().user_message().starts_with("Network error: the xi-api-key header"))
            << r.error().user_message();
    }
    // Plain http would carry the key unencrypted, so the client refuses it for a host that is not
    // local.
    auto far = list_voices(settings_for("http://198.51.100.4"));
    ASSERT_FALSE(far);
    EXPECT_TRUE(far.error().user_message().starts_with("Network error: plain http")) << far.error().user_message();
    // No answer was queued on this server, and its zero count shows that both keys were refused
    // before anything was sent.
    EXPECT_EQ(server.request_count(), 0u);
}
