/*
 * Checks that Hex pads a one-digit value to two digits.
 */
#include "Text.h"

#include <gtest/gtest.h>

TEST(Text, Placeholder) { EXPECT_EQ(BoardSim::Hex(6), "0x06"); }
