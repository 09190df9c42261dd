// SPDX-License-Identifier: MIT
// The shipped image as a firmware loader reads it: a PE32+ EFI boot-service driver for x86-64
// whose entry point lies in code, whose base relocations a loader can apply, which carries no path
// of the machine that built it, and which stays small.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// PE/COFF layout, as the format describes it; offsets are in bytes.
namespace Pe {
// Values are as read little-endian: the bytes 'M' (0x4D) and 'Z' (0x5A) give 0x5A4D.
inline constexpr uint16_t DosMagic = 0x5A4D;  // "MZ"
// The 32-bit field here holds the file offset of the PE signature.
inline constexpr size_t DosNewHeaderOffset = 0x3C;
inline constexpr uint32_t Signature = 0x00004550;  // "PE\0\0"

// COFF file header, after the signature.
inline constexpr size_t CoffMachine = 0;
inline constexpr size_t CoffNumberOfSections = 2;
inline constexpr size_t CoffSizeOfOptionalHeader = 16;
inline constexpr size_t CoffCharacteristics = 18;
inline constexpr size_t CoffHeaderSize = 20;
inline constexpr uint16_t MachineX64 = 0x8664;
inline constexpr uint16_t ExecutableImage = 0x0002;

// PE32+ optional header.
inline constexpr size_t OptMagic = 0;
inline constexpr size_t OptAddressOfEntryPoint = 16;
inline constexpr size_t OptSizeOfImage = 56;
inline constexpr size_t OptSubsystem = 68;
inline constexpr size_t OptNumberOfRvaAndSizes = 108;
// Each directory is 8 bytes, an RVA and then a size, so directory 5 starts at 112 + 40 = 152.
inline constexpr size_t OptDataDirectories = 112;
inline constexpr uint16_t Pe32PlusMagic = 0x20B;
inline constexpr uint16_t SubsystemEfiBootServiceDriver = 11;
inline constexpr uint32_t BaseRelocationDirectory = 5;

// Section header.
inline constexpr size_t SectionVirtualSize = 8;
inline constexpr size_t SectionVirtualAddress = 12;
inline constexpr size_t SectionSizeOfRawData = 16;
inline constexpr size_t SectionPointerToRawData = 20;
inline constexpr size_t SectionCharacteristics = 36;
inline constexpr size_t SectionHeaderSize = 40;
inline constexpr uint32_t SectionContainsCode = 0x00000020;
inline constexpr uint32_t SectionExecutable = 0x20000000;

// Base relocation block: page RVA, block size, then 16-bit entries (type in the top 4 bits).
inline constexpr size_t RelocationBlockHeaderSize = 8;
inline constexpr uint16_t RelocationAbsolute = 0;  // padding
inline constexpr uint16_t RelocationDir64 = 10;
}  // namespace Pe

inline constexpr size_t ImageBudget = JORV_IMAGE_BUDGET_BYTES;  // from cmake/ImageBudget.cmake

// One section header's fields. The virtual pair places the section in memory and the raw pair in
// the file; the two sizes may differ.
struct Section {
  std::string Name;
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t Characteristics;
};

// The file is read once for the suite, and its headers are parsed again before each test. A failed
// ASSERT in SetUp keeps the test body from running, so the tests can rely on the offsets and on
// Sections.
class ImageFile : public ::testing::Test {
 protected:
  // A file that cannot be opened leaves Bytes empty, which SetUp then reports.
  static void SetUpTestSuite() {
    std::ifstream File(JORV_IMAGE_PATH, std::ios::binary);
    Bytes = std::vector<uint8_t>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
  }

