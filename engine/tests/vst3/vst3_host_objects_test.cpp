// The objects the host hands to VST3 plug-ins, driven through their interfaces as a plug-in
// would.
#include "base/log.hpp"
#include "plugin_hosting/vst3_host.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace plix::vst3;
using namespace plix;

namespace {

// Asks an object for an interface by name and gives a typed pointer, or null when the query is
// refused. The static_cast from void* is right only if T is the type that name stands for. A
// successful query adds a reference, which the caller must release.
template <class T>
T* query(FUnknown* o, const char* name) {
    void* p = nullptr;
    return o->queryInterface(iid(name).data(), &p) == kResultOk ? static_cast<T*>(p) : nullptr;
}

}  // namespace

// Follows one stream through its whole life. A new object starts with one reference, so addRef
// answers 2 and release answers 1; the returned numbers are the evidence for everything that
// follows.
TEST(Vst3HostObjects, CountsGoTwoOneZeroAndQueriesAnswerOnlyTheirOwnInterface) {
    auto* stream = new Vst3MemoryStream();
    EXPECT_EQ(stream->addRef(), 2u);
    EXPECT_EQ(stream->release(), 1u);
    // The successful query took a second reference, so the release below answers 1 and not 0.
    FUnknown* unknown = query<FUnknown>(stream, "FUnknown");
    ASSERT_EQ(unknown, static_cast<IBStream*>(stream));
    EXPECT_EQ(unknown->release(), 1u);
    // A non-null marker that is never dereferenced. Starting from null would not tell an untouched
    // pointer from one the query had set to null.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(stream->queryInterface(iid("IEventList").data(), &p), kNoInterface);
    EXPECT_EQ(p, reinterpret_cast<void*>(0x1)) << "a refused query leaves the out pointer alone";
    EXPECT_EQ(stream->addRef(), 2u) << "the refused query added nothing";
    // Gives back the reference just added, so that the next release drops the last one. The stream
    // must not be used after that.
    stream->release();
    EXPECT_EQ(stream->release(), 0u);

    auto* app = host_application();
    p = nullptr;
    EXPECT_EQ(app->queryInterface(iid("IComponentHandler").data(), &p), kNoInterface);
    EXPECT_EQ(app, host_application()) << "one host application per process";
}

