// SPDX-License-Identifier: MIT
// The simulated boot services keep a handle database and pool as firmware does, and fail on demand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Firmware/SimFirmware.h"
#include "Firmware/Guids.h"

#include <cstring>
#include <set>

using namespace Sim;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Calls the simulated boot and runtime services through their tables, as a driver would, and
// checks the returned status, the effect on handles, pool and TPL, and the recorded calls. Each
// test has a SimFirmware of its own, so handle numbers and call indexes start afresh. Setup
// through InstallDirect, CreateImageHandle and SetTpl leaves no entry in the call record, which
// lets tests compare the whole record. Failures are injected with FailAllocation, FailFree or the
// Fault hook.
constexpr EFI_GUID GuidA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr EFI_GUID GuidB = {0x7CF2676E, 0x401B, 0x41C7, {0x84, 0x7D, 0x94, 0x66, 0xAF, 0xB8, 0xCC, 0x35}};

// Gives a pointer the integer form in which ServiceCall keeps its Args.
UINT64 Raw(const void *Pointer) { return reinterpret_cast<UINT64>(Pointer); }

class SimFirmwareTest : public ::testing::Test {
 protected:
  SimFirmware Firmware;
  // Must stay below Firmware: members are initialized in declaration order, and this one calls
  // into it.
  EFI_BOOT_SERVICES *BS = Firmware.BootServices();
  // The addresses of these serve as interface pointers; their values do not matter. OtherA stands
  // for a second, conflicting interface for GuidA.
  int InterfaceA = 0, InterfaceB = 0, OtherA = 0;
};

TEST_F(SimFirmwareTest, InstallsSeveralProtocolsOnANewHandle) {
  // A null handle asks for a new one. The arguments after it are pairs of GUID and interface,
  // ended by a null pointer.
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &GuidA, &InterfaceA, &GuidB, &InterfaceB, nullptr),
            EFI_SUCCESS);
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(Firmware.FindProtocol(Handle, GuidA), &InterfaceA);
  EXPECT_EQ(Firmware.FindProtocol(Handle, GuidB), &InterfaceB);
  EXPECT_THAT(Firmware.HandlesWith(GuidB), ElementsAre(Handle));

  ASSERT_EQ(Firmware.Calls().size(), 1u);
  const ServiceCall &Call = Firmware.Calls()[0];
  // The text says new handle because Handle was null when the call came in, although it holds a
  // value by now.
  EXPECT_EQ(Call.Text, "InstallMultipleProtocolInterfaces(new handle, 11111111-2222-3333-4444-555555555555, "
                       "7CF2676E-401B-41C7-847D-9466AFB8CC35) -> Success");
  // Args keeps the raw arguments, closing null included. The first is the address of Handle, not
  // the handle itself.
  EXPECT_THAT(Call.Args, ElementsAre(Raw(&Handle), Raw(&GuidA), Raw(&InterfaceA), Raw(&GuidB), Raw(&InterfaceB), 0));
  ASSERT_EQ(Call.Guids.size(), 2u);
  EXPECT_EQ(FormatGuid(Call.Guids[1]), "7CF2676E-401B-41C7-847D-9466AFB8CC35");
}

TEST_F(SimFirmwareTest, JoinsAnExistingHandle) {
  EFI_HANDLE Image = Firmware.CreateImageHandle();
  ASSERT_NE(Image, nullptr);
  // The service takes the handle by address and could change it, so a copy is passed and Image is
  // kept to compare with.
  EFI_HANDLE Handle = Image;
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &GuidA, &InterfaceA, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Handle, Image);
  EXPECT_EQ(Firmware.FindProtocol(Image, GuidA), &InterfaceA);
  EXPECT_THAT(Firmware.CallTexts(),
              ElementsAre("InstallMultipleProtocolInterfaces(handle 1, 11111111-2222-3333-4444-555555555555) -> Success"));
}

TEST_F(SimFirmwareTest, RefusesAProtocolAlreadyOnTheHandleAndInstallsNothing) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Firmware.InstallDirect(&Handle, GuidA, &InterfaceA), EFI_SUCCESS);
  EFI_HANDLE Target = Handle;
  // GuidB comes first and could be installed by itself. Its absence afterwards shows that the
  // refusal of GuidA leaves no partial result.
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Target, &GuidB, &InterfaceB, &GuidA, &OtherA, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Target, Handle);
  EXPECT_EQ(Firmware.FindProtocol(Handle, GuidB), nullptr);
  EXPECT_EQ(Firmware.FindProtocol(Handle, GuidA), &InterfaceA);
}

