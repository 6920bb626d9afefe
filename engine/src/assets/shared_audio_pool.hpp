#pragma once
// Holder of the current AudioPool snapshot, shared by the engine handle, the audio thread and the
// asset worker. Threads that may allocate `load` a strong reference; the audio thread reads
// through a `reader` (a hazard slot claimed off the audio thread), so it never blocks and never
// drops the last reference of a pool. Writers go through `update`, which serialises
// clone-modify-publish under one writer lock so that two writers never lose each other's assets
// or hand out one id twice. Readers never take that lock.

#include "assets/audio_pool.hpp"
#include "rt/snapshot.hpp"

#include <memory>
#include <mutex>
#include <type_traits>

namespace plix::assets {

class SharedAudioPool {
public:
    using Holder = rt::SnapshotHolder<AudioPool>;

    SharedAudioPool() : holder_(std::make_shared<Holder>(std::make_shared<const AudioPool>())) {}
    explicit SharedAudioPool(AudioPool initial)
        : holder_(std::make_shared<Holder>(std::make_shared<const AudioPool>(std::move(initial)))) {}
    SharedAudioPool(const SharedAudioPool&) = delete;
    SharedAudioPool& operator=(const SharedAudioPool&) = delete;

    std::shared_ptr<const AudioPool> load() const { return holder_->load(); }
    rt::SnapshotReader<AudioPool> reader() { return holder_->reader(); }
    // The snapshot holder itself, for the audio-thread state, which only reads.
    const std::shared_ptr<Holder>& holder() const { return holder_; }

    // Runs `change` on a private clone of the current pool and publishes the clone when the change
    // succeeds (a Result that is ok, or any non-Result value). Returns what `change` returned.
    template <class F>
    auto update(F&& change) -> std::invoke_result_t<F, AudioPool&> {
        std::lock_guard lock(writer_);
        auto clone = std::make_shared<AudioPool>(*holder_->load());
        using R = std::invoke_result_t<F, AudioPool&>;
        if constexpr (std::is_void_v<R>) {
            change(*clone);
            holder_->publish(std::move(clone));
        } else {
            R result = change(*clone);
            if (succeeded(result)) holder_->publish(std::move(clone));
            return result;
        }
    }

    // Replaced snapshots that an audio-thread reader still holds (for tests and diagnostics).
    size_t retired_count() const { return holder_->retired_count(); }

private:
    template <class T>
    static bool succeeded(const Result<T>& r) { return r.ok(); }
    template <class T>
    static bool succeeded(const T&) { return true; }

    std::shared_ptr<Holder> holder_;
    std::mutex writer_;
};

}  // namespace plix::assets
