#include "model/timing.hpp"
