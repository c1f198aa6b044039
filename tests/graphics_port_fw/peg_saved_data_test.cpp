// Loading the saved block of an earlier boot: copied only from memory the HOB list describes,
// ignored from anywhere else, and only with a policy revision that has the pointer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "firmware/agent_init/graphics_port/peg_saved_data.h"
#include "tests/graphics_port_fw/peg_bench.h"

namespace pegtest {
namespace {

using namespace agent_init;

// Every field set here differs from the zero of a fresh block, except SearchMode, which stays 0 so
// that a 1 found after loading must come from the policy.
PegSavedData Block() {
  PegSavedData s{};
  s.EndpointId[0] = 0x12345678;
  s.LanePreset[15] = 5;
  s.SearchMode = 0;
  s.LinkDownMask = 0xFE;
  s.Carried[1] = 0x5A;
  return s;
}

// hob is what the loader returned; copied is also false when that is null, so a test that must
// tell the two apart checks hob first.
struct Loaded {
  AgentDataHob* hob;
  bool copied;
};
// Writes the block to the given address before the loader runs, even where it is expected to be
// ignored, so the address must be writable and not null. The first EndpointId serves as the
// marker: with the valid flag alone, a load that copied nothing could pass.
Loaded Load(StepBench& b, const void* at) {
  const PegSavedData saved = Block();
  std::memcpy(const_cast<void*>(at), &saved, sizeof saved);
  b.Pcie().PegSavedDataIn = static_cast<PegSavedData*>(const_cast<void*>(at));
  AgentDataHob* hob = nullptr;
  b.Run([&] { hob = LoadSavedBlock(b.Services(), b.Policy()); });
  return {hob, hob != nullptr && hob->PegSavedDataValid == 1 && hob->SavedData.EndpointId[0] == 0x12345678};
}

// The HOB list starts with the hand-off table, so its head can be read as one.
EFI_HOB_HANDOFF_INFO_TABLE& Phit(StepBench& b) {
  return *static_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(const_cast<void*>(b.Fx().F().HobList()));
}

TEST(SavedBlock, FromThePoolOfThisBootIsCopied) {
  StepBench b;
  void* p = nullptr;
  ASSERT_EQ(b.Fx().F().AllocatePool(sizeof(PegSavedData), &p), EFI_SUCCESS);
  const Loaded l = Load(b, p);
  ASSERT_EQ(l.hob, b.Hob());
  EXPECT_TRUE(l.copied);
  EXPECT_EQ(l.hob->SavedData.LinkDownMask, 0xFE);
  EXPECT_EQ(l.hob->SavedData.Carried[1], 0x5A);
  EXPECT_EQ(l.hob->SavedData.LanePreset[15], 5);
}

TEST(SavedBlock, OutsideEveryDescribedRangeIsIgnored) {
  StepBench b;
  b.Pcie().PegPresetSearch = 1;
  // Static, and never described by a HOB, so valid contents alone must not be enough.
  static std::array<std::uint8_t, 64> outside{};  // host memory the HOB list knows nothing of
  const Loaded l = Load(b, outside.data());
  ASSERT_NE(l.hob, nullptr);
  EXPECT_FALSE(l.copied);
  EXPECT_EQ(l.hob->PegSavedDataValid, 0);
  PegSavedData expected{};
  expected.SearchMode = 1;  // as with no block at all
  // Compares the whole block, so not even a partial copy gets through.
  EXPECT_EQ(std::memcmp(&l.hob->SavedData, &expected, sizeof expected), 0);
}

TEST(SavedBlock, ReachingPastTheEndOfTheFoundationsMemoryIsIgnored) {
  StepBench b;
  const auto top = std::uint32_t(Phit(b).EfiMemoryTop);
  // The block is 32 bytes: at top - 16 it would end 16 bytes past the top, at top - 32 exactly on
  // it, which still counts as inside. The refused load goes first, because both share one HOB and
  // an earlier copy could leave the marker and flag set.
  EXPECT_FALSE(Load(b, reinterpret_cast<void*>(std::uintptr_t(top - 16))).copied) << "half of it outside";
  EXPECT_TRUE(Load(b, reinterpret_cast<void*>(std::uintptr_t(top - 32))).copied) << "the last 32 bytes";
}

TEST(SavedBlock, InAMemoryAllocationOrSystemMemoryIsCopied) {
  static std::array<std::uint8_t, 256> region{};
  const auto base = std::uint64_t(reinterpret_cast<std::uintptr_t>(region.data()));
  struct Case {
    const char* what;
    std::uint16_t type;
    std::uint32_t resourceType;
    std::uint64_t length;
    bool copied;
  };
  // The block lies at offset 32 and ends at 64, so a length of 256 covers it and 48 covers only
  // its first 16 bytes. The last two cases differ in the resource type alone.
  for (const Case& c : {Case{"memory allocation", EFI_HOB_TYPE_MEMORY_ALLOCATION, 0, 256, true},
                        Case{"allocation too short", EFI_HOB_TYPE_MEMORY_ALLOCATION, 0, 48, false},
                        Case{"system memory", EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, EFI_RESOURCE_SYSTEM_MEMORY, 256, true},
                        Case{"memory-mapped I/O", EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, EFI_RESOURCE_MEMORY_MAPPED_IO, 256, false}}) {
    // A new bench for each case keeps the previous case's descriptor out of the HOB list.
    StepBench b;
    void* hob = nullptr;
    // Both HOB structures are 48 bytes long, header included, so one size fits either type.
    ASSERT_EQ(b.Fx().F().CreateHob(c.type, 48, &hob), EFI_SUCCESS);
    if (c.type == EFI_HOB_TYPE_MEMORY_ALLOCATION) {
      auto* a = static_cast<EFI_HOB_MEMORY_ALLOCATION*>(hob);
      a->AllocDescriptor = {};
      a->AllocDescriptor.MemoryBaseAddress = base;
      a->AllocDescriptor.MemoryLength = c.length;
    } else {
      auto* r = static_cast<EFI_HOB_RESOURCE_DESCRIPTOR*>(hob);
      r->Owner = {};
      r->ResourceType = c.resourceType;
      r->ResourceAttribute = 0;
      r->PhysicalStart = base;
      r->ResourceLength = c.length;
    }
    EXPECT_EQ(Load(b, region.data() + 32).copied, c.copied) << c.what;
  }
}

TEST(SavedBlock, OnlyFromRevision2) {
  StepBench b;
  void* p = nullptr;
  ASSERT_EQ(b.Fx().F().AllocatePool(sizeof(PegSavedData), &p), EFI_SUCCESS);
  b.Policy().Revision = 1;
  EXPECT_EQ(Load(b, p).hob, nullptr);
  // Load returned null here, so the block is looked up through the bench instead.
  EXPECT_EQ(b.Hob()->PegSavedDataValid, 0);
  EXPECT_EQ(b.Hob()->SavedData.LinkDownMask, 0) << "not touched";
}

TEST(SavedBlock, WithoutTheAgentDataBlockThereIsNothingToLoadInto) {
  PegBench noBlock;  // no agent data block in the HOB list
  static PegSavedData saved{};
  noBlock.Pcie().PegSavedDataIn = &saved;
  // Starts as a non-null value, so the null checked below can only come from the loader.
  AgentDataHob* hob = reinterpret_cast<AgentDataHob*>(1);
  noBlock.Run([&] { hob = LoadSavedBlock(noBlock.Services(), noBlock.Policy()); });
  EXPECT_EQ(hob, nullptr);
}

TEST(SavedBlock, NoPointerSetsOnlyTheSearchMode) {
  StepBench b;
  b.Pcie().PegPresetSearch = 1;
  b.Pcie().PegSavedDataIn = nullptr;
  AgentDataHob* hob = nullptr;
  // Called directly because Load would write through the null pointer.
  b.Run([&] { hob = LoadSavedBlock(b.Services(), b.Policy()); });
  ASSERT_NE(hob, nullptr);
  EXPECT_EQ(hob->PegSavedDataValid, 0);
  EXPECT_EQ(hob->SavedData.SearchMode, 1);
  EXPECT_EQ(hob->SavedData.LinkDownMask, 0);
}

}  // namespace
}  // namespace pegtest
