// SPDX-License-Identifier: MIT
// Expected port sequences of the serial routing and the dual console: the contract's own.
#pragma once

#include "PortTraces.h"

namespace SerialTraces {

using namespace Contract;

}  // namespace SerialTraces
