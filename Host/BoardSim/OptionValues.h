// SPDX-License-Identifier: MIT
// The readers of the options' values, each applying one option's value to the options, and the
// checks of the board they describe as a whole. Each answers what is wrong, or an empty string.
#pragma once

#include "Options.h"

#include <string>
#include <vector>

namespace BoardSim {

std::vector<std::string> Split(const std::string &Text, char Separator);
// "VALUE ... is not a number" / "does not fit 8 bits" in the words of the option.
std::string Read(const std::string &What, const std::string &Text, unsigned Bits, UINT64 &Out);

std::string ApplyCmos(Options &Target, const std::string &Value);
std::string ApplySioActivate(Options &Target, const std::string &Value);
std::string ApplySioBase(Options &Target, const std::string &Value);
std::string ApplySioPorts(Options &Target, const std::string &Value);
std::string ApplySioKey(Options &Target, const std::string &Value);
std::string ApplySioExitKey(Options &Target, const std::string &Value);
std::string ApplyChipsetDecode(Options &Target, const std::string &Value);
std::string ApplyUart(UartSetup &Uart, UINT16 &Base, const std::string &Option, const std::string &Value);
std::string ApplyFail(Options &Target, const std::string &Value);
std::string ApplyTpl(Options &Target, const std::string &Value);
std::string ApplyReport(Options &Target, const std::string &Value);

// What the board's settings together contradict: ports that overlap, Super I/O settings without
// a Super I/O, earlier firmware's programming of a UART it could not reach.
std::string BoardProblem(const Board &Setup);

}  // namespace BoardSim
