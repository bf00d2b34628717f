#include "sandbox.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // No test may reach the real user's settings or temporary files.
    const velcrest::test::Sandbox sandbox;
    return RUN_ALL_TESTS();
}
