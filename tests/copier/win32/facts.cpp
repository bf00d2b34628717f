#include "trees.h"

#include <windows.h>

namespace velcrest::test {

// Links take a right that users seldom have, and Wine makes none.
const SystemFacts& ThisSystem() {
    static const SystemFacts facts{
        .plain = 0,
        .restricted = FILE_ATTRIBUTE_HIDDEN,
        .program = FILE_ATTRIBUTE_SYSTEM,
        .plainFolder = 0,
        .restrictedFolder = FILE_ATTRIBUTE_HIDDEN,
        .readOnlyFolder = FILE_ATTRIBUTE_READONLY,
        .fillingFolder = 0,
        .links = false,
        .makePipe = nullptr,
        .missing = copier::SystemError::FromCode(ERROR_FILE_NOT_FOUND).Message(),
        .narrowByteFF = "\xC3\xBF",
    };
    return facts;
}

} // namespace velcrest::test
