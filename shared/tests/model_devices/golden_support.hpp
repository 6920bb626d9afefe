/*
 * Reads a golden file whole and in binary mode, so tests can compare output byte for byte.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace plix::model::testing {

inline std::string golden(const std::string& name) {
    std::ifstream in(std::string(PLIX_TEST_DATA_DIR) + "/golden/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace plix::model::testing
