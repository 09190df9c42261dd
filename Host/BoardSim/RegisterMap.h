// SPDX-License-Identifier: MIT
// What each port the driver touches means on the board, in the datasheets' own names. Tables
// only: the annotator looks accesses up here and keeps the state (DLAB, selected register) that
// picks the row. Ports, offsets and bits are the port contract's (PortContract.h); the names are
// the annotator's own.
#pragma once

#include "PortContract.h"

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
    {Contract::Primary, Contract::Primary + Contract::Uart::Scr, 8, Device::Uart, "COM1"},
    {Contract::Secondary, Contract::Secondary + Contract::Uart::Scr, 8, Device::Uart, "COM2"},
    {Contract::SioIndex, Contract::SioIndex, 8, Device::SuperIoIndex, "Super I/O"},
    {Contract::SioData, Contract::SioData, 8, Device::SuperIoData, "Super I/O"},
    {Contract::CmosIndex, Contract::CmosIndex, 8, Device::CmosIndex, "CMOS"},
    {Contract::CmosData, Contract::CmosData, 8, Device::CmosData, "CMOS"},
    {Contract::PostCodePort, Contract::PostCodePort, 8, Device::DiagnosticCode, "diagnostic code"},
    {Contract::LoopMarkerPort, Contract::LoopMarkerPort, 32, Device::LoopMarker, "loop marker"},
};

// --- 16550 UART, register n at base + n ---
enum class Access : UINT8 { Read, Write, Both };
enum class Latch : UINT8 { Off, On, Any };  // the DLAB state (LCR bit 7) a row applies in
enum class UartDecode : UINT8 { None, Character, DivisorLow, DivisorHigh, Ier, Iir, Fcr, Lcr, Mcr, Lsr, Msr };

using Contract::Uart;

struct UartRegister {
  Uart Offset;
  Access Dir;
  Latch Dlab;
  const char *Name;
  UartDecode Decode;
};

inline constexpr UartRegister UartRegisters[] = {
    {Uart::Rbr, Access::Read, Latch::Off, "RBR", UartDecode::None},
    {Uart::Thr, Access::Write, Latch::Off, "THR", UartDecode::Character},
    {Uart::Dll, Access::Both, Latch::On, "DLL", UartDecode::DivisorLow},
    {Uart::Ier, Access::Both, Latch::Off, "IER", UartDecode::Ier},
    {Uart::Dlm, Access::Both, Latch::On, "DLM", UartDecode::DivisorHigh},
    {Uart::Iir, Access::Read, Latch::Any, "IIR", UartDecode::Iir},
    {Uart::Fcr, Access::Write, Latch::Any, "FCR", UartDecode::Fcr},
    {Uart::Lcr, Access::Both, Latch::Any, "LCR", UartDecode::Lcr},
    {Uart::Mcr, Access::Both, Latch::Any, "MCR", UartDecode::Mcr},
    {Uart::Lsr, Access::Read, Latch::Any, "LSR", UartDecode::Lsr},
    {Uart::Msr, Access::Read, Latch::Any, "MSR", UartDecode::Msr},
    {Uart::Scr, Access::Both, Latch::Any, "SCR", UartDecode::None},
};

inline constexpr ValueName LcrParities[] = {
    {0x00, "N"}, {0x10, "N"}, {0x20, "N"}, {0x30, "N"},  // parity enable (bit 3) clear
    {0x08, "O"}, {0x18, "E"}, {0x28, "M"}, {0x38, "S"},  // odd, even, stick 1 (mark), stick 0 (space)
};

inline constexpr BitName IerBits[] = {
    {0x01, "received data"}, {0x02, "holding register empty"}, {0x04, "line status"}, {0x08, "modem status"}};

inline constexpr ValueName IirFifoStates[] = {
    {0x00, "no FIFOs"}, {0x40, "FIFO bits 01 (reserved)"}, {0x80, "FIFOs enabled but unusable"}, {0xC0, "FIFOs enabled"}};
