#include "model/note.hpp"
