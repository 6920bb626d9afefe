#pragma once
// Holder of the current AudioPool snapshot, shared by the engine handle, the audio thread and the
// asset worker. Readers load the snapshot and keep it while they use it; writers go through
// `update`, which serialises clone-modify-publish under one writer lock so that two writers never
// lose each other's assets or hand out one id twice. Readers never take that lock.
//
// Snapshots replaced by a writer are kept on a retired list until only the holder references
// them, so a reader (the audio thread in particular) never drops the last reference and never
// frees a pool.

#include "assets/audio_pool.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace plix::assets {

class SharedAudioPool {
public:
    SharedAudioPool() : current_(std::make_shared<const AudioPool>()) {}
    explicit SharedAudioPool(AudioPool initial) : current_(std::make_shared<const AudioPool>(std::move(initial))) {}
    SharedAudioPool(const SharedAudioPool&) = delete;
    SharedAudioPool& operator=(const SharedAudioPool&) = delete;

    std::shared_ptr<const AudioPool> load() const noexcept { return current_.load(std::memory_order_acquire); }

    // Runs `change` on a private clone of the current pool and publishes the clone when the change
    // succeeds (a Result that is ok, or any non-Result value). Returns what `change` returned.
    template <class F>
    auto update(F&& change) -> std::invoke_result_t<F, AudioPool&> {
        std::lock_guard lock(writer_);
        auto clone = std::make_shared<AudioPool>(*current_.load(std::memory_order_acquire));
        using R = std::invoke_result_t<F, AudioPool&>;
        if constexpr (std::is_void_v<R>) {
            change(*clone);
            publish_locked(std::move(clone));
        } else {
            R result = change(*clone);
            if (succeeded(result)) publish_locked(std::move(clone));
            return result;
        }
    }

    // Number of replaced snapshots still referenced by a reader (for tests and diagnostics).
    size_t retired_count() const {
        std::lock_guard lock(writer_);
        return retired_.size();
    }

private:
    template <class T>
    static bool succeeded(const Result<T>& r) { return r.ok(); }
    template <class T>
    static bool succeeded(const T&) { return true; }

    void publish_locked(std::shared_ptr<AudioPool> next) {
        std::shared_ptr<const AudioPool> old =
            current_.exchange(std::shared_ptr<const AudioPool>(std::move(next)), std::memory_order_acq_rel);
        std::erase_if(retired_, [](const std::shared_ptr<const AudioPool>& p) { return p.use_count() == 1; });
        if (old.use_count() > 1) retired_.push_back(std::move(old));
    }

    std::atomic<std::shared_ptr<const AudioPool>> current_;
    mutable std::mutex writer_;
    std::vector<std::shared_ptr<const AudioPool>> retired_;
};

}  // namespace plix::assets
