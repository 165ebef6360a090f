/*
 * Passes once it compiles and links with GoogleTest, checking nothing at run time.
 */
#include <gtest/gtest.h>
TEST(E2EPlaceholder, Builds) { SUCCEED(); }
