#pragma once
// Parameter gestures: a drag of one control, from the press that activates it to the release,
// is one edit of one value, however many frames changed it on the way. The controls note where
// the value lives and what it was; the document keeps each finished gesture, and the frame turns
// it into one undo step.
// Changes that come from MIDI learn, automation or modulation never pass through a control's
// gesture and so are never noted.

#include "document/param_address.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace plix::devices {

struct FxParamContext;
struct InstrumentParamContext;
struct ModulatorParamContext;
struct MidiFxParamContext;

// The records of a gesture are the document's, which turns them into steps.
using document::ParamAddress;
using document::ParamGesture;
using document::ParamValue;

// The addresses of the owners' values; none where a gesture on it is not recorded (a sequenced
// effect's row). Every owner a control edits has one: a
// control whose owner lacks it does not compile.
std::optional<ParamAddress> param_address(const FxParamContext& owner, std::uint32_t id);
std::optional<ParamAddress> param_address(const InstrumentParamContext& owner, std::uint32_t id);
std::optional<ParamAddress> param_address(const ModulatorParamContext& owner, std::uint32_t id);
std::optional<ParamAddress> param_address(const MidiFxParamContext& owner, std::uint32_t id);

// What the toolkit says of the control drawn last: pressed this frame, released this frame.
struct GestureEdges {
    unsigned int item = 0;
    bool began = false;
    bool ended = false;
};
// Read right after the control's own item, before anything else is drawn.
GestureEdges gesture_edges();

// The value a control shows through its owner.
ParamValue shown_value(const FxParamContext& owner, std::uint32_t id);
ParamValue shown_value(const InstrumentParamContext& owner, std::uint32_t id);
ParamValue shown_value(const ModulatorParamContext& owner, std::uint32_t id);
ParamValue shown_value(const MidiFxParamContext& owner, std::uint32_t id);

// Follows one control's gesture: `shown` is the value it showed as the frame began, `now` what
// it holds after the frame's change. The press keeps `shown`; the release queues a gesture when
// the value has moved since the press.
void follow_param_gesture(const GestureEdges& edges, const ParamAddress& at, ParamValue shown, ParamValue now);

// The same for a modulator's control: `shown` its value as the frame began, what it holds now read
// from `owner`.
void follow_param_gesture(const GestureEdges& edges, const ModulatorParamContext& owner, std::uint32_t id,
                          ParamValue shown);

// A drag that moves several values of a modulator at once (a stroke over a step pattern's bars),
// called each frame before the frame's values are written: `item` the control's item, `held`
// whether the drag goes on. The values at its first frame are kept, and the first frame after its
// release makes what it moved one step of the open document.
void follow_values_drag(const ModulatorParamContext& owner, unsigned int item, bool held);

// A value a click changed at once (a toggle, a list's pick): one gesture from `before` to `after`,
// queued as a drag's release queues it; nothing when the value stayed.
void note_param_edit(const ParamAddress& at, ParamValue before, ParamValue after);

// Follows a drag on an effect's graph whose handles move the values `ids` (`item` the graph's
// item, `dragging` whether its drag goes on this frame), called each frame before the frame's
// values are written: the values at the drag's first frame are kept, and the first frame after
// its end makes what it moved one step of the open document.
void follow_graph_drag(const FxParamContext& owner, unsigned int item, bool dragging,
                       std::initializer_list<std::uint32_t> ids);
// Called by the frame once the panels have drawn: a graph drag, or a stroke over a modulator's
// values (a step sequencer's bars), whose window drew a frame without it (its panel closed or gone
// from view before the release), or left unfollowed with the pointer up, ends here, what it moved one step of the open document, to the values the record holds. One
// its window has not drawn since stays open, to go on if the window draws it again while held.
void finish_unseen_graph_drags();

// For controls whose owner keeps its own history steps (a track's fader): the value at the press
// of a drag that ended this frame after it moved the value; none otherwise.
std::optional<float> finished_drag(const GestureEdges& edges, float shown, float now);

// Where the gestures go as they finish, oldest first: the open document's list, which the frame
// takes into the history and which forgets them with the project. None: they are dropped.
void hand_param_gestures_to(std::vector<ParamGesture>* list);
// Called by the list's owner as it goes: the gestures go nowhere unless they were handed elsewhere
// meanwhile.
void stop_handing_param_gestures_to(const std::vector<ParamGesture>* list);

}  // namespace plix::devices
