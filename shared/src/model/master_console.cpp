#include "model/master_console.hpp"
