#pragma once
// Work of one buffer that a stage may hand to other threads: `count` independent items, each
// run once by `task(context, index)`, all finished when `run` returns. The live engine has none
// (the stages run it on the audio thread); an offline render brings its own workers.

#include <cstddef>

namespace plix::core {

class ParallelFor {
public:
    using Task = void (*)(void* context, std::size_t index);
    virtual ~ParallelFor() = default;
    virtual void run(std::size_t count, Task task, void* context) = 0;
};

}  // namespace plix::core
