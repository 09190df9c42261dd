// SPDX-License-Identifier: MIT
// Expected port sequences of the serial routing and the dual console: the contract's own.
#pragma once

#include "PortTraces.h"

namespace SerialTraces {

using namespace Contract;
using Sim::In8;
using Sim::Out8;
using Sim::Trace;

}  // namespace SerialTraces
