// SPDX-License-Identifier: MIT
// A stuck COM2's cost to the boot at each rate, as a table to print (StuckPortCost.cpp).
#pragma once

#include <string>

// Runs the module copy named Variant on fresh simulated platforms; none may be current.
std::string StuckPortCosts(const std::string &Variant);