  void SetUp() override {
    ASSERT_FALSE(Bytes.empty()) << JORV_IMAGE_PATH << " is missing or empty; build the uefi preset first";
    ASSERT_EQ(Read16(0), Pe::DosMagic) << "no MZ header";
    PeHeader = Read32(Pe::DosNewHeaderOffset);
    ASSERT_TRUE(Fits(PeHeader, 4 + Pe::CoffHeaderSize)) << "the PE header offset points outside the file";
    ASSERT_EQ(Read32(PeHeader), Pe::Signature) << "no PE signature";
    Coff = PeHeader + 4;
    Optional = Coff + Pe::CoffHeaderSize;
    const uint16_t OptionalSize = Read16(Coff + Pe::CoffSizeOfOptionalHeader);
    // The fixed fields end at 112, where the directories begin; a shorter header would make the
    // tests read section headers as optional-header fields.
    ASSERT_GE(OptionalSize, Pe::OptDataDirectories);
    ASSERT_TRUE(Fits(Optional, OptionalSize));
    // The section table follows the optional header at its declared size, which varies with the
    // number of directories.
    const size_t Table = Optional + OptionalSize;
    const uint16_t Count = Read16(Coff + Pe::CoffNumberOfSections);
    ASSERT_TRUE(Fits(Table, Count * Pe::SectionHeaderSize));
    Sections.clear();
    for (size_t Index = 0; Index < Count; ++Index) {
      const size_t At = Table + Index * Pe::SectionHeaderSize;
      // The name field has no terminator when all 8 bytes are used, so 8 bytes are copied and then
      // cut at the first zero.
      std::string Name(reinterpret_cast<const char *>(&Bytes[At]), 8);
      Name.resize(std::strlen(Name.c_str()));
      Sections.push_back({Name, Read32(At + Pe::SectionVirtualSize), Read32(At + Pe::SectionVirtualAddress),
                          Read32(At + Pe::SectionSizeOfRawData), Read32(At + Pe::SectionPointerToRawData),
                          Read32(At + Pe::SectionCharacteristics)});
    }
  }

  // Comparing with the space left avoids a sum that could wrap: in a file of 100 bytes, offset 90
  // leaves 10, so a length of 20 is refused. The first test must hold before the subtraction.
  static bool Fits(size_t Offset, size_t Length) { return Offset <= Bytes.size() && Length <= Bytes.size() - Offset; }
  // Little-endian. A read outside the file gives 0 instead of touching memory past Bytes, so
  // callers that must tell the two apart check the range first.
  static uint16_t Read16(size_t Offset) {
    return Fits(Offset, 2) ? static_cast<uint16_t>(Bytes[Offset] | (Bytes[Offset + 1] << 8)) : 0;
  }
  static uint32_t Read32(size_t Offset) {
    return Fits(Offset, 4) ? static_cast<uint32_t>(Read16(Offset) | (uint32_t{Read16(Offset + 2)} << 16)) : 0;
  }

  // The first section whose memory range holds the RVA, or null. The pointer goes into Sections
  // and is valid until that vector changes.
  const Section *SectionAt(uint32_t Rva) const {
    for (const Section &Each : Sections) {
      if (Rva >= Each.VirtualAddress && Rva - Each.VirtualAddress < Each.VirtualSize) {
        return &Each;
      }
    }
    return nullptr;
  }

  // The file offset of an RVA range that the file holds, if it does.
  std::optional<size_t> FileOffset(uint32_t Rva, uint32_t Length) const {
    // For a section at RVA 0x3000 with 0x200 raw bytes at file offset 0x1400, RVA 0x3010 maps to
    // 0x1410. RVA 0x3300 gives nothing even if the virtual size covers it, because the file does
    // not hold that part.
    const Section *Holder = SectionAt(Rva);
    if (Holder == nullptr) {
      return std::nullopt;
    }
    const uint32_t Into = Rva - Holder->VirtualAddress;
    if (Into > Holder->SizeOfRawData || Length > Holder->SizeOfRawData - Into ||
        !Fits(size_t{Holder->PointerToRawData} + Into, Length)) {
      return std::nullopt;
    }
    return size_t{Holder->PointerToRawData} + Into;
  }

  // Static, so that SetUpTestSuite can fill it and the tests can share it.
  static inline std::vector<uint8_t> Bytes;
  size_t PeHeader = 0;
  size_t Coff = 0;
  size_t Optional = 0;
  std::vector<Section> Sections;
};

TEST_F(ImageFile, IsAPe32PlusEfiBootServiceDriverForX64) {
  EXPECT_EQ(Read16(Coff + Pe::CoffMachine), Pe::MachineX64);
  EXPECT_NE(Read16(Coff + Pe::CoffCharacteristics) & Pe::ExecutableImage, 0) << "not marked as an executable image";
  EXPECT_EQ(Read16(Optional + Pe::OptMagic), Pe::Pe32PlusMagic);
  EXPECT_EQ(Read16(Optional + Pe::OptSubsystem), Pe::SubsystemEfiBootServiceDriver);
}

TEST_F(ImageFile, EntryPointLiesInACodeSection) {
  const uint32_t EntryPoint = Read32(Optional + Pe::OptAddressOfEntryPoint);
  // RVA 0 is the start of the headers, and stands for an image without an entry point.
  ASSERT_NE(EntryPoint, 0u);
  const Section *Holder = SectionAt(EntryPoint);
  ASSERT_NE(Holder, nullptr) << "entry point 0x" << std::hex << EntryPoint << " lies in no section";
  EXPECT_NE(Holder->Characteristics & Pe::SectionContainsCode, 0u) << Holder->Name;
  EXPECT_NE(Holder->Characteristics & Pe::SectionExecutable, 0u) << Holder->Name;
  EXPECT_TRUE(FileOffset(EntryPoint, 1).has_value()) << "the entry point's byte is not in the file";
}

