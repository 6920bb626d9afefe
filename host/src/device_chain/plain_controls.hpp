#pragma once
// The parameter control the device chain draws until the shared knobs and faders take its
// place: one plain drag field per value. True in every frame in which the user changed it.

namespace plix::device_chain {

bool plain_value_control(const char* label, float& value, float speed = 0.01f);

}  // namespace plix::device_chain
