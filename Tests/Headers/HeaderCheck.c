// SPDX-License-Identifier: MIT
/* One public header, compiled on its own after a type header (JORV_TYPES), as C11 or C++20; the
   layout a caller relies on, and the entry-point types, checked in the language at hand. */
#include JORV_TYPES
#include JORV_HEADER

#include <stddef.h>

#ifdef __cplusplus
#define LAYOUT(Condition) static_assert(Condition, #Condition)
#else
#define LAYOUT(Condition) _Static_assert(Condition, #Condition)
#endif

#ifdef __cplusplus
// A GUID macro's value against its registry form, at compile time (C has no constant structures).
constexpr UINT32 HexDigits(const char *Text, unsigned Count) {
  UINT32 Value = 0;
  for (unsigned Index = 0; Index < Count; ++Index) {
    const char Digit = Text[Index];
    Value = Value * 16u + static_cast<UINT32>(Digit <= '9' ? Digit - '0' : Digit - 'A' + 10);
  }
  return Value;
}
constexpr bool IsGuid(const EFI_GUID &Guid, const char (&Text)[37]) {
  for (unsigned Index = 0; Index < 8; ++Index) {
    if (Guid.Data4[Index] != HexDigits(Text + (Index < 2 ? 19 + 2 * Index : 20 + 2 * Index), 2)) {
      return false;
    }
  }
  return Guid.Data1 == HexDigits(Text, 8) && Guid.Data2 == HexDigits(Text + 9, 4) &&
         Guid.Data3 == HexDigits(Text + 14, 4);
}
#define PINNED_GUID(Macro, Text) static_assert(IsGuid(EFI_GUID Macro, Text), #Macro " is " Text)
#else
// C has no constant structures: with JORV_RUN the check is a program, which compares each GUID
// macro's bytes with its registry form when it runs.
#define PINNED_GUID_AT(Line, Name, Text, ...)                                                        \
  static const EFI_GUID PinnedGuid##Line = __VA_ARGS__;                                              \
  static const struct PinnedGuid PinnedEntry##Line = {&PinnedGuid##Line, Text, Name};               \
  static const struct PinnedGuid *const PinnedPointer##Line __attribute__((used, section("jorv_pins"))) = \
      &PinnedEntry##Line
#define PINNED_GUID_LINE(Line, Name, Text, ...) PINNED_GUID_AT(Line, Name, Text, __VA_ARGS__)
#define PINNED_GUID(Macro, Text) PINNED_GUID_LINE(__LINE__, #Macro, Text, Macro)
struct PinnedGuid {
  const EFI_GUID *Guid;
  const char *Text;
  const char *Name;
};
#endif

#ifdef JORV_NMI_BUTTON_PROTOCOL_H_
PINNED_GUID(JORV_NMI_BUTTON_PROTOCOL_GUID, "7CF2676E-401B-41C7-847D-9466AFB8CC35");
LAYOUT(sizeof(JORV_NMI_BUTTON_PROTOCOL) == 16);
LAYOUT(offsetof(JORV_NMI_BUTTON_PROTOCOL, GetInfo) == 0);
LAYOUT(offsetof(JORV_NMI_BUTTON_PROTOCOL, ReportPostMessage) == 8);

// These stubs repeat the signatures a provider would write; a member declared with other
// parameters or another calling convention makes the initialiser of Instance ill-formed.
static UINT32 EFIAPI GetInfo(JORV_NMI_BUTTON_PROTOCOL *This) { return This != NULL ? 0x01000000 : 0; }
static EFI_STATUS EFIAPI ReportPostMessage(JORV_NMI_BUTTON_PROTOCOL *This, UINT32 MessageId) {
  (void)This;
  (void)MessageId;
  return EFI_SUCCESS;
}
// Initialised by position, so swapping the two members would also be diagnosed.
JORV_NMI_BUTTON_PROTOCOL Instance = {GetInfo, ReportPostMessage};
// An includer may define the variable from the macro.
const EFI_GUID gJorvNmiButtonProtocolGuid = JORV_NMI_BUTTON_PROTOCOL_GUID;
#endif

#ifdef JORV_POST_MESSAGE_PROTOCOL_H_
PINNED_GUID(JORV_POST_MESSAGE_PROTOCOL_GUID, "B233061C-A140-43BF-B127-22D93AA602A7");
// Three 8-byte pointers from offset 16 end at 40; the table is an array, so this size is also the
// stride from entry to entry.
LAYOUT(sizeof(POST_MESSAGE_ENTRY) == 40);
LAYOUT(offsetof(POST_MESSAGE_ENTRY, MessageId) == 0);
LAYOUT(offsetof(POST_MESSAGE_ENTRY, MessageType) == 4);
LAYOUT(offsetof(POST_MESSAGE_ENTRY, Attribute) == 8);
LAYOUT(offsetof(POST_MESSAGE_ENTRY, Reserved) == 9);
LAYOUT(offsetof(POST_MESSAGE_ENTRY, IdText) == 16);
LAYOUT(offsetof(POST_MESSAGE_ENTRY, Text) == 24);
LAYOUT(offsetof(POST_MESSAGE_ENTRY, TextTail) == 32);
LAYOUT(sizeof(JORV_POST_MESSAGE_PROTOCOL) == 32);
LAYOUT(offsetof(JORV_POST_MESSAGE_PROTOCOL, AddPostMessage) == 0);
LAYOUT(offsetof(JORV_POST_MESSAGE_PROTOCOL, Reserved1) == 8);
LAYOUT(offsetof(JORV_POST_MESSAGE_PROTOCOL, Reserved2) == 16);
LAYOUT(offsetof(JORV_POST_MESSAGE_PROTOCOL, GetMessageTable) == 24);
LAYOUT(POST_MESSAGE_TYPE_TRANSIENT == 5 && POST_MESSAGE_ID_TEXT_LENGTH == 8);

