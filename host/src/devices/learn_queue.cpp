#include "devices/learn_queue.hpp"

#include "ui/app_memory.hpp"

#include <memory>
#include <utility>

namespace plix::devices {

namespace {

using RequestList = std::vector<midi_learn::MidiLearnRequest>;
// A request holds a boxed template, so the list is moved, never copied: it lives behind a
// shared pointer in the memory, whose entries must be copyable.
using SharedRequests = std::shared_ptr<RequestList>;

ImGuiID requests_id() { return ui::memory_id("midi_learn.requests"); }
ImGuiID context_id() { return ui::memory_id("midi_learn.ui_context"); }

}  // namespace

void queue_midi_learn_request(ui::AppMemory& memory, midi_learn::MidiLearnRequest request) {
    auto& list = memory.persisted_or<SharedRequests>(requests_id(), [] { return std::make_shared<RequestList>(); });
    list->push_back(std::move(request));
}

const midi_learn::MidiLearnUiContext* published_learn_context(ui::AppMemory& memory) {
    return memory.get_persisted<midi_learn::MidiLearnUiContext>(context_id());
}

std::vector<midi_learn::MidiLearnRequest> take_midi_learn_requests(ui::AppMemory& memory) {
    if (auto* list = memory.get_persisted<SharedRequests>(requests_id()); list && *list) return std::exchange(**list, {});
    return {};
}

void publish_learn_context(ui::AppMemory& memory, midi_learn::MidiLearnUiContext context) {
    memory.insert_persisted(context_id(), std::move(context));
}

}  // namespace plix::devices
