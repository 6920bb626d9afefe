// The host record's callbacks and extensions, and the tables they fill for "shared-gui".
#include "clap_fixture.hpp"
#include "plugin_hosting/abi/clap_ext.hpp"
#include "plugin_hosting/clap_host.hpp"
#include "plugin_hosting/clap_node.hpp"

using namespace plix;
using namespace plix::plugin_hosting;

// The record is examined without loading a plug-in. Extension ids must match exactly: a trailing
// space or another case gives null.
TEST(ClapHost, OffersExactlyTheGuiParamsAndTimerExtensions) {
    auto record = make_host_record(host_name_instrument);
    const clap::clap_host* host = &record->host;
    EXPECT_STREQ(host->name, "PlixHost");
    EXPECT_STREQ(host->vendor, "Teglo");
    EXPECT_STREQ(host->version, "0.1.0");
    EXPECT_EQ(host->clap_version.major, 1u);
    EXPECT_EQ(host->clap_version.minor, 2u);
    EXPECT_EQ(host->clap_version.revision, 2u);
    // Both members hold the same function, so a restart request is treated as a request for a
    // main-thread callback.
    EXPECT_EQ(host->request_restart, host->request_callback);
    const struct {
        const char* id;
        bool offered;
    } cases[] = {{"clap.gui", true},         {"clap.params", true},      {"clap.timer-support", true},
                 {"clap.log", false},        {"clap.thread-check", false}, {"clap.latency", false},
                 {"clap.audio-ports", false}, {"clap.gui ", false},       {"CLAP.GUI", false}};
    for (const auto& c : cases) EXPECT_EQ(host->get_extension(host, c.id) != nullptr, c.offered) << c.id;
    const auto* gui = static_cast<const clap::clap_host_gui*>(host->get_extension(host, "clap.gui"));
    EXPECT_TRUE(gui->request_show(host));
    EXPECT_FALSE(gui->request_hide(host));
    EXPECT_FALSE(gui->request_resize(host, 300, 200)) << "no editor window exists for this host";
}

// Both hosts draw ids from one series, so b gets 2 and not a second 1. A period of 0 is accepted
// and stored as given.
TEST(ClapHost, TimerIdsCountAcrossInstancesAndAnyIdUnregisters) {
    auto a = make_host_record(host_name_instrument);
    auto b = make_host_record(host_name_effect);
    auto timers = [](const HostRecord& r) {
        return static_cast<const clap::clap_host_timer_support*>(r.host.get_extension(&r.host, "clap.timer-support"));
    };
    clap::clap_id first = 0, second = 0;
    ASSERT_TRUE(timers(*a)->register_timer(&a->host, 20, &first));
    ASSERT_TRUE(timers(*b)->register_timer(&b->host, 0, &second));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    {
        // The lock ends with this block, before the unregister calls that have to change the same
        // table.
        std::lock_guard lock(gui_tables().timers_mutex);
        EXPECT_EQ(gui_tables().timers.at(1).host, a->handle());
        EXPECT_EQ(gui_tables().timers.at(2).period_ms, 0u);
    }
    EXPECT_TRUE(timers(*b)->unregister_timer(&b->host, first)) << "the id alone decides";
    EXPECT_TRUE(timers(*a)->unregister_timer(&a->host, 777)) << "an id never issued";
    // Timer 1 went through the other host's call above, but timer 2 is still registered.
    // Forgetting b must remove it, or the table wouldn't be empty.
    forget_host(b->handle());
    std::lock_guard lock(gui_tables().timers_mutex);
    EXPECT_TRUE(gui_tables().timers.empty());
}

TEST(ClapHost, TwoRestartRequestsBeforeATurnGiveOneMainThreadCall) {
    auto& rec = clap_test::record();
    auto node = instantiate_in_process(clap_test::plugin_path("plix.test.synth"), 48000.0);
    ASSERT_TRUE(node.ok()) << node.error();
    auto* clap_node = static_cast<ClapNode*>(node.value().get());
    const auto* host = reinterpret_cast<const clap::clap_host*>(clap_node->host_key());
    // A job keeps the thread busy while both requests arrive, so that one turn sees them.
    const int before = rec.on_main_thread_calls;
    // The job is started from a separate thread, which leaves the test thread free to send both
    // requests while the GUI thread sleeps.
    auto busy = std::thread([] { run_on_gui_thread([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); },
                                                   std::chrono::seconds(2)); });
    // Gives the job time to start; requests that came before it could be served in a turn of their
    // own.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host->request_restart(host);
    host->request_callback(host);
    busy.join();
    ASSERT_TRUE(clap_test::eventually([&] { return clap_test::seen(rec.on_main_thread_calls) == before + 1; }));
    // The wait above ends as soon as the count is right, so a surplus second call could only show
    // up in this further pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(rec.on_main_thread_calls, before + 1);
}
