/*
 * Runs the key questions on a worker thread, which publishes all answers together under a mutex
 * for take_answers to collect.
 */
#include "settings/key_lookup.hpp"

#include <pthread.h>

namespace plix::settings::service_keys {

namespace {

// How long closing the window waits for a store that was told to stop.
constexpr std::chrono::seconds cancel_wait{2};

}  // namespace

std::vector<KeyAnswer> ask_store(secrets::SecretStore& store, const std::vector<KeyQuestion>& questions) {
    std::vector<KeyAnswer> answers;
    for (const auto& q : questions) {
        // The key starts as the file's; resolve_key works on it in place.
        KeyAnswer a{q.entry_name, {}, q.file_key};
        a.result = resolve_key(store, q.entry_name, a.key);
        answers.push_back(std::move(a));
    }
    return answers;
}

KeyLookup::KeyLookup(std::shared_ptr<secrets::SecretStore> store, std::vector<KeyQuestion> questions)
    : store_(std::move(store)), shared_(std::make_shared<Shared>()), started_(Clock::now()) {
    // Captures the shared pointers and not `this`, so that a detached thread can outlive the
    // KeyLookup.
    thread_ = std::thread([store = store_, shared = shared_, questions = std::move(questions)] {
        pthread_setname_np(pthread_self(), "key lookup");
        auto answers = ask_store(*store, questions);
        std::lock_guard lock(shared->mutex);
        shared->answers = std::move(answers);
        shared->done = true;
        shared->done_cv.notify_all();
    });
}

KeyLookup::~KeyLookup() {
    bool done = false;
    {
        std::lock_guard lock(shared_->mutex);
        done = shared_->done;
    }
    if (!done) {
        store_->cancel();
        std::unique_lock lock(shared_->mutex);
        done = shared_->done_cv.wait_for(lock, cancel_wait, [&] { return shared_->done; });
    }
    // Once done is set the worker has nothing left but to return, so join is brief; otherwise it
    // could block for as long as the store does.
    if (done) thread_.join();
    else thread_.detach();
}

std::optional<std::vector<KeyAnswer>> KeyLookup::take_answers() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->done || taken_) return std::nullopt;
    // The answers are moved out, so later calls must return none rather than an empty list.
    taken_ = true;
    return std::move(shared_->answers);
}

}  // namespace plix::settings::service_keys