TEST_F(SimFirmwareTest, RefusesAProtocolNamedTwiceAndMakesNoHandle) {
  EFI_HANDLE Handle = nullptr;
  // The conflict lies within the argument list here, as no handle holds GuidA yet.
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &GuidA, &InterfaceA, &GuidA, &OtherA, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Handle, nullptr);
  EXPECT_THAT(Firmware.HandlesWith(GuidA), IsEmpty());
}

TEST_F(SimFirmwareTest, RefusesAHandleThatDoesNotExist) {
  // Its address is a non-null handle value that the database does not know.
  int NotAHandle = 0;
  EFI_HANDLE Handle = &NotAHandle;
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &GuidA, &InterfaceA, nullptr), EFI_INVALID_PARAMETER);
  // A null pointer to the handle is refused, unlike a pointer to a null handle, which asks for a
  // new one.
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(nullptr, &GuidA, &InterfaceA, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Firmware.HandlesWith(GuidA), IsEmpty());
}

TEST_F(SimFirmwareTest, UninstallsAllOrNothingAndAnEmptyHandleDisappears) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &GuidA, &InterfaceA, &GuidB, &InterfaceB, nullptr),
            EFI_SUCCESS);
  // The first pair is right and the second wrong, since GuidB was installed with InterfaceB. GuidA
  // must survive, so every pair has to match before anything is removed.
  EXPECT_EQ(BS->UninstallMultipleProtocolInterfaces(Handle, &GuidA, &InterfaceA, &GuidB, &OtherA, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Firmware.FindProtocol(Handle, GuidA), &InterfaceA) << "a wrong interface removes nothing";

  EXPECT_EQ(BS->UninstallMultipleProtocolInterfaces(Handle, &GuidA, &InterfaceA, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Firmware.FindProtocol(Handle, GuidA), nullptr);
  EXPECT_EQ(Firmware.FindProtocol(Handle, GuidB), &InterfaceB);

  // This takes the last protocol off the handle. From here on the handle itself is invalid, which
  // is a different answer from the EFI_UNSUPPORTED that a live handle gives for a protocol it
  // lacks.
  EXPECT_EQ(BS->UninstallMultipleProtocolInterfaces(Handle, &GuidB, &InterfaceB, nullptr), EFI_SUCCESS);
  void *Interface = &OtherA;
  EXPECT_EQ(BS->HandleProtocol(Handle, &GuidB, &Interface), EFI_INVALID_PARAMETER) << "the handle is gone";
  EXPECT_EQ(BS->UninstallMultipleProtocolInterfaces(Handle, &GuidB, &InterfaceB, nullptr), EFI_INVALID_PARAMETER);

  // If values were reused, a stale handle kept by a driver could match a new one and its use would
  // go unnoticed.
  EFI_HANDLE Fresh = nullptr;
  ASSERT_EQ(Firmware.InstallDirect(&Fresh, GuidA, &InterfaceA), EFI_SUCCESS);
  EXPECT_NE(Fresh, Handle) << "a vanished handle's value is never handed out again";
}

TEST_F(SimFirmwareTest, SingleInterfaceInstallAndUninstall) {
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(BS->InstallProtocolInterface(&Handle, &GuidA, EFI_NATIVE_INTERFACE, &InterfaceA), EFI_SUCCESS);
  // Handle was filled in by the call before, so this puts a second GuidA on the same handle
  // instead of making another.
  EXPECT_EQ(BS->InstallProtocolInterface(&Handle, &GuidA, EFI_NATIVE_INTERFACE, &OtherA), EFI_INVALID_PARAMETER);
  // The single form answers EFI_NOT_FOUND for a wrong interface, where the multiple form answers
  // EFI_INVALID_PARAMETER.
  EXPECT_EQ(BS->UninstallProtocolInterface(Handle, &GuidA, &OtherA), EFI_NOT_FOUND);
  EXPECT_EQ(BS->UninstallProtocolInterface(Handle, &GuidA, &InterfaceA), EFI_SUCCESS);
  EXPECT_THAT(Firmware.HandlesWith(GuidA), IsEmpty());
}

TEST_F(SimFirmwareTest, LocateProtocolFindsTheFirstInstanceInHandleOrder) {
  EFI_HANDLE First = nullptr, Second = nullptr;
  ASSERT_EQ(Firmware.InstallDirect(&First, GuidA, &InterfaceA), EFI_SUCCESS);
  ASSERT_EQ(Firmware.InstallDirect(&Second, GuidA, &OtherA), EFI_SUCCESS);
  void *Interface = nullptr;
  EXPECT_EQ(BS->LocateProtocol(&GuidA, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &InterfaceA);
  EXPECT_EQ(BS->LocateProtocol(&PostMessageGuid, nullptr, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(BS->LocateProtocol(&GuidA, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The record holds the failed calls too, and nothing from the two InstallDirect calls above.
  EXPECT_THAT(Firmware.CallTexts(),
              ElementsAre("LocateProtocol(11111111-2222-3333-4444-555555555555, null) -> Success",
                          "LocateProtocol(B233061C-A140-43BF-B127-22D93AA602A7, null) -> Not Found",
                          "LocateProtocol(11111111-2222-3333-4444-555555555555, null) -> Invalid Parameter"));
}

TEST_F(SimFirmwareTest, HandleProtocolAnswersForOneHandle) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Firmware.InstallDirect(&Handle, GuidA, &InterfaceA), EFI_SUCCESS);
  void *Interface = nullptr;
  EXPECT_EQ(BS->HandleProtocol(Handle, &GuidA, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &InterfaceA);
  // The handle is live but lacks GuidB. This failure also sets the output to null, replacing the
  // InterfaceA left by the call before.
  EXPECT_EQ(BS->HandleProtocol(Handle, &GuidB, &Interface), EFI_UNSUPPORTED);
  EXPECT_EQ(Interface, nullptr);
}

TEST_F(SimFirmwareTest, LocateHandleBufferReturnsPoolTheCallerFrees) {
  EFI_HANDLE First = nullptr, Second = nullptr, Unrelated = nullptr;
  ASSERT_EQ(Firmware.InstallDirect(&First, GuidA, &InterfaceA), EFI_SUCCESS);
  // Created between the two GuidA handles, so a search that ignored the protocol would return
  // three handles with this one second.
  ASSERT_EQ(Firmware.InstallDirect(&Unrelated, GuidB, &InterfaceB), EFI_SUCCESS);
  ASSERT_EQ(Firmware.InstallDirect(&Second, GuidA, &OtherA), EFI_SUCCESS);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(BS->LocateHandleBuffer(ByProtocol, &GuidA, nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Handles[0], First);
  EXPECT_EQ(Handles[1], Second);
  // The returned array is a pool block like any other: it counts as live until the caller passes
  // it to FreePool, so a forgotten free can be seen here.
  ASSERT_EQ(Firmware.LiveBlocks().size(), 1u);
  EXPECT_EQ(Firmware.LiveBlocks()[0].Address, Handles);
  EXPECT_EQ(BS->FreePool(Handles), EFI_SUCCESS);
  EXPECT_THAT(Firmware.LiveBlocks(), IsEmpty());

  EXPECT_EQ(BS->LocateHandleBuffer(ByProtocol, &PostMessageGuid, nullptr, &Count, &Handles), EFI_NOT_FOUND);
  // Count was 2 from the call before, so the failed search has to reset it.
  EXPECT_EQ(Count, 0u);
}

TEST_F(SimFirmwareTest, PoolTracksEveryBlockAndRefusesWhatItDidNotHandOut) {
  void *Block = nullptr;
  ASSERT_EQ(BS->AllocatePool(EfiBootServicesData, 68, &Block), EFI_SUCCESS);
  ASSERT_NE(Block, nullptr);
  ASSERT_EQ(Firmware.Pool().size(), 1u);
  EXPECT_EQ(Firmware.Pool()[0].Type, EfiBootServicesData);
  EXPECT_EQ(Firmware.Pool()[0].Size, 68u);
  EXPECT_EQ(Firmware.Pool()[0].Address, Block);
  EXPECT_TRUE(Firmware.Pool()[0].Live);

  EXPECT_EQ(BS->FreePool(Block), EFI_SUCCESS);
  // Freeing clears Live but keeps the entry in Pool, and a second free of it is reported as
  // already freed. LiveBlocks leaves such entries out.
  EXPECT_FALSE(Firmware.Pool()[0].Live);
  EXPECT_EQ(BS->FreePool(Block), EFI_INVALID_PARAMETER) << "freed twice";
  int Local = 0;
  EXPECT_EQ(BS->FreePool(&Local), EFI_INVALID_PARAMETER) << "never allocated";
  EXPECT_EQ(Firmware.CallTexts()[0], "AllocatePool(EfiBootServicesData, 68) -> Success");
  // Index 0 is the allocation and 1 the good free, so 2 is the repeated one. Blocks are numbered
  // from 0 as well.
  EXPECT_EQ(Firmware.CallTexts()[2], "FreePool(block 0, already freed) -> Invalid Parameter");
}

TEST_F(SimFirmwareTest, AllocationFailsOnDemandLeavingTheBufferAlone) {
  // Allocations count from 1, so of the three below the second fails. The failure happens once:
  // the third succeeds.
  Firmware.FailAllocation(2);
  void *First = nullptr;
  int Sentinel = 0;
  // Starts out non-null so that a write to the output on failure, even of null, would be noticed.
  void *Second = &Sentinel;
  void *Third = nullptr;
  EXPECT_EQ(BS->AllocatePool(EfiBootServicesData, 8, &First), EFI_SUCCESS);
  EXPECT_EQ(BS->AllocatePool(EfiBootServicesData, 8, &Second), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Second, &Sentinel);
  EXPECT_EQ(BS->AllocatePool(EfiBootServicesData, 8, &Third), EFI_SUCCESS);
  EXPECT_EQ(Firmware.LiveBlocks().size(), 2u);
  EXPECT_EQ(Firmware.CallTexts()[1], "AllocatePool(EfiBootServicesData, 8) -> Out of Resources");
}

TEST_F(SimFirmwareTest, FreeFailsOnDemandAndReleasesNothing) {
  void *Block = nullptr;
  ASSERT_EQ(BS->AllocatePool(EfiBootServicesData, 16, &Block), EFI_SUCCESS);
  // Makes the next free return the given status. The block stays live, so the same free can be
  // repeated and then succeeds.
  Firmware.FailFree(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(BS->FreePool(Block), EFI_DEVICE_ERROR);
  EXPECT_EQ(Firmware.LiveBlocks().size(), 1u);
  EXPECT_EQ(BS->FreePool(Block), EFI_SUCCESS);
  EXPECT_THAT(Firmware.LiveBlocks(), IsEmpty());
}

TEST_F(SimFirmwareTest, FaultHookSeesTheCallFirstAndItsStatusIsTheResult) {
  std::vector<std::string> Asked;
  // The hook is asked before the service acts. A status becomes the result and the service has no
  // effect; nullopt lets the call go on as usual.
  Firmware.Fault = [&](const ServiceCall &Call) -> std::optional<EFI_STATUS> {
    Asked.push_back(Call.Service);
    // The size test comes first so that Guids[0] is not read on a call that carries no GUID.
    // Together the conditions hit the install of GuidB and let that of GuidA through.
    if (Call.Service == "InstallMultipleProtocolInterfaces" && Call.Guids.size() == 1 &&
        FormatGuid(Call.Guids[0]) == FormatGuid(GuidB)) {
      return EFI_OUT_OF_RESOURCES;
    }
    return std::nullopt;
  };
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &GuidB, &InterfaceB, nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Handle, nullptr);
  EXPECT_THAT(Firmware.HandlesWith(GuidB), IsEmpty());
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &GuidA, &InterfaceA, nullptr), EFI_SUCCESS);
  // A call stopped by the hook is recorded as well, with the injected status.
  EXPECT_EQ(Firmware.Calls()[0].Status, EFI_OUT_OF_RESOURCES);
  EXPECT_THAT(Asked, ElementsAre("InstallMultipleProtocolInterfaces", "InstallMultipleProtocolInterfaces"));
}

TEST_F(SimFirmwareTest, TplIsRaisedAndRestored) {
  // RaiseTPL returns the level in force before, which the caller must hand back to RestoreTPL. In
  // the texts below TPL_APPLICATION is 4, TPL_NOTIFY 16 and TPL_HIGH_LEVEL 31.
  EXPECT_EQ(BS->RaiseTPL(TPL_HIGH_LEVEL), TPL_APPLICATION);
  EXPECT_EQ(Firmware.Tpl(), TPL_HIGH_LEVEL);
  BS->RestoreTPL(TPL_APPLICATION);
  EXPECT_EQ(Firmware.Tpl(), TPL_APPLICATION);
  Firmware.SetTpl(TPL_NOTIFY);
  EXPECT_EQ(BS->RaiseTPL(TPL_HIGH_LEVEL), TPL_NOTIFY);
  BS->RestoreTPL(TPL_NOTIFY);
  EXPECT_THAT(Firmware.CallTexts(), ElementsAre("RaiseTPL(31) -> 4", "RestoreTPL(4)", "RaiseTPL(31) -> 16",
                                                "RestoreTPL(16)"));
  EXPECT_THAT(Firmware.UnexpectedCalls(), IsEmpty());
}

TEST_F(SimFirmwareTest, TplMovedTheWrongWayIsUnexpected) {
  Firmware.SetTpl(TPL_NOTIFY);
  // A raise may not lower the level and a restore may not raise it. From TPL_NOTIFY, 16, this goes
  // down to 8, and the restore after it goes up to 31, so both are reported.
  BS->RaiseTPL(TPL_CALLBACK);
  BS->RestoreTPL(TPL_HIGH_LEVEL);
  EXPECT_EQ(Firmware.UnexpectedCalls().size(), 2u);
}

TEST_F(SimFirmwareTest, EveryOtherServiceIsADistinctStubThatRecordsItsName) {
  EXPECT_EQ(BS->Stall(10), EFI_UNSUPPORTED);
  EXPECT_EQ(BS->CreateEvent(0, TPL_CALLBACK, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  // On real firmware ResetSystem does not return. The stub does, so a test can go on and inspect
  // the record.
  Firmware.RuntimeServices()->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  EXPECT_EQ(Firmware.RuntimeServices()->GetVariable(u"Name", nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_THAT(Firmware.UnexpectedCalls(), ElementsAre("Stall", "CreateEvent", "ResetSystem", "GetVariable"));
  EXPECT_EQ(Firmware.CallNames().size(), 4u);

  std::set<void *> Functions;
  // Treats a service table as an EFI_TABLE_HEADER followed by pointer-sized members, so their
  // number is the remaining size divided by the size of a pointer. Copying the slots as bytes
  // covers the whole table without naming a member.
  auto Collect = [&](const auto &Table) {
    constexpr size_t Members = (sizeof(Table) - sizeof(EFI_TABLE_HEADER)) / sizeof(void *);
    void *Slots[Members];
    std::memcpy(Slots, reinterpret_cast<const UINT8 *>(&Table) + sizeof(EFI_TABLE_HEADER), sizeof(Slots));
    Functions.insert(Slots, Slots + Members);
    return Members;
  };
  const size_t Members = Collect(*BS) + Collect(*Firmware.RuntimeServices());
  // The set drops duplicates, so equal numbers mean that no two slots share a function, even
  // across the two tables. A shared stub could not record which service was called.
  EXPECT_EQ(Functions.size(), Members);
  // Needs its own check, because a single null slot would still count as distinct above.
  EXPECT_EQ(Functions.count(nullptr), 0u);
}

TEST_F(SimFirmwareTest, SystemTableLeadsToBothServiceTablesAndTheConfigurationTable) {
  EFI_SYSTEM_TABLE *ST = Firmware.SystemTable();
  EXPECT_EQ(ST->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(ST->BootServices, BS);
  EXPECT_EQ(ST->BootServices->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);
  EXPECT_EQ(ST->RuntimeServices->Hdr.Signature, EFI_RUNTIME_SERVICES_SIGNATURE);
  EXPECT_EQ(ST->NumberOfTableEntries, 0u);

  int HobList = 0, Other = 0;
  // Both entries show through the ST pointer taken before they were added. They keep the order of
  // adding, which puts GuidA at index 1.
  Firmware.AddConfigurationTable(GuidB, &Other);
  Firmware.AddConfigurationTable(GuidA, &HobList);
  ASSERT_EQ(ST->NumberOfTableEntries, 2u);
  EXPECT_EQ(FormatGuid(ST->ConfigurationTable[1].VendorGuid), FormatGuid(GuidA));
  EXPECT_EQ(ST->ConfigurationTable[1].VendorTable, &HobList);
  EXPECT_EQ(ST->ConfigurationTable[0].VendorTable, &Other);
}

TEST(StatusTextTest, NamesKnownStatusesAndPrintsOthersInHex) {
  EXPECT_EQ(StatusText(EFI_SUCCESS), "Success");
  EXPECT_EQ(StatusText(EFI_ALREADY_STARTED), "Already Started");
  EXPECT_EQ(StatusText(EFI_WRITE_PROTECTED), "Write Protected");  // one the driver never meets
  // The top bit marks an error in a 64-bit EFI_STATUS. Error code 0x63 has no name here, so the
  // whole value is printed, top bit included.
  EXPECT_EQ(StatusText(0x8000000000000063), "0x8000000000000063");
}

}  // namespace