// A loader places the image anywhere: the relocation blocks must be present, end exactly where
// the directory ends, and use only the 64-bit absolute form (and padding) inside the image.
TEST_F(ImageFile, CarriesBaseRelocationsALoaderCanApply) {
  // The count must exceed 5 for index 5 to exist; otherwise the bytes at that place are not a
  // directory.
  ASSERT_GT(Read32(Optional + Pe::OptNumberOfRvaAndSizes), Pe::BaseRelocationDirectory);
  const size_t Directory = Optional + Pe::OptDataDirectories + 8 * Pe::BaseRelocationDirectory;
  const uint32_t Rva = Read32(Directory);
  const uint32_t Size = Read32(Directory + 4);
  ASSERT_NE(Rva, 0u) << "no base relocation directory";
  ASSERT_GE(Size, Pe::RelocationBlockHeaderSize + 2) << "an empty base relocation directory";
  // The whole directory must lie in one section's raw data; the reads in the loop depend on it.
  const std::optional<size_t> Start = FileOffset(Rva, Size);
  ASSERT_TRUE(Start.has_value()) << "the relocation directory is not held by the file";

  const uint32_t ImageSize = Read32(Optional + Pe::OptSizeOfImage);
  size_t Dir64 = 0;
  size_t Offset = 0;
  while (Offset < Size) {
    ASSERT_GE(Size - Offset, Pe::RelocationBlockHeaderSize) << "a truncated block at " << Offset;
    const uint32_t Page = Read32(*Start + Offset);
    const uint32_t BlockSize = Read32(*Start + Offset + 4);
    // A size below the header's, 0 above all, would keep the walk from moving on properly.
    ASSERT_GE(BlockSize, Pe::RelocationBlockHeaderSize) << "block at " << Offset;
    // This keeps Offset from passing Size, so the loop can end only with the two equal.
    ASSERT_LE(BlockSize, Size - Offset) << "block at " << Offset << " runs past the directory";
    ASSERT_EQ(BlockSize % 2, 0u);
    for (size_t Entry = Pe::RelocationBlockHeaderSize; Entry < BlockSize; Entry += 2) {
      // With Page 0x2000, a value of 0xA123 has type 10 and target 0x2123.
      const uint16_t Value = Read16(*Start + Offset + Entry);
      const uint16_t Type = static_cast<uint16_t>(Value >> 12);
      const uint32_t Target = Page + (Value & 0x0FFFu);
      // Padding entries relocate nothing, so they are neither bounds-checked nor counted.
      if (Type == Pe::RelocationAbsolute) {
        continue;
      }
      EXPECT_EQ(Type, Pe::RelocationDir64) << "at page 0x" << std::hex << Page;
      // The loader patches 8 bytes at the target, all of which must be inside the image. The sum
      // is made in 64 bits, so a target near the top of the 32-bit range cannot wrap and pass.
      EXPECT_LE(uint64_t{Target} + 8, ImageSize) << "relocation target 0x" << std::hex << Target;
      ++Dir64;
    }
    Offset += BlockSize;
  }
  EXPECT_GT(Dir64, 0u) << "the image holds absolute addresses (protocol records), so it needs relocations";
}

TEST_F(ImageFile, CarriesNoPathOfTheBuildMachine) {
  // Built from iterators, the string keeps the image's zero bytes, so the search covers the whole
  // file.
  const std::string Contents(Bytes.begin(), Bytes.end());
  for (const std::string &Path : {std::string("/work"), std::string("/home"), std::string("/tmp"),
                                 std::string("build/"), std::string(JORV_SOURCE_DIR)}) {
    EXPECT_EQ(Contents.find(Path), std::string::npos) << "\"" << Path << "\" inside the image";
  }
}

TEST_F(ImageFile, FitsInItsBudget) {
  // The size is printed and recorded on passing runs too, so growth shows before the budget is
  // reached.
  std::cout << "JorvNmiButtonDxe.efi: " << Bytes.size() << " bytes (budget " << ImageBudget << ")\n";
  RecordProperty("ImageBytes", static_cast<int>(Bytes.size()));
  EXPECT_LE(Bytes.size(), ImageBudget);
}

}  // namespace