TEST(Vst3HostObjects, HostNameAndCreateInstanceKinds) {
    auto* app = host_application();
    TChar name[128];
    // With every unit set to 0xFFFF, the string built from name ends in the right place only if
    // getName writes its own terminator.
    std::memset(name, 0xFF, sizeof name);
    ASSERT_EQ(app->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Plix DAW");

    log::Capture capture;
    auto message_iid = iid("IMessage");
    auto list_iid = iid("IAttributeList");
    char cid[16] = {};
    void* obj = nullptr;
    // The interface id picks the kind of object: the same cid is passed again below with another
    // id, and the answer changes. The const_cast is there because the parameter is a non-const
    // pointer, while the id's data is const.
    ASSERT_EQ(app->createInstance(cid, const_cast<char*>(message_iid.data()), &obj), kResultOk);
    auto* msg = static_cast<IMessage*>(obj);
    // A new message answers with an empty string, not null, and setting a null id further down
    // brings it back to that state.
    EXPECT_STREQ(msg->getMessageID(), "");
    ASSERT_NE(msg->getAttributes(), nullptr);
    int64_t v = 0;
    EXPECT_EQ(msg->getAttributes()->getInt("x", &v), kResultFalse) << "an empty list";
    msg->setMessageID("plix.hello");
    EXPECT_STREQ(msg->getMessageID(), "plix.hello");
    msg->setMessageID(nullptr);
    EXPECT_STREQ(msg->getMessageID(), "");
    // createInstance handed over exactly one reference. The attribute list was only borrowed
    // through getAttributes and is not released here.
    EXPECT_EQ(msg->release(), 0u);
    EXPECT_TRUE(capture.contains("[VST3 HostApp] createInstance \u2192 IMessage OK"));

    // obj still holds the address of the released message, so it is cleared to make the null check
    // after the refused call mean something.
    obj = nullptr;
    EXPECT_EQ(app->createInstance(cid, const_cast<char*>(list_iid.data()), &obj), kNotImplemented);
    EXPECT_EQ(obj, nullptr);
    EXPECT_TRUE(capture.contains("unknown IID: [1e, 5f, 0a, eb, cc, 7f, 45, 33, a2, 54, 40, 11, 38, ad, 5e, e4]"));
    // Null arguments answer kResultFalse, unlike an unknown interface, which answers
    // kNotImplemented. The id passed here is one that would otherwise succeed.
    EXPECT_EQ(app->createInstance(cid, const_cast<char*>(message_iid.data()), nullptr), kResultFalse);
    EXPECT_EQ(app->createInstance(cid, nullptr, &obj), kResultFalse);
}

TEST(Vst3HostObjects, RestartFlagNamesAndTheHandlerRecord) {
    // Names come out in ascending bit order: 0x5 is bits 0 and 2, giving the first and third
    // names. The eleven named bits fill 0x7FF, so 0x800 is the first bit without a name and reads
    // the same as no flags at all.
    const std::pair<int32_t, const char*> cases[] = {
        {0x5, "kReloadComponent | kParamValuesChanged"},
        {0, "none"},
        {0x800, "none"},
        {0x400, "kKeyswitchChanged"},
        {0x7FF, "kReloadComponent | kIoChanged | kParamValuesChanged | kLatencyChanged | kParamTitlesChanged | "
                "kMidiCCAssignmentChanged | kNoteExpressionChanged | kIoTitlesChanged | kPrefetchableSupportChanged | "
                "kRoutingInfoChanged | kKeyswitchChanged"},
    };
    for (const auto& [flags, names] : cases) EXPECT_EQ(restart_flag_names(flags), names) << flags;

    Ref<Vst3ComponentHandler> h(new Vst3ComponentHandler());
    log::Capture capture;
    EXPECT_EQ(h->restartComponent(0x5), kResultOk);
    EXPECT_TRUE(capture.contains("[CompHandler] restartComponent flags=0x5 (kReloadComponent | kParamValuesChanged)"));
    EXPECT_EQ(h->beginEdit(4), kResultOk);
    EXPECT_EQ(h->edit_count.load(), 0u) << "beginEdit changes nothing";
    // The record keeps a running count and only the latest id and value. Three edits of different
    // parameters therefore leave 3, 9 and 0.75, and endEdit does not add to the count.
    h->performEdit(1, 0.25);
    h->performEdit(2, 0.5);
    h->performEdit(9, 0.75);
    EXPECT_EQ(h->endEdit(9), kResultOk);
    EXPECT_EQ(h->edit_count.load(), 3u);
    EXPECT_EQ(h->last_id.load(), 9u);
    EXPECT_EQ(h->last_value.load(), 0.75);
}

TEST(Vst3HostObjects, StreamGrowsWithZeroGapsReadsShortAndRefusesBadSeeks) {
    Ref<Vst3MemoryStream> s(new Vst3MemoryStream());
    uint8_t four[4] = {1, 2, 3, 4};
    int32_t n = -1;
    ASSERT_EQ(s->write(four, 4, &n), kResultOk);
    EXPECT_EQ(n, 4);
    int64_t pos = -1;
    // Seeking past the end succeeds; the gap is filled by the next write. Four bytes exist and two
    // are written at 10, so bytes 4 to 9 become zero and the size is 12. That write also shows
    // that the count pointer may be null.
    ASSERT_EQ(s->seek(10, kIBSeekSet, &pos), kResultOk);
    EXPECT_EQ(pos, 10);
    ASSERT_EQ(s->write(four, 2, nullptr), kResultOk);
    EXPECT_EQ(s->bytes(), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 1, 2}));

    // Twelve back from an end of 12 lands exactly on 0, the lowest position allowed.
    ASSERT_EQ(s->seek(-12, kIBSeekEnd, &pos), kResultOk);
    EXPECT_EQ(pos, 0);
    // Position 8 is the base for the three refusals: an absolute -1, a mode that does not exist,
    // and 8 - 9 = -1.
    ASSERT_EQ(s->seek(8, kIBSeekSet, nullptr), kResultOk);
    EXPECT_EQ(s->seek(-1, kIBSeekSet, &pos), kInvalidArgument);
    EXPECT_EQ(s->seek(0, 3, &pos), kInvalidArgument);
    EXPECT_EQ(s->seek(-9, kIBSeekCur, &pos), kInvalidArgument);
    EXPECT_EQ(s->position(), 8) << "refused seeks leave the position";

    uint8_t buf[100];
    // From 8 there are 12 - 8 = 4 bytes left, so the read is short but still succeeds. At the end
    // a read gives kResultOk with a count of 0, so callers must look at the count to notice it.
    ASSERT_EQ(s->read(buf, 100, &n), kResultOk);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(s->position(), 12);
    ASSERT_EQ(s->read(buf, 100, &n), kResultOk);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(s->seek(50, kIBSeekSet, nullptr), kResultOk) << "beyond the end is allowed";
    // Here the bytes left would come to 12 - 50, which has to count as none and not as a negative
    // or wrapped size.
    ASSERT_EQ(s->read(buf, 10, &n), kResultOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->write(buf, -1, &n), kInvalidArgument) << "a negative count writes nothing";
    EXPECT_EQ(s->bytes().size(), 12u);
    ASSERT_EQ(s->tell(&pos), kResultOk);
    EXPECT_EQ(pos, 50);
}

