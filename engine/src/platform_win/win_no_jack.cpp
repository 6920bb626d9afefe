// The Windows build has no JACK back end, yet the device choice's record keeps the slot that
// the Linux build fills with one. Nothing on Windows ever makes a JackBackend; this gives the
// slot the destructor it names, without the JACK library.

#include "backend/jack_backend.hpp"

namespace plix::backend {

struct JackCallbackContext {};

JackBackend::~JackBackend() = default;

}  // namespace plix::backend
