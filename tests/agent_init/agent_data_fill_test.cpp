// Filling a fresh agent data block from the policies: what each field takes, the revision rule of
// the hand-off values, the auxiliary policy's byte, and no leftover of the fresh HOB's contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "firmware/agent_init/agent_data_fill.h"
#include "firmware/include/guids.h"

using namespace agent_init;

namespace {

// Not zero and not a value that the tests expect in a field, so a byte the fill leaves alone
// stands out.
constexpr UINT8 kPoison = 0xAF;

// A complete policy in which the ppi points at the records beside it. Use it in place: a copy
// would still point into the original. The tests switch parts off by changing the mode, the
// revision or a pointer. The descriptors are {number, active level} and pack to 10 | 0x80 = 0x8A,
// 20 = 0x14, 70 | 0x80 = 0xC6 and 40 | 0x80 = 0xA8.
struct Policy {
  Policy() {
    ppi.Revision = 12;
    ppi.PlatformData = &platform;
    ppi.PcieConfig = &pcie;
    ppi.GpioConfig = &gpio;
    pcie.HandOffByte = 0x5A;
    pcie.HandOffWord = 0x1234;
    platform.GpioGatedMode = 3;
    platform.HandOffByte2 = 0x77;
    gpio.Mode = 1;
    gpio.GpioA = &desc[0];
    gpio.GpioB = &desc[1];
    gpio.GpioC = &desc[2];
    gpio.GpioD = &desc[3];
    desc[0] = {10, 1};
    desc[1] = {20, 0};
    desc[2] = {70, 1};
    desc[3] = {40, 1};
  }
  AgentPolicyPpi ppi{};
  AgentPlatformData platform{};
  AgentPcieConfig pcie{};
  AgentGpioConfig gpio{};
  AgentGpioDescriptor desc[4]{};
};

// The record is reached through two pointers, ppi.Record to recordPointer to record, and the flags
// through one, so a test can break each link separately. Like Policy, it points into itself and
// must not be copied.
struct Aux {
  Aux(UINT8 f, UINT8 b) : flags(f) {
    record.AuxPolicyByte = b;
    recordPointer = &record;
    ppi.Flags = &flags;
    ppi.Record = &recordPointer;
  }
  UINT8 flags;
  AuxPolicyRecord record{};
  AuxPolicyRecord* recordPointer;
  AuxPolicyPpi ppi{};
};

// Sets only the generic header that the Foundation supplies. The GUID name stays poisoned along
// with the rest, so a test that finds the right name knows the fill wrote it.
AgentDataHob FreshHob() {
  AgentDataHob h;
  std::memset(&h, kPoison, sizeof h);
  h.Header.Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
  h.Header.Header.HobLength = kAgentDataHobLength;
  h.Header.Header.Reserved = 0;
  return h;
}

bool AllZero(const UINT8* p, std::size_t n) { return std::all_of(p, p + n, [](UINT8 b) { return b == 0; }); }

}  // namespace

TEST(AgentDataFill, AFreshBlockCarriesItsNameThePoliciesValuesAndNoLeftovers) {
  Policy p;
  Aux aux(kAuxPolicyFlagCopyByte, 0xC3);
  AgentDataHob h = FreshHob();
  // The fill clears the poisoned block and must come first; the GPIO copy then adds the mode and
  // the packed descriptors to the cleared block.
  FillNewAgentDataBlock(h, p.ppi, &aux.ppi);
  CopyGpioConfigToBlock(h, p.ppi);
  EXPECT_EQ(h.Header.Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION) << "the header is the Foundation's";
  EXPECT_EQ(h.Header.Header.HobLength, kAgentDataHobLength);
  EXPECT_TRUE(GuidEquals(h.Header.Name, guids::kAgentDataHobGuid));
  EXPECT_EQ(h.AuxMarker, 2);
  EXPECT_EQ(h.AuxPolicyByte, 0xC3);
  EXPECT_EQ(h.HandOffWord, 0x1234);
  EXPECT_EQ(h.HandOffByte, 0x5A);
  EXPECT_EQ(UINT32(h.GpioGatedMode), 3u);
  EXPECT_EQ(h.HandOffByte2, 0x77);
  EXPECT_EQ(h.GpioMode, 1);
  const UINT8 packed[4] = {0x8A, 0x14, 0xC6, 0xA8};
  EXPECT_EQ(std::memcmp(h.PackedGpio, packed, 4), 0);
  EXPECT_EQ(h.PegSavedDataValid, 0);
  EXPECT_EQ(h.PegRecoveryFlag, 0);
  EXPECT_TRUE(AllZero(reinterpret_cast<const UINT8*>(&h.SavedData), sizeof h.SavedData));
  EXPECT_TRUE(AllZero(h.Reserved0, sizeof h.Reserved0));
  EXPECT_TRUE(AllZero(h.Reserved1, sizeof h.Reserved1));
  EXPECT_TRUE(AllZero(h.NotWritten0, sizeof h.NotWritten0));
  EXPECT_TRUE(AllZero(h.NotWritten1, sizeof h.NotWritten1));
  EXPECT_TRUE(AllZero(h.NotWritten2, sizeof h.NotWritten2));
  EXPECT_TRUE(AllZero(h.NotWritten3, sizeof h.NotWritten3));
}

