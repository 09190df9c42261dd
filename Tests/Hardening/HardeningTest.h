// The driver under failing services and malformed input: guarded memory for the test's own
// buffers, a POST-message service that can be made to fail, and readable serial text.
#pragma once

#include "Support/PlatformTest.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <Protocol/DebugMask.h>
#include <Protocol/JorvNmiButton.h>
#include <Protocol/JorvPostMessage.h>

namespace Hardening {

// Spelled out here rather than taken from the driver's headers, so a wrong value there shows.
inline constexpr EFI_GUID NmiButtonGuid = {0x7CF2676E, 0x401B, 0x41C7, {0x84, 0x7D, 0x94, 0x66, 0xAF, 0xB8, 0xCC, 0x35}};
inline constexpr EFI_GUID PostMessageGuid = {0xB233061C, 0xA140, 0x43BF, {0xB1, 0x27, 0x22, 0xD9, 0x3A, 0xA6, 0x02, 0xA7}};
inline constexpr EFI_GUID DebugMaskGuid = {0x4C8A2451, 0xC207, 0x405B, {0x96, 0x94, 0x99, 0xEA, 0x13, 0x25, 0x13, 0x41}};
inline constexpr EFI_GUID HobListGuid = {0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID ErrorLevelHandoffGuid = {0x59D1C24F, 0x50F1, 0x401A, {0xB1, 0x01, 0xF3, 0x3E, 0x0D, 0xAE, 0xD4, 0x43}};

inline constexpr UINT32 InformationWord = 0x01000000;
inline constexpr UINT32 TransientType = 5;

// Size bytes that end right below an inaccessible page, after a run of fence bytes: a read or
// write past the end faults at once, a write before the start shows in the fence.
class GuardedRegion {
 public:
  explicit GuardedRegion(size_t Size) : Size_(Size) {
    const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t DataPages = (Size + FenceSize) / Page + 1;
    Mapped_ = (DataPages + 1) * Page;
    void *Mapping = mmap(nullptr, Mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapping == MAP_FAILED) {
      std::abort();
    }
    Mapping_ = static_cast<UINT8 *>(Mapping);
    if (mprotect(Mapping_ + DataPages * Page, Page, PROT_NONE) != 0) {
      std::abort();
    }
    Start_ = Mapping_ + DataPages * Page - Size;
    std::memset(Start_ - FenceSize, FenceByte, FenceSize);
  }
  ~GuardedRegion() { munmap(Mapping_, Mapped_); }
  GuardedRegion(const GuardedRegion &) = delete;
  GuardedRegion &operator=(const GuardedRegion &) = delete;

  UINT8 *Start() const { return Start_; }
  UINT8 *End() const { return Start_ + Size_; }  // the first inaccessible byte
  size_t Size() const { return Size_; }
  bool FenceIntact() const {
    for (size_t At = 1; At <= FenceSize; ++At) {
      if (Start_[-static_cast<ptrdiff_t>(At)] != FenceByte) {
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr size_t FenceSize = 64;
  static constexpr UINT8 FenceByte = 0xC5;
  size_t Size_;
  size_t Mapped_ = 0;
  UINT8 *Mapping_ = nullptr;
  UINT8 *Start_ = nullptr;
};

// A CHAR16 string the driver may only read: its terminator is the last accessible byte.
class GuardedString {
 public:
  explicit GuardedString(std::u16string Text)
      : Text_(std::move(Text)), Region_((Text_.size() + 1) * sizeof(CHAR16)) {
    std::memcpy(Region_.Start(), Text_.c_str(), Region_.Size());
  }
  const CHAR16 *Get() const { return reinterpret_cast<const CHAR16 *>(Region_.Start()); }
  const std::u16string &Text() const { return Text_; }
  bool Untouched() const {
    return Region_.FenceIntact() && std::memcmp(Region_.Start(), Text_.c_str(), Region_.Size()) == 0;
  }

 private:
  std::u16string Text_;
  GuardedRegion Region_;
};

// One table entry as the test writes it; the service lays the entries out in guarded memory.
struct EntrySpec {
  UINT32 MessageId;
  UINT32 MessageType;
  UINT8 Attribute;
  std::u16string IdText;
  std::u16string Text;
  std::u16string TextTail;
};

// A POST-message service. Its table and strings sit in guarded memory; every AddPostMessage is
// recorded with the two pool blocks as they were at the call. The strings of entries that are
// not of type 5 become the service's: it holds them and gives them back with FreePool in
// ReleaseHeld, as a real service would when it is done with them.
class PostMessageService {
 public:
  struct Registration {
    UINT32 MessageType = 0;
    UINT32 MessageId = 0;
    UINT64 Reserved1 = 0;
    UINT64 Reserved2 = 0;
    UINT8 Attribute = 0;
    std::vector<UINT8> IdBlock;  // the whole live pool block at the call; empty if none
    std::vector<UINT8> MessageBlock;
  };

  explicit PostMessageService(const std::vector<EntrySpec> &Entries)
      : Specs_(Entries), Table_(std::max<size_t>(Entries.size(), 1) * sizeof(POST_MESSAGE_ENTRY)) {
    for (const EntrySpec &Spec : Entries) {
      Strings_.emplace_back(Spec.IdText);
      Strings_.emplace_back(Spec.Text);
      Strings_.emplace_back(Spec.TextTail);
    }
    std::memset(Table_.Start(), 0, Table_.Size());
    for (size_t Index = 0; Index < Entries.size(); ++Index) {
      POST_MESSAGE_ENTRY Entry{};
      Entry.MessageId = Entries[Index].MessageId;
      Entry.MessageType = Entries[Index].MessageType;
      Entry.Attribute = Entries[Index].Attribute;
      std::memset(Entry.Reserved, 0xA5, sizeof(Entry.Reserved));  // not read by the driver
      Entry.IdText = Strings_[3 * Index].Get();
      Entry.Text = Strings_[3 * Index + 1].Get();
      Entry.TextTail = Strings_[3 * Index + 2].Get();
      std::memcpy(Table_.Start() + Index * sizeof(Entry), &Entry, sizeof(Entry));
    }
    Pristine_.assign(Table_.Start(), Table_.End());
    Current = this;
  }
  ~PostMessageService() { Current = nullptr; }
  PostMessageService(const PostMessageService &) = delete;
  PostMessageService &operator=(const PostMessageService &) = delete;

  EFI_STATUS Install(Sim::SimFirmware &Firmware) { return Firmware.InstallDirect(&Handle_, PostMessageGuid, &Interface_); }

  // Asked before each of the two operations; a status makes it fail with that status.
  std::function<std::optional<EFI_STATUS>(const char *Operation)> Fault;
  std::optional<UINTN> Count;  // the number of entries the table reports, unless it is the real one

  const std::vector<Registration> &Registrations() const { return Registrations_; }

  // The driver only reads the table and its strings.
  bool Untouched() const {
    if (!Table_.FenceIntact() || std::memcmp(Table_.Start(), Pristine_.data(), Pristine_.size()) != 0) {
      return false;
    }
    for (const GuardedString &String : Strings_) {
      if (!String.Untouched()) {
        return false;
      }
    }
    return true;
  }

  // Gives the held strings back to the firmware; each must be a live pool block.
  void ReleaseHeld(EFI_BOOT_SERVICES *BootServices) {
    for (void *Block : Held_) {
      EXPECT_EQ(BootServices->FreePool(Block), EFI_SUCCESS) << "a string handed to the service was not a live block";
    }
    Held_.clear();
  }

 private:
  static inline PostMessageService *Current = nullptr;

  static std::vector<UINT8> LiveBlock(const void *Address) {
    for (const Sim::PoolBlock &Block : Sim::SimFirmware::Current()->Pool()) {
      if (Block.Live && Block.Address == Address && Block.Type == EfiBootServicesData) {
        const auto *Bytes = static_cast<const UINT8 *>(Address);
        return std::vector<UINT8>(Bytes, Bytes + Block.Size);
      }
    }
    return {};
  }

  static std::optional<EFI_STATUS> Ask(const char *Operation) {
    return Current->Fault ? Current->Fault(Operation) : std::nullopt;
  }

  static EFI_STATUS EFIAPI GetMessageTable(POST_MESSAGE_ENTRY **Table, UINTN *Count) {
    if (const auto Forced = Ask("GetMessageTable")) {
      return *Forced;
    }
    *Table = reinterpret_cast<POST_MESSAGE_ENTRY *>(Current->Table_.Start());
    *Count = Current->Count.value_or(Current->Specs_.size());
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI AddPostMessage(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText, CHAR16 *Message,
                                          UINT64 Reserved1, UINT64 Reserved2, UINT8 Attribute) {
    PostMessageService &Self = *Current;
    Self.Registrations_.push_back(
        {MessageType, MessageId, Reserved1, Reserved2, Attribute, LiveBlock(IdText), LiveBlock(Message)});
    // Held whatever this call answers: only type 5 strings go back to the caller.
    if (MessageType != TransientType) {
      Self.Held_.push_back(Message);
      Self.Held_.push_back(IdText);
    }
    if (const auto Forced = Ask("AddPostMessage")) {
      return *Forced;
    }
    return EFI_SUCCESS;
  }

  std::vector<EntrySpec> Specs_;
  std::deque<GuardedString> Strings_;  // stays in place as it grows
  GuardedRegion Table_;
  std::vector<UINT8> Pristine_;
  std::vector<Registration> Registrations_;
  std::vector<void *> Held_;
  EFI_HANDLE Handle_ = nullptr;
  JORV_POST_MESSAGE_PROTOCOL Interface_ = {AddPostMessage, nullptr, nullptr, GetMessageTable};
};

// A string's UTF-16LE bytes with its terminator, then zero bytes up to Size bytes.
inline std::vector<UINT8> ZeroPadded(const std::u16string &Text, size_t Size) {
  std::vector<UINT8> Bytes(Size, 0);
  for (size_t Index = 0; Index < Text.size() && 2 * Index + 1 < Size; ++Index) {
    Bytes[2 * Index] = static_cast<UINT8>(Text[Index] & 0xFF);
    Bytes[2 * Index + 1] = static_cast<UINT8>(Text[Index] >> 8);
  }
  return Bytes;
}

// The message buffer's size: StrSize of Text, TextTail, IdText and ": ", each with its terminator.
inline size_t MessageBlockSize(const EntrySpec &Spec) {
  return (Spec.Text.size() + 1 + Spec.TextTail.size() + 1 + Spec.IdText.size() + 1 + 3) * sizeof(CHAR16);
}

// A registration carries the entry's own values and, in zero-filled pool blocks, the catalogue ID
// (in a block of at least 18 bytes that holds it whole) and "<IdText>: <Text><TextTail>".
inline void ExpectRegistered(const PostMessageService::Registration &Made, const EntrySpec &Spec) {
  EXPECT_EQ(Made.MessageType, Spec.MessageType);
  EXPECT_EQ(Made.MessageId, Spec.MessageId);
  EXPECT_EQ(Made.Reserved1, 0u);
  EXPECT_EQ(Made.Reserved2, 0u);
  EXPECT_EQ(Made.Attribute, Spec.Attribute);
  const size_t IdSize = std::max<size_t>(18, (Spec.IdText.size() + 1) * sizeof(CHAR16));
  EXPECT_EQ(Made.IdBlock, ZeroPadded(Spec.IdText, IdSize)) << "the catalogue ID copy";
  EXPECT_EQ(Made.MessageBlock, ZeroPadded(Spec.IdText + u": " + Spec.Text + Spec.TextTail, MessageBlockSize(Spec)))
      << "the message";
}

// An assertion line as both serial lines carry it, its line number shown as "#".
inline std::string Assertion(const std::string &File, const std::string &Expression) {
  return "ASSERT [JorvNmiButtonDxe] " + File + "(#): " + Expression + "\r\n";
}

// The status-check form: the print at the error level, then the assertion line.
inline std::string StatusAssertion(const std::string &File, const std::string &StatusName) {
  return "\r\nASSERT_EFI_ERROR (Status = " + StatusName + ")\r\n" + Assertion(File, "!EFI_ERROR (Status)");
}

// Serial text with each assertion line's decimal line number replaced by "#".
inline std::string MaskLineNumbers(const std::string &Serial) {
  static const std::regex Line(R"(ASSERT \[JorvNmiButtonDxe\] ([^\r\n()]+)\([1-9][0-9]*\): )");
  return std::regex_replace(Serial, Line, "ASSERT [JorvNmiButtonDxe] $1(#): ");
}

inline size_t CountOf(const std::string &Text, const std::string &Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    ++Count;
  }
  return Count;
}

// A driver module copy on the platform and firmware of PlatformTest, with an image handle.
class HardeningTest : public PlatformTest {
 protected:
  // The serial text with line numbers masked; both lines must carry the same bytes.
  std::string Serial() const {
    EXPECT_EQ(Com2(), Com1()) << "both serial lines carry the same bytes";
    return MaskLineNumbers(Com1());
  }

  // Each assertion line was followed by the diagnostic code and a breakpoint, and nothing else
  // reached the diagnostic port.
  void ExpectStopsForEachAssertion() const {
    const size_t Assertions = CountOf(Com1(), "ASSERT [");
    EXPECT_EQ(Platform.Breakpoints(), Assertions);
    EXPECT_EQ(Platform.PostCode.Values(), std::vector<UINT32>(Assertions, 0xD2));
  }

  JORV_NMI_BUTTON_PROTOCOL *NmiButton() const {
    const std::vector<EFI_HANDLE> Handles = Firmware.HandlesWith(NmiButtonGuid);
    return Handles.empty() ? nullptr
                           : static_cast<JORV_NMI_BUTTON_PROTOCOL *>(Firmware.FindProtocol(Handles.front(), NmiButtonGuid));
  }
  EFI_DEBUG_MASK_PROTOCOL *DebugMask() const {
    return static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Firmware.FindProtocol(Image, DebugMaskGuid));
  }

  void SetCmosLevel(UINT32 Level) {
    for (UINT8 Byte = 0; Byte < 4; ++Byte) {
      Platform.Rtc.Set(static_cast<UINT8>(0x7A + Byte), static_cast<UINT8>(Level >> (8 * Byte)));
    }
  }

  Sim::LoadedModule Module;
  EFI_HANDLE Image = Firmware.CreateImageHandle();
};

}  // namespace Hardening
