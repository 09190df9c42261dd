// SPDX-License-Identifier: MIT
#include "Firmware/PostMessageService.h"

#include <algorithm>
#include <cstring>

namespace Sim {

namespace {

constexpr EFI_GUID PostMessageGuid = JORV_POST_MESSAGE_PROTOCOL_GUID;
constexpr UINT32 TransientType = 5;  // the caller keeps the strings of these
// Handed out with an error status: unusable, so any use of it crashes.
POST_MESSAGE_ENTRY *const PoisonTable = reinterpret_cast<POST_MESSAGE_ENTRY *>(UINTN(0x10));

// The newest block first: the driver hands over what it has just allocated, so a long run of
// registrations stays linear.
std::vector<UINT8> LiveBlock(const void *Address) {
  const std::vector<PoolBlock> &Pool = SimFirmware::Current()->Pool();
  for (auto Each = Pool.rbegin(); Each != Pool.rend(); ++Each) {
    const PoolBlock &Block = *Each;
    // Only a pointer to the very start of a block matches, and the bytes are copied out, so they
    // remain after the driver frees the block.
    if (Block.Live && Block.Address == Address && Block.Type == EfiBootServicesData) {
      const auto *Bytes = static_cast<const UINT8 *>(Address);
      return std::vector<UINT8>(Bytes, Bytes + Block.Size);
    }
  }
  return {};
}

std::u16string StringIn(const std::vector<UINT8> &Block) {
  std::u16string Text;
  // A last odd byte is left out: a block of 5 bytes is read as units at 0 and 2. The low byte
  // comes first, so 41 00 is the letter A.
  for (size_t At = 0; At + 1 < Block.size(); At += 2) {
    const auto Unit = static_cast<char16_t>(Block[At] | (Block[At + 1] << 8));
    if (Unit == 0) {
      return Text;
    }
    Text.push_back(Unit);
  }
  // An empty block, as LiveBlock returns when it finds none, ends here too.
  return u"<no terminator in the block>";
}

// The string at Text, read up to the end of the live pool block that holds it.
std::u16string FoundString(const CHAR16 *Text) {
  if (Text == nullptr) {
    return u"<null>";
  }
  const auto *Address = reinterpret_cast<const UINT8 *>(Text);
  const UINT8 *Limit = nullptr;
  const std::vector<PoolBlock> &Pool = SimFirmware::Current()->Pool();
  for (auto Each = Pool.rbegin(); Each != Pool.rend() && Limit == nullptr; ++Each) {
    const auto *First = static_cast<const UINT8 *>(Each->Address);
    // Unlike LiveBlock, this takes a pointer into the middle of a block and a block of any memory
    // type. The limit is that block's end, so the reading below stays inside it.
    if (Each->Live && Address >= First && Address < First + Each->Size) {
      Limit = First + Each->Size;
    }
  }
  if (Limit == nullptr) {
    return u"<not in a live pool block>";
  }
  std::u16string Found;
  for (const UINT8 *At = Address; At + 1 < Limit; At += 2) {
    CHAR16 Unit;
    // Copied bytewise because Text may be an odd address.
    std::memcpy(&Unit, At, sizeof(Unit));
    if (Unit == 0) {
      return Found;
    }
    Found.push_back(Unit);
  }
  return Found + u"<no terminator inside the pool block>";
}

}  // namespace

PostMessageService::PostMessageService()
    : Interface_(std::make_unique<JORV_POST_MESSAGE_PROTOCOL>(
          JORV_POST_MESSAGE_PROTOCOL{AddPostMessage, nullptr, nullptr, GetMessageTable})) {
  // The protocol functions get no context argument, so they find their service through this
  // pointer. One service can answer at a time: the one constructed last.
  Current = this;
}

PostMessageService::PostMessageService(const std::vector<Message> &Messages) : PostMessageService() {
  GuardedEntries_ = Messages.size();
  // An empty list still gets room for one entry, so the table has memory to point at while the
  // count reported is 0.
  GuardedTable_.emplace(std::max<size_t>(Messages.size(), 1) * sizeof(POST_MESSAGE_ENTRY));
  std::memset(GuardedTable_->Start(), 0, GuardedTable_->Size());
  for (size_t Index = 0; Index < Messages.size(); ++Index) {
    const Message &Given = Messages[Index];
    POST_MESSAGE_ENTRY Entry{};
    Entry.MessageId = Given.MessageId;
    Entry.MessageType = Given.MessageType;
    Entry.Attribute = Given.Attribute;
    std::memset(Entry.Reserved, 0xA5, sizeof(Entry.Reserved));  // not read by the driver
    // The table holds pointers into Strings_, so these strings must live as long as the table is
    // served.
    Entry.IdText = Strings_.emplace_back(Given.IdText).Get();
    Entry.Text = Strings_.emplace_back(Given.Text).Get();
    Entry.TextTail = Strings_.emplace_back(Given.TextTail).Get();
    std::memcpy(GuardedTable_->Start() + Index * sizeof(Entry), &Entry, sizeof(Entry));
  }
  // Taken once all entries are written, as this is what Untouched compares with.
  Pristine_.assign(GuardedTable_->Start(), GuardedTable_->End());
}

// Neither protocol function may be called after this, since both reach the service through
// Current.
PostMessageService::~PostMessageService() { Current = nullptr; }

EFI_STATUS PostMessageService::Install(SimFirmware &Firmware) {
  return Firmware.InstallDirect(&Handle, PostMessageGuid, Interface_.get());
}

bool PostMessageService::Untouched() const {
  // A service without a guarded table has no guarded strings either, and so counts as untouched.
  if (GuardedTable_ &&
      (!GuardedTable_->FenceIntact() || std::memcmp(GuardedTable_->Start(), Pristine_.data(), Pristine_.size()) != 0)) {
    return false;
  }
  return std::all_of(Strings_.begin(), Strings_.end(), [](const GuardedString &String) { return String.Untouched(); });
}

std::vector<EFI_STATUS> PostMessageService::ReleaseHeld(EFI_BOOT_SERVICES *BootServices) {
  std::vector<EFI_STATUS> Statuses;
  for (void *Block : Held_) {
    Statuses.push_back(BootServices->FreePool(Block));
  }
  // The list is emptied whatever FreePool answered, so a second call frees nothing and returns no
  // statuses.
  Held_.clear();
  return Statuses;
}

std::optional<EFI_STATUS> PostMessageService::Ask(const char *Operation) const {
  // With no Fault set, nothing is forced.
  return Fault ? Fault(Operation) : std::nullopt;
}

PostMessageService::Call &PostMessageService::Record(const char *Operation, EFI_STATUS Status, size_t Before) {
  Calls.push_back({Operation, Status, Before, false, 0, std::nullopt});
  // The reference points into Calls and holds only until the next call is recorded, so callers
  // fill in their extra fields at once.
  return Calls.back();
}

EFI_STATUS EFIAPI PostMessageService::GetMessageTable(POST_MESSAGE_ENTRY **Table, UINTN *Count) {
  PostMessageService &Self = *Current;
  const size_t Before = SimFirmware::Current()->Calls().size();
  ++Self.TableRequests;
  // Checked ahead of Fault, so null outputs are refused even when another status would be forced.
  // The request has already been counted.
  if (Table == nullptr || Count == nullptr) {
    Self.Record("GetMessageTable", EFI_INVALID_PARAMETER, Before).NullOutput = true;
    return EFI_INVALID_PARAMETER;
  }
  // A forced failure leaves both outputs alone; PoisonOnError applies only to an error in
  // TableStatus.
  if (const auto Forced = Self.Ask("GetMessageTable")) {
    return Self.Record("GetMessageTable", *Forced, Before).Status;
  }
  if (EFI_ERROR(Self.TableStatus)) {
    if (Self.PoisonOnError) {
      *Table = PoisonTable;
      *Count = ~UINTN(0);
    }
    return Self.Record("GetMessageTable", Self.TableStatus, Before).Status;
  }
  // TableAt comes first, then the guarded table, then Table. Count overrides the number in each
  // case, so 3 entries can be reported as 5; with TableAt and no Count the number is 0.
  if (Self.TableAt) {
    *Table = *Self.TableAt;
    *Count = Self.Count.value_or(0);
  } else if (Self.GuardedTable_) {
    *Table = reinterpret_cast<POST_MESSAGE_ENTRY *>(Self.GuardedTable_->Start());
    *Count = Self.Count.value_or(Self.GuardedEntries_);
  } else {
    *Table = Self.Table.data();
    *Count = Self.Count.value_or(Self.Table.size());
  }
  Self.Record("GetMessageTable", Self.TableStatus, Before).Count = *Count;
  return Self.TableStatus;
}

EFI_STATUS EFIAPI PostMessageService::AddPostMessage(UINT32 MessageType, UINT32 MessageId, CHAR16 *IdText,
                                                     CHAR16 *Message, UINT64 Reserved1, UINT64 Reserved2,
                                                     UINT8 Attribute) {
  PostMessageService &Self = *Current;
  const size_t Before = SimFirmware::Current()->Calls().size();
  Registration Made{};
  Made.MessageType = MessageType;
  Made.MessageId = MessageId;
  Made.IdText = IdText;
  Made.Message = Message;
  Made.Reserved1 = Reserved1;
  Made.Reserved2 = Reserved2;
  Made.Attribute = Attribute;
  // Blocks and strings are copied during the call, because the driver may free or change them as
  // soon as it returns.
  Made.IdBlock = LiveBlock(IdText);
  Made.MessageBlock = LiveBlock(Message);
  Made.IdString = StringIn(Made.IdBlock);
  Made.MessageString = StringIn(Made.MessageBlock);
  Made.IdFound = FoundString(IdText);
  Made.MessageFound = FoundString(Message);
  // A count, not the texts: a copy per call would make a long run quadratic.
  Made.FirmwareCallsBefore = Before;
  Made.PoolBlocks = SimFirmware::Current()->Pool().size();
  // Stored before Fault is asked, so a call that is made to fail still leaves its registration.
  Self.Registrations.push_back(std::move(Made));
  if (Self.HoldsStrings && MessageType != TransientType) {
    // Message first, then the id text; ReleaseHeld frees them, and lists their statuses, in this
    // order.
    Self.Held_.push_back(Message);
    Self.Held_.push_back(IdText);
  }
  const auto Forced = Self.Ask("AddPostMessage");
  Call &Answered = Self.Record("AddPostMessage", Forced.value_or(Self.AddStatus), Before);
  // Links the call to the registration just added, so the two lists can be matched although Calls
  // also holds table requests.
  Answered.Registered = Self.Registrations.size() - 1;
  return Answered.Status;
}

}  // namespace Sim