TEST(Vst3HostObjects, EventListsAndParameterQueuesIndexCheckAndKeepArrivalOrder) {
    Ref<Vst3EventList> events(new Vst3EventList());
    Event e{};
    e.type = kNoteOnEvent;
    e.noteOn.pitch = 60;
    ASSERT_EQ(events->addEvent(&e), kResultOk);
    Event out{};
    ASSERT_EQ(events->getEvent(0, &out), kResultOk);
    EXPECT_EQ(out.noteOn.pitch, 60);
    // Index 1 equals the number of events, the first one out of range; negative indexes are
    // refused as well.
    EXPECT_EQ(events->getEvent(1, &out), kInvalidArgument);
    EXPECT_EQ(events->getEvent(-1, &out), kInvalidArgument);

    // A pool size of 0 gives a list that grows and 8 one with queues set aside. Both must pass the
    // same checks, so a caller need not know which kind it holds.
    for (size_t pool : {size_t{0}, size_t{8}}) {
        SCOPED_TRACE(pool ? "pooled" : "growing");
        Ref<Vst3ParameterChanges> changes(new Vst3ParameterChanges(pool, 4));
        const ParamID id = 7;
        int32_t i0 = -1, i1 = -1;
        // addParameterData makes a new queue at each call, even for a known id, whereas add_change
        // in the next test reuses the queue of that id.
        auto* q0 = changes->addParameterData(&id, &i0);
        auto* q1 = changes->addParameterData(&id, &i1);
        ASSERT_TRUE(q0 && q1);
        EXPECT_NE(q0, q1) << "the same id twice gives two queues";
        EXPECT_EQ(changes->getParameterCount(), 2);
        EXPECT_EQ(i0, 0);
        EXPECT_EQ(i1, 1);
        EXPECT_EQ(changes->getParameterData(2), nullptr);
        EXPECT_EQ(changes->getParameterData(-1), nullptr);
        int32_t at = -1;
        // Points stay in arrival order: offset 30 is at index 0 and offset 10 at index 1. Readers
        // cannot rely on rising offsets.
        ASSERT_EQ(q0->addPoint(30, 0.5, &at), kResultOk);
        ASSERT_EQ(q0->addPoint(10, 0.25, &at), kResultOk);
        EXPECT_EQ(at, 1);
        int32_t offset = 0;
        double value = 0;
        ASSERT_EQ(q0->getPoint(1, &offset, &value), kResultOk);
        EXPECT_EQ(offset, 10) << "points are not sorted";
        EXPECT_EQ(q0->getPoint(2, &offset, &value), kInvalidArgument);
        changes->clear();
        EXPECT_EQ(changes->getParameterCount(), 0);
    }
}

TEST(Vst3HostObjects, APooledListDropsAndCountsWhatDoesNotFit) {
    // Room for two queues of two points each, small enough to run out of either one separately.
    Ref<Vst3ParameterChanges> changes(new Vst3ParameterChanges(2, 2));
    // ids 7, 3, 7: queues 7 (two points) then 3
    EXPECT_TRUE(changes->add_change(7, 0, 0.1));
    EXPECT_TRUE(changes->add_change(3, 1, 0.2));
    EXPECT_TRUE(changes->add_change(7, 2, 0.3));
    EXPECT_EQ(changes->getParameterData(0)->getParameterId(), 7u);
    EXPECT_EQ(changes->getParameterData(0)->getPointCount(), 2);
    EXPECT_EQ(changes->getParameterData(1)->getParameterId(), 3u);
    // The two refusals have different causes: id 5 finds no free queue, while id 7 has a queue
    // whose two points are used. Each adds one to dropped().
    EXPECT_FALSE(changes->add_change(5, 0, 0.4)) << "no third queue";
    EXPECT_FALSE(changes->add_change(7, 3, 0.5)) << "no third point";
    EXPECT_EQ(changes->dropped(), 2u);
    changes->clear();
    EXPECT_TRUE(changes->add_change(5, 0, 0.4)) << "the pool is whole again";
}