TEST(AgentDataFill, RevisionOneHasNoHandOffValues) {
  Policy p;
  p.ppi.Revision = 1;
  AgentDataHob h = FreshHob();
  FillNewAgentDataBlock(h, p.ppi, nullptr);
  EXPECT_EQ(h.HandOffWord, 0);
  EXPECT_EQ(h.HandOffByte, 0);
  // Raising the same policy to 2 and filling the block again brings the word in, so the revision
  // alone held it back.
  p.ppi.Revision = 2;
  FillNewAgentDataBlock(h, p.ppi, nullptr);
  EXPECT_EQ(h.HandOffWord, 0x1234);
}

TEST(AgentDataFill, TheAuxiliaryByteNeedsFlagBitFourAndARecord) {
  // 0xFF shows that extra flags do no harm, 0xEF that all the others together are not enough. Each
  // null case keeps flag 0x10, so only the broken pointer can explain the zero.
  const struct {
    UINT8 flags;
    bool nullFlags, nullRecordPointer, nullRecord;
    UINT8 expected;
  } cases[] = {
      {0x10, false, false, false, 0xC3}, {0xFF, false, false, false, 0xC3}, {0xEF, false, false, false, 0},
      {0x00, false, false, false, 0},    {0x10, true, false, false, 0},     {0x10, false, true, false, 0},
      {0x10, false, false, true, 0},
  };
  Policy p;
  for (const auto& c : cases) {
    // Built anew for each case, since the lines below clear pointers inside it.
    Aux aux(c.flags, 0xC3);
    if (c.nullFlags) aux.ppi.Flags = nullptr;
    if (c.nullRecordPointer) aux.ppi.Record = nullptr;
    if (c.nullRecord) aux.recordPointer = nullptr;
    AgentDataHob h = FreshHob();
    FillNewAgentDataBlock(h, p.ppi, &aux.ppi);
    EXPECT_EQ(h.AuxPolicyByte, c.expected) << std::hex << int(c.flags) << c.nullFlags << c.nullRecordPointer << c.nullRecord;
    EXPECT_EQ(h.AuxMarker, 2);
  }
  AgentDataHob h = FreshHob();
  FillNewAgentDataBlock(h, p.ppi, nullptr);
  EXPECT_EQ(h.AuxPolicyByte, 0) << "no AuxPolicyPpi";
}

TEST(AgentDataFill, GpioDescriptorsOnlyInModeOneAndMissingRecordsCountAsZero) {
  Policy p;
  // The mode itself is copied even when it is 0; only the descriptors depend on it being 1.
  p.gpio.Mode = 0;
  AgentDataHob h = FreshHob();
  FillNewAgentDataBlock(h, p.ppi, nullptr);
  CopyGpioConfigToBlock(h, p.ppi);
  EXPECT_EQ(h.GpioMode, 0);
  EXPECT_TRUE(AllZero(h.PackedGpio, 4)) << "not written in mode 0: the zeroed block holds 0";

  p.gpio.Mode = 1;
  p.gpio.GpioB = nullptr;
  // Copied again without a new fill: in mode 1 the copy writes the descriptors into the block as
  // it stands, and the one with a null pointer counts as 0.
  CopyGpioConfigToBlock(h, p.ppi);
  EXPECT_EQ(h.PackedGpio[0], 0x8A);
  EXPECT_EQ(h.PackedGpio[1], 0);

  // With all three records gone, the fields they feed must read 0 and not the poison, and neither
  // call may follow the null pointers.
  p.ppi.PlatformData = nullptr;
  p.ppi.GpioConfig = nullptr;
  p.ppi.PcieConfig = nullptr;
  AgentDataHob empty = FreshHob();
  FillNewAgentDataBlock(empty, p.ppi, nullptr);
  CopyGpioConfigToBlock(empty, p.ppi);
  EXPECT_EQ(empty.HandOffWord, 0);
  EXPECT_EQ(UINT32(empty.GpioGatedMode), 0u);
  EXPECT_EQ(empty.GpioMode, 0);
  EXPECT_EQ(empty.HandOffByte2, 0);
}
