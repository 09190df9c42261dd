// SPDX-License-Identifier: MIT
// What each port the driver touches means on the board, in the datasheets' own names. Tables
// only: the annotator looks accesses up here and keeps the state (DLAB, selected register) that
// picks the row.
#pragma once

#include <Uefi/UefiBaseTypes.h>

namespace BoardSim::RegisterMap {

// A bit, or a value of a masked field, and its name.
struct BitName {
  UINT8 Mask;
  const char *Name;
};
struct ValueName {
  UINT8 Value;
  const char *Name;
};
struct CodeName {
  UINT32 Value;
  const char *Name;
};

// --- The ports ---
enum class Device : UINT8 { Uart, SuperIoIndex, SuperIoData, CmosIndex, CmosData, DiagnosticCode, LoopMarker };

struct PortRange {
  UINT16 First;
  UINT16 Last;
  UINT8 Width;  // bits; an access of another width is pointed out
  Device Kind;
  const char *Name;
};

inline constexpr PortRange Ports[] = {
    {0x3F8, 0x3FF, 8, Device::Uart, "COM1"},
    {0x2F8, 0x2FF, 8, Device::Uart, "COM2"},
    {0x4E, 0x4E, 8, Device::SuperIoIndex, "Super I/O"},
    {0x4F, 0x4F, 8, Device::SuperIoData, "Super I/O"},
    {0x70, 0x70, 8, Device::CmosIndex, "CMOS"},
    {0x71, 0x71, 8, Device::CmosData, "CMOS"},
    {0xCB0, 0xCB0, 8, Device::DiagnosticCode, "diagnostic code"},
    {0xE8, 0xE8, 32, Device::LoopMarker, "loop marker"},
};

// --- 16550 UART, register n at base + n ---
enum class Access : UINT8 { Read, Write, Both };
enum class Latch : UINT8 { Off, On, Any };  // the DLAB state (LCR bit 7) a row applies in
enum class UartDecode : UINT8 { None, Character, DivisorLow, DivisorHigh, Ier, Iir, Fcr, Lcr, Mcr, Lsr, Msr };

struct UartRegister {
  UINT8 Offset;
  Access Dir;
  Latch Dlab;
  const char *Name;
  UartDecode Decode;
};

inline constexpr UartRegister UartRegisters[] = {
    {0, Access::Read, Latch::Off, "RBR", UartDecode::None},
    {0, Access::Write, Latch::Off, "THR", UartDecode::Character},
    {0, Access::Both, Latch::On, "DLL", UartDecode::DivisorLow},
    {1, Access::Both, Latch::Off, "IER", UartDecode::Ier},
    {1, Access::Both, Latch::On, "DLM", UartDecode::DivisorHigh},
    {2, Access::Read, Latch::Any, "IIR", UartDecode::Iir},
    {2, Access::Write, Latch::Any, "FCR", UartDecode::Fcr},
    {3, Access::Both, Latch::Any, "LCR", UartDecode::Lcr},
    {4, Access::Both, Latch::Any, "MCR", UartDecode::Mcr},
    {5, Access::Read, Latch::Any, "LSR", UartDecode::Lsr},
    {6, Access::Read, Latch::Any, "MSR", UartDecode::Msr},
    {7, Access::Both, Latch::Any, "SCR", UartDecode::None},
};

inline constexpr UINT8 UartLcrOffset = 3;
inline constexpr UINT8 LcrDlab = 0x80;
inline constexpr UINT32 UartClockBaud = 115200;  // the baud rate at divisor 1

inline constexpr UINT8 LcrWordLengthMask = 0x03;  // 5 + this many data bits
inline constexpr UINT8 LcrTwoStopBits = 0x04;     // 1.5 with 5 data bits
inline constexpr UINT8 LcrBreak = 0x40;
inline constexpr UINT8 LcrParityMask = 0x38;
inline constexpr ValueName LcrParities[] = {
    {0x00, "N"}, {0x10, "N"}, {0x20, "N"}, {0x30, "N"},  // parity enable (bit 3) clear
    {0x08, "O"}, {0x18, "E"}, {0x28, "M"}, {0x38, "S"},  // odd, even, stick 1 (mark), stick 0 (space)
};

inline constexpr BitName IerBits[] = {
    {0x01, "received data"}, {0x02, "holding register empty"}, {0x04, "line status"}, {0x08, "modem status"}};

inline constexpr UINT8 IirFifoMask = 0xC0;
inline constexpr ValueName IirFifoStates[] = {
    {0x00, "no FIFOs"}, {0x40, "FIFO bits 01 (reserved)"}, {0x80, "FIFOs enabled but unusable"}, {0xC0, "FIFOs enabled"}};
inline constexpr UINT8 IirInterruptMask = 0x0F;
inline constexpr ValueName IirInterrupts[] = {
    {0x01, "no interrupt pending"},
    {0x06, "receiver line status interrupt"},
    {0x04, "received data interrupt"},
    {0x0C, "character timeout interrupt"},
    {0x02, "holding register empty interrupt"},
    {0x00, "modem status interrupt"},
};

inline constexpr UINT8 FcrFifoEnable = 0x01;
inline constexpr BitName FcrBits[] = {{0x01, "FIFO enable"}, {0x02, "clear receive FIFO"}, {0x04, "clear transmit FIFO"},
                                      {0x08, "DMA mode 1"},  {0x10, "reserved bit 4"},      {0x20, "64-byte FIFO"}};
inline constexpr UINT8 FcrTriggerMask = 0xC0;
inline constexpr ValueName FcrTriggers[] = {{0x00, "receive trigger 1 byte"},
                                            {0x40, "receive trigger 4 bytes"},
                                            {0x80, "receive trigger 8 bytes"},
                                            {0xC0, "receive trigger 14 bytes"}};

inline constexpr BitName McrBits[] = {{0x01, "DTR"}, {0x02, "RTS"}, {0x04, "OUT1"}, {0x08, "OUT2"}, {0x10, "loopback"}};

// THRE and TEMT read as one state; the other LSR bits are listed after it.
inline constexpr UINT8 LsrTransmitMask = 0x60;
inline constexpr ValueName LsrTransmitStates[] = {
    {0x60, "transmitter empty"},
    {0x20, "holding register empty, transmitter busy"},
    {0x40, "transmitter empty flag without holding register empty"},
    {0x00, "transmitter busy"},
};
inline constexpr BitName LsrBits[] = {{0x01, "data ready"},    {0x02, "overrun error"}, {0x04, "parity error"},
                                      {0x08, "framing error"}, {0x10, "break"},         {0x80, "receive FIFO error"}};

inline constexpr BitName MsrBits[] = {{0x01, "CTS changed"}, {0x02, "DSR changed"}, {0x04, "RI ended"},
                                      {0x08, "DCD changed"}, {0x10, "CTS"},         {0x20, "DSR"},
                                      {0x40, "RI"},          {0x80, "DCD"}};

// --- Super I/O configuration, index port 0x4E, data port 0x4F ---
enum class SuperIoDecode : UINT8 { LogicalDevice, Activate, BaseHigh, BaseLow, Interrupt };

struct SuperIoRegister {
  UINT8 Index;
  const char *Name;
  SuperIoDecode Decode;
};

inline constexpr SuperIoRegister SuperIoRegisters[] = {
    {0x07, "logical device", SuperIoDecode::LogicalDevice},
    {0x30, "activate", SuperIoDecode::Activate},
    {0x60, "I/O base high byte", SuperIoDecode::BaseHigh},
    {0x61, "I/O base low byte", SuperIoDecode::BaseLow},
    {0x70, "interrupt line", SuperIoDecode::Interrupt},
};

inline constexpr UINT8 SuperIoActive = 0x01;  // only this whole byte counts as active

inline constexpr ValueName SuperIoDevices[] = {{0x03, "COM1 serial port"}, {0x02, "COM2 serial port"}};

// --- CMOS RAM, index port 0x70, data port 0x71 ---
enum class CmosDecode : UINT8 { SerialSettings, ErrorLevelByte };

struct CmosRegister {
  UINT8 First;
  UINT8 Last;
  const char *Name;
  CmosDecode Decode;
};

inline constexpr CmosRegister CmosRegisters[] = {
    {0x6F, 0x6F, "serial settings", CmosDecode::SerialSettings},
    {0x7A, 0x7D, "error level byte", CmosDecode::ErrorLevelByte},  // 0x7A least significant
};

inline constexpr UINT8 CmosNmiMask = 0x80;  // bit 7 of an index write masks NMI
inline constexpr UINT8 CmosIndexMask = 0x7F;

inline constexpr UINT8 CmosBaudMask = 0x06;
struct BaudSelection {
  UINT8 Bits;
  UINT32 Baud;
};
inline constexpr BaudSelection CmosBaudSelections[] = {{0x00, 115200}, {0x02, 57600}, {0x04, 19200}, {0x06, 9600}};

// --- Diagnostic ports ---
inline constexpr CodeName DiagnosticCodes[] = {{0xD2, "assertion failed"}};
inline constexpr CodeName LoopMarkers[] = {
    {0x4C6F6F70, "'Loop', entering the diagnostic loop"},
    {0x4C456E64, "'LEnd', leaving the diagnostic loop"},
};

}  // namespace BoardSim::RegisterMap
