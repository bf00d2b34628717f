#pragma once

#include <cctype>
#include <string>

namespace velcrest::test {

// A case's description as a test name: each character but letters and digits becomes "_".
inline std::string TestName(std::string description) {
    for (char& ch : description) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return description;
}

} // namespace velcrest::test
