// SPDX-License-Identifier: MIT
// 16550 UART registers and bits, by their datasheet names.
#pragma once

#include <Uefi/UefiBaseTypes.h>

namespace Uart16550 {

enum Register : UINT8 {
  Thr = 0,  // write, DLAB clear
  Dll = 0,  // DLAB set
  Ier = 1,  // DLAB clear
  Dlm = 1,  // DLAB set
  Iir = 2,  // read
  Fcr = 2,  // write
  Lcr = 3,
  Mcr = 4,
  Lsr = 5,
};

inline constexpr UINT8 LcrDlab = 0x80;
inline constexpr UINT8 LcrFormatMask = 0x3F;  // word length, stop bits, parity; not break or DLAB

inline constexpr UINT8 FcrFifoEnable = 0x01;
inline constexpr UINT8 FcrExtendedFifo = 0x20;  // 64-byte mode on parts that have it
inline constexpr UINT8 FcrWritableMask = FcrFifoEnable | FcrExtendedFifo;  // never the reset bits

inline constexpr UINT8 IirFifoMask = 0xC0;  // both clear: FIFOs not enabled

inline constexpr UINT8 LsrThre = 0x20;  // transmit holding register empty
inline constexpr UINT8 LsrTemt = 0x40;  // transmitter empty

inline constexpr UINT32 FifoDepth = 16;

}  // namespace Uart16550
