/*
 * Makes hosts, devices and streams on demand from plain setup structs. A test edits the setups in
 * FakeLayer::hosts and the next lookup sees the change, while objects already handed out keep
 * their own copies. Records travel the other way: the layer's one FakeStreamLog is passed through
 * host and device to each stream. While a stream lives, a test can call the data and error
 * callbacks stored there.
 */
#pragma once
// A scripted device layer: hosts and devices with given ranges, and streams that record how they
// were built and can be driven by hand.

#include "backend/device_layer.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::backend::test {

// Tests fill this by position, so the order of the fields matters and a new one belongs at the
// end.
struct FakeDeviceSetup {
    std::string name;
    bool can_output = true;
    std::vector<OutputConfigRange> ranges;
    bool ranges_fail = false;
    std::optional<OutputConfig> default_config;  // empty: reading it fails
    bool name_fails = false;                     // the device cannot tell its name
};

// Shared by all streams of a layer: the counters add up, while the other records describe the
// latest build.
struct FakeStreamLog {
    int built = 0;
    int played = 0;
    StreamConfig config;
    SampleFormat format = SampleFormat::f32;
    std::string device;
    DeviceDataCallback data;
    DeviceErrorCallback error;
    // Set by a test to make the next builds fail with "device busy"; a failed build leaves the
    // records untouched.
    bool fail_build = false;
};

class FakeStream : public OutputStream {
public:
    explicit FakeStream(std::shared_ptr<FakeStreamLog> log) : log_(std::move(log)) {}
    // Dropping the callbacks releases what they captured and keeps a test from driving a stream
    // that is gone. The log has room for one pair, so drive one stream at a time.
    ~FakeStream() override {
        log_->data = nullptr;
        log_->error = nullptr;
    }
    Status play() override {
        ++log_->played;
        return {};
    }

private:
    std::shared_ptr<FakeStreamLog> log_;
};

class FakeDevice : public AudioDevice {
public:
    FakeDevice(FakeDeviceSetup setup, std::shared_ptr<FakeStreamLog> log) : setup_(std::move(setup)), log_(std::move(log)) {}
    std::string name() const override { return setup_.name_fails ? std::string() : setup_.name; }
    // Tells an unreadable name from an empty one, which name() cannot do because it returns an
    // empty string for both.
    std::optional<std::string> read_name() const override {
        if (setup_.name_fails) return std::nullopt;
        return setup_.name;
    }
    bool can_output() const override { return setup_.can_output; }
    Result<std::vector<OutputConfigRange>> supported_output_configs() const override {
        if (setup_.ranges_fail) return fail("ranges unreadable");
        return setup_.ranges;
    }
    Result<OutputConfig> default_output_config() const override {
        if (!setup_.default_config) return fail("no default configuration");
        return *setup_.default_config;
    }
    Result<std::unique_ptr<OutputStream>> build_output_stream(const StreamConfig& c, SampleFormat f,
                                                              DeviceDataCallback data, DeviceErrorCallback error) override {
        if (log_->fail_build) return fail("device busy");
        ++log_->built;
        log_->config = c;
        log_->format = f;
        // Records the scripted name even when name_fails hides it from callers.
        log_->device = setup_.name;
        log_->data = std::move(data);
        log_->error = std::move(error);
        return std::unique_ptr<OutputStream>(std::make_unique<FakeStream>(log_));
    }

private:
    FakeDeviceSetup setup_;
    std::shared_ptr<FakeStreamLog> log_;
};

struct FakeHostSetup {
    std::string name = "Alsa";
    std::vector<FakeDeviceSetup> devices;
    int default_index = 0;  // -1: none
    bool devices_fail = false;
};

class FakeHost : public AudioHost {
public:
    FakeHost(FakeHostSetup setup, std::shared_ptr<FakeStreamLog> log) : setup_(std::move(setup)), log_(std::move(log)) {}
    std::string name() const override { return setup_.name; }
    Result<std::vector<std::unique_ptr<AudioDevice>>> devices() const override {
        if (setup_.devices_fail) return fail("device list unreadable");
        std::vector<std::unique_ptr<AudioDevice>> out;
        for (const auto& d : setup_.devices) out.push_back(std::make_unique<FakeDevice>(d, log_));
        return out;
    }
    std::unique_ptr<AudioDevice> default_output_device() const override {
        // Index 0 with no devices also yields null. Neither devices_fail nor can_output is
        // consulted here.
        if (setup_.default_index < 0 || setup_.default_index >= static_cast<int>(setup_.devices.size())) return nullptr;
        return std::make_unique<FakeDevice>(setup_.devices[setup_.default_index], log_);
    }

private:
    FakeHostSetup setup_;
    std::shared_ptr<FakeStreamLog> log_;
};

class FakeLayer : public DeviceLayer {
public:
    std::vector<FakeHostSetup> hosts;  // the first is the default
    // Copies of a layer share this log, because only the pointer is copied.
    std::shared_ptr<FakeStreamLog> streams = std::make_shared<FakeStreamLog>();

    std::string name() const override { return "fake"; }
    std::vector<std::string> host_names() const override {
        std::vector<std::string> n;
        for (const auto& h : hosts) n.push_back(h.name);
        return n;
    }
    std::unique_ptr<AudioHost> host(const std::string& name) const override {
        // The comparison is exact, so "ASIO" does not find "Asio" and the caller must supply the
        // right case. The first of two equal names wins.
        for (const auto& h : hosts)
            if (h.name == name) return std::make_unique<FakeHost>(h, streams);
        return nullptr;
    }
    std::unique_ptr<AudioHost> default_host() const override {
        if (hosts.empty()) return nullptr;
        return std::make_unique<FakeHost>(hosts.front(), streams);
    }
};

// Shorthand for two F32 channels, for tests in which only rates and buffer sizes matter.
inline OutputConfigRange range(uint32_t lo, uint32_t hi, std::optional<BufferRange> buffer = std::nullopt) {
    return OutputConfigRange{2, lo, hi, SampleFormat::f32, buffer};
}

}  // namespace plix::backend::test