TEST(Vst3HostObjects, AttributeKindsReplaceEachOtherAndStringsRespectTheRoom) {
    Ref<Vst3AttributeList> a(new Vst3AttributeList());
    // A key holds one value of one kind. Reading it as another kind gives kResultFalse without
    // conversion, and setting another kind replaces the value, so size() stays 1.
    ASSERT_EQ(a->setInt("k", 5), kResultOk);
    double f = 0;
    int64_t i = 0;
    EXPECT_EQ(a->getFloat("k", &f), kResultFalse);
    ASSERT_EQ(a->setFloat("k", 1.5), kResultOk);
    EXPECT_EQ(a->getInt("k", &i), kResultFalse);
    ASSERT_EQ(a->getFloat("k", &f), kResultOk);
    EXPECT_EQ(f, 1.5);
    EXPECT_EQ(a->size(), 1u);
    ASSERT_EQ(a->setInt(nullptr, 9), kResultOk);
    ASSERT_EQ(a->getInt("", &i), kResultOk) << "a null id is the empty key";
    EXPECT_EQ(i, 9);

    EXPECT_EQ(a->setString("s", nullptr), kInvalidArgument);
    ASSERT_EQ(a->setString("s", u"hello"), kResultOk);
    TChar buf[8];
    // The filler shows which units getString wrote and which it left alone.
    std::fill(std::begin(buf), std::end(buf), u'#');
    // The size is in bytes: 8 bytes are 4 UTF-16 units, so only "hell" fits. A caller with a tight
    // buffer must not count on a terminator.
    ASSERT_EQ(a->getString("s", buf, 8), kResultOk);  // room 4: cut, no terminator
    EXPECT_EQ(std::u16string(buf, 5), u"hell#");
    std::fill(std::begin(buf), std::end(buf), u'#');
    ASSERT_EQ(a->getString("s", buf, 14), kResultOk);  // room 7: six units and a zero after them
    // The explicit length keeps the embedded zeros in the expected string; without it the literal
    // would end after "hello". The eighth unit lies outside the 14 bytes and keeps its filler.
    EXPECT_EQ(std::u16string(buf, 8), std::u16string(u"hello\0\0#", 8));
    EXPECT_EQ(a->getString("s", nullptr, 14), kInvalidArgument);
    EXPECT_EQ(a->getString("s", buf, 0), kInvalidArgument);
    EXPECT_EQ(a->getString("missing", buf, 14), kResultFalse);

    EXPECT_EQ(a->setBinary("b", nullptr, 3), kInvalidArgument);
    // Null data is accepted only with a size of 0, which stores an empty value that can be found
    // again. Starting size at 99 proves that getBinary wrote the 0.
    ASSERT_EQ(a->setBinary("b", nullptr, 0), kResultOk);
    const void* data = reinterpret_cast<const void*>(0x1);
    uint32_t size = 99;
    ASSERT_EQ(a->getBinary("b", &data, &size), kResultOk);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(a->getBinary("k", &data, &size), kResultFalse);
    ASSERT_EQ(a->setInt("\xff", 1), kResultOk);
    ASSERT_EQ(a->getInt("\xef\xbf\xbd", &i), kResultOk) << "invalid UTF-8 keys become U+FFFD";
}

TEST(Vst3HostObjects, Utf16TitlesDecodeWithReplacement) {
    String128 full;
    for (auto& u : full) u = u'a';
    EXPECT_EQ(string128_to_string(full), std::string(128, 'a')) << "128 units without a terminator";
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    // The high surrogate has no low one after it, so it alone is replaced and the y is kept. The
    // limit of 128 exceeds the array, so decoding must stop at the zero.
    EXPECT_EQ(utf16_to_utf8(lone, 128), "x\xEF\xBF\xBDy");
    const char16_t pair[] = {0xD83C, 0xDFB5, 0};
    // The pair joins to 0x10000 + 0x3C * 0x400 + 0x3B5 = U+1F3B5, which takes four bytes in UTF-8.
    EXPECT_EQ(utf16_to_utf8(pair, 128), "\xF0\x9F\x8E\xB5");
    const char16_t low_first[] = {0xDC00, u'a', 0};
    // The literal is split because an a directly after \xBD would be read as one more hex digit.
    EXPECT_EQ(utf16_to_utf8(low_first, 128), "\xEF\xBF\xBD" "a");
}
