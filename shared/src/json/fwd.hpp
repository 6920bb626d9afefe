#pragma once
// Forward declarations of the record framework, for model headers that declare their file-form
// descriptions without pulling in the framework itself.

namespace plix::json {
template <class T>
struct Tag;
template <class T>
class Record;
template <class E>
class Enum;
template <class V>
class Variant;
class Reader;
class Writer;
template <class T, class Enable>
struct Codec;
}  // namespace plix::json