inline constexpr ValueName IirInterrupts[] = {
    {0x01, "no interrupt pending"},
    {0x06, "receiver line status interrupt"},
    {0x04, "received data interrupt"},
    {0x0C, "character timeout interrupt"},
    {0x02, "holding register empty interrupt"},
    {0x00, "modem status interrupt"},
};

inline constexpr BitName FcrBits[] = {{0x01, "FIFO enable"}, {0x02, "clear receive FIFO"}, {0x04, "clear transmit FIFO"},
                                      {0x08, "DMA mode 1"},  {0x10, "reserved bit 4"},      {0x20, "64-byte FIFO"}};
inline constexpr UINT8 FcrTriggerMask = 0xC0;
inline constexpr ValueName FcrTriggers[] = {{0x00, "receive trigger 1 byte"},
                                            {0x40, "receive trigger 4 bytes"},
                                            {0x80, "receive trigger 8 bytes"},
                                            {0xC0, "receive trigger 14 bytes"}};

inline constexpr BitName McrBits[] = {{0x01, "DTR"}, {0x02, "RTS"}, {0x04, "OUT1"}, {0x08, "OUT2"}, {0x10, "loopback"}};

// THRE and TEMT read as one state; the other LSR bits are listed after it.
inline constexpr UINT8 LsrTransmitMask = Contract::Thre | Contract::Temt;
inline constexpr ValueName LsrTransmitStates[] = {
    {Contract::Thre | Contract::Temt, "transmitter empty"},
    {Contract::Thre, "holding register empty, transmitter busy"},
    {Contract::Temt, "transmitter empty flag without holding register empty"},
    {0x00, "transmitter busy"},
};
inline constexpr BitName LsrBits[] = {{0x01, "data ready"},    {0x02, "overrun error"}, {0x04, "parity error"},
                                      {0x08, "framing error"}, {0x10, "break"},         {0x80, "receive FIFO error"}};

inline constexpr BitName MsrBits[] = {{0x01, "CTS changed"}, {0x02, "DSR changed"}, {0x04, "RI ended"},
                                      {0x08, "DCD changed"}, {0x10, "CTS"},         {0x20, "DSR"},
                                      {0x40, "RI"},          {0x80, "DCD"}};

// --- Super I/O configuration, behind its index and data ports ---
enum class SuperIoDecode : UINT8 { LogicalDevice, Activate, BaseHigh, BaseLow, Interrupt };

struct SuperIoRegister {
  UINT8 Index;
  const char *Name;
  SuperIoDecode Decode;
};

inline constexpr SuperIoRegister SuperIoRegisters[] = {
    {Contract::SioLogicalDevice, "logical device", SuperIoDecode::LogicalDevice},
    {Contract::SioActivate, "activate", SuperIoDecode::Activate},
    {Contract::SioBaseHigh, "I/O base high byte", SuperIoDecode::BaseHigh},
    {Contract::SioBaseLow, "I/O base low byte", SuperIoDecode::BaseLow},
    {Contract::SioInterrupt, "interrupt line", SuperIoDecode::Interrupt},
};

inline constexpr ValueName SuperIoDevices[] = {{Contract::SioCom1Device, "COM1 serial port"},
                                               {Contract::SioCom2Device, "COM2 serial port"}};

// --- CMOS RAM, behind its index and data ports ---
enum class CmosDecode : UINT8 { SerialSettings, ErrorLevelByte };

struct CmosRegister {
  UINT8 First;
  UINT8 Last;
  const char *Name;
  CmosDecode Decode;
};

inline constexpr CmosRegister CmosRegisters[] = {
    {Contract::CmosSerialSettings, Contract::CmosSerialSettings, "serial settings", CmosDecode::SerialSettings},
    {Contract::CmosErrorLevel, Contract::CmosErrorLevel + 3, "error level byte", CmosDecode::ErrorLevelByte},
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
inline constexpr CodeName DiagnosticCodes[] = {{Contract::AssertPostCode, "assertion failed"}};
inline constexpr CodeName LoopMarkers[] = {
    {Contract::LoopEnter, "'Loop', entering the diagnostic loop"},
    {Contract::LoopLeave, "'LEnd', leaving the diagnostic loop"},
};

}  // namespace BoardSim::RegisterMap