static EFI_STATUS EFIAPI AddPostMessage(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText, CHAR16 *Message,
                                        UINT64 Reserved1, UINT64 Reserved2, UINT8 Attribute) {
  (void)MessageType, (void)MessageId, (void)IdText, (void)Message, (void)Reserved1, (void)Reserved2, (void)Attribute;
  return EFI_SUCCESS;
}
// An empty table is reported as a null pointer and a count of 0.
static EFI_STATUS EFIAPI GetMessageTable(POST_MESSAGE_ENTRY **Table, UINTN *Count) {
  *Table = NULL;
  *Count = 0;
  return EFI_SUCCESS;
}
// The two NULLs fill the Reserved members, which puts GetMessageTable in the fourth slot, at
// offset 24.
JORV_POST_MESSAGE_PROTOCOL Instance = {AddPostMessage, NULL, NULL, GetMessageTable};
// An includer may define the variable from the macro.
const EFI_GUID gJorvPostMessageProtocolGuid = JORV_POST_MESSAGE_PROTOCOL_GUID;
#endif

#ifdef JORV_DEBUG_MASK_PROTOCOL_H_
PINNED_GUID(EFI_DEBUG_MASK_PROTOCOL_GUID, "4C8A2451-C207-405B-9694-99EA13251341");
LAYOUT(sizeof(EFI_DEBUG_MASK_PROTOCOL) == 24);
// The functions start at 8, so Revision has the first 8 bytes to itself.
LAYOUT(offsetof(EFI_DEBUG_MASK_PROTOCOL, Revision) == 0);
LAYOUT(offsetof(EFI_DEBUG_MASK_PROTOCOL, GetDebugMask) == 8);
LAYOUT(offsetof(EFI_DEBUG_MASK_PROTOCOL, SetDebugMask) == 16);
LAYOUT(EFI_DEBUG_MASK_PROTOCOL_REVISION == 0x00010000);

static EFI_STATUS EFIAPI GetDebugMask(EFI_DEBUG_MASK_PROTOCOL *This, UINTN *CurrentDebugMask) {
  (void)This;
  *CurrentDebugMask = 0;
  return EFI_SUCCESS;
}
static EFI_STATUS EFIAPI SetDebugMask(EFI_DEBUG_MASK_PROTOCOL *This, UINTN NewDebugMask) {
  (void)This, (void)NewDebugMask;
  return EFI_SUCCESS;
}
EFI_DEBUG_MASK_PROTOCOL Instance = {EFI_DEBUG_MASK_PROTOCOL_REVISION, GetDebugMask, SetDebugMask};
// An includer may define the variable from the macro.
const EFI_GUID gEfiDebugMaskProtocolGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;
#endif

#ifdef JORV_ERROR_LEVEL_HOB_H_
PINNED_GUID(JORV_ERROR_LEVEL_HOB_GUID, "59D1C24F-50F1-401A-B101-F33E0DAED443");
LAYOUT(sizeof(JORV_ERROR_LEVEL_HOB_DATA) == 4);
LAYOUT(offsetof(JORV_ERROR_LEVEL_HOB_DATA, ErrorLevel) == 0);
// An includer may define its variables from the macros.
extern const EFI_GUID gJorvErrorLevelHobGuid;
const EFI_GUID gJorvErrorLevelHobGuid = JORV_ERROR_LEVEL_HOB_GUID;
#endif

#ifdef JORV_NMI_BUTTON_DXE_FILE_H_
PINNED_GUID(JORV_NMI_BUTTON_DXE_FILE_GUID, "4ED981AD-E89B-4EE4-ABCE-7D388F107E2A");
extern const EFI_GUID gJorvNmiButtonDxeFileGuid;
const EFI_GUID gJorvNmiButtonDxeFileGuid = JORV_NMI_BUTTON_DXE_FILE_GUID;
#endif

#ifdef JORV_REGISTER_POST_MESSAGE_LIB_H_
EFI_STATUS (*Register)(UINT32) = JorvRegisterPostMessage;
#endif

#if defined(JORV_RUN) && !defined(__cplusplus)
#include <stdio.h>
// The linker gathers every pin's pointer into the section, and names its bounds.
extern const struct PinnedGuid *const __start_jorv_pins[], *const __stop_jorv_pins[];

static unsigned Hex(const char *Text, unsigned Count) {
  unsigned Value = 0;
  for (unsigned Index = 0; Index < Count; ++Index) {
    const char Digit = Text[Index];
    Value = Value * 16u + (unsigned)(Digit <= '9' ? Digit - '0' : Digit - 'A' + 10);
  }
  return Value;
}

int main(void) {
  int Failed = 0;
  for (const struct PinnedGuid *const *Entry = __start_jorv_pins; Entry < __stop_jorv_pins; ++Entry) {
    const struct PinnedGuid *Pin = *Entry;
    int Same = Pin->Guid->Data1 == Hex(Pin->Text, 8) && Pin->Guid->Data2 == Hex(Pin->Text + 9, 4) &&
               Pin->Guid->Data3 == Hex(Pin->Text + 14, 4);
    for (unsigned Index = 0; Index < 8; ++Index) {
      Same = Same && Pin->Guid->Data4[Index] == Hex(Pin->Text + (Index < 2 ? 19 + 2 * Index : 20 + 2 * Index), 2);
    }
    printf("%s %s is %s\n", Same ? "ok" : "FAILED", Pin->Name, Pin->Text);
    Failed |= !Same;
  }
  return Failed || &__start_jorv_pins[0] == &__stop_jorv_pins[0];
}
#endif
