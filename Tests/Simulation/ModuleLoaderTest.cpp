// SPDX-License-Identifier: MIT
// Each load of the module is a fresh copy with state of its own, as when firmware loads an image
// twice.
#include "Support/PlatformTest.h"

#include <Library/UefiBootServicesTableLib.h>

namespace {

using ModuleLoaderTest = PlatformTest;

// Loads the module through Sim::LoadedModule and looks up its globals and functions by name with
// Variable and Function. The first two tests run a library constructor in one copy and check that
// another copy's globals are still null. The last goes the other way, from functions in the module
// out to the platform's bus and breakpoint count.
TEST_F(ModuleLoaderTest, TwoCopiesSideBySideKeepSeparateState) {
  Sim::LoadedModule First;
  Sim::LoadedModule Second;
  EFI_HANDLE *FirstImage = First.Variable<EFI_HANDLE>("gImageHandle");
  EFI_HANDLE *SecondImage = Second.Variable<EFI_HANDLE>("gImageHandle");
  ASSERT_NE(FirstImage, SecondImage);

  EFI_HANDLE Image = Firmware.CreateImageHandle();
  JORV_FN(First, UefiBootServicesTableLibConstructor)(Image, Firmware.SystemTable());
  EXPECT_EQ(*FirstImage, Image);
  EXPECT_EQ(*SecondImage, nullptr);
  EXPECT_EQ(*First.Variable<EFI_BOOT_SERVICES *>("gBS"), Firmware.BootServices());
}

TEST_F(ModuleLoaderTest, ALaterLoadStartsFromScratch) {
  EFI_HANDLE Image = Firmware.CreateImageHandle();
  {
    // The block destroys this copy before the next load, so leftover state would show as a
    // non-null global in Later.
    Sim::LoadedModule Earlier;
    JORV_FN(Earlier, UefiBootServicesTableLibConstructor)(Image, Firmware.SystemTable());
  }
  Sim::LoadedModule Later;
  EXPECT_EQ(*Later.Variable<EFI_HANDLE>("gImageHandle"), nullptr);
  EXPECT_EQ(*Later.Variable<EFI_SYSTEM_TABLE *>("gST"), nullptr);
}

TEST_F(ModuleLoaderTest, SeamsReachTheCurrentPlatform) {
  Sim::LoadedModule Module;
  Module.Function<VOID(UINT16, UINT8)>("SeamPortOut8")(0x80, 0x5A);
  Module.Function<VOID(VOID)>("SeamBreakpoint")();
  EXPECT_TRACE(Platform.Bus.Accesses(), Sim::Out8(0x80, 0x5A));
  EXPECT_EQ(Platform.Breakpoints(), 1u);
}

}  // namespace
