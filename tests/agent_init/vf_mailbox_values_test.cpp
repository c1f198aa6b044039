// The voltage and ratio mailbox as values: the four conversions with their remainder tests, the
// command words of every request kind, and how readings of the register are interpreted.
#include <gtest/gtest.h>

#include "firmware/agent_init/vf_command.h"
#include "firmware/agent_init/vf_conversions.h"

using namespace agent_init;

namespace {

// Checks the mailbox helpers as integer arithmetic, against results written out by hand.
// Millivolts become units of 1000/1024 mV, BuildVfCommand packs them into a command and a data
// word, and the FromData functions turn a data word back into a record. Two tests send whole
// ranges through conversion, field mask and back, because settings are compared with their
// read-back values and a rounding difference would look like a change.
struct Case {
  UINT16 in;
  UINT16 out;
  const char* why;
};

}  // namespace

TEST(VfConversions, MillivoltsToUnitsRoundUpFromRemainder500AndStopAt4095) {
  // Inputs above 4095 give the result for 4095: 4 193 280 / 1000 = 4193, remainder 280. That
  // result needs 13 bits, one more than the target field of the data word has.
  const Case cases[] = {
      {0, 0, "zero stays zero"},
      {10, 10, "10 240 / 1000 = 10, remainder 240"},
      {21, 22, "21 504 / 1000 = 21, remainder 504: rounds up"},
      {104, 106, "106 496 / 1000 = 106, remainder 496: stays"},
      {1200, 1229, "1 228 800: remainder 800"},
      {4095, 4193, "the largest target converted"},
      {5000, 4193, "above 4095 is taken as 4095"},
      {0xFFFF, 4193, "no overflow of the product"},
  };
  for (const auto& c : cases) EXPECT_EQ(MvToUnits(c.in), c.out) << c.in << ": " << c.why;
}

TEST(VfConversions, UnitsToMillivoltsRoundUpFromRemainder500NotHalfTheDivisor) {
  // The two thresholds differ for remainders 500 to 511 only; the row for 107, with remainder 504,
  // is the one that tells them apart.
  const Case cases[] = {
      {0, 0, "zero stays zero"},
      {0x4CD, 1200, "1 229 000 / 1024 = 1200, remainder 200"},
      {107, 105, "107 000 / 1024 = 104, remainder 504: 500 rounds up where 512 would not"},
      {1, 1, "1000 / 1024 = 0, remainder 1000"},
      {4095, 3999, "4 095 000 / 1024 = 3999, remainder 24"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnitsToMv(c.in), c.out) << c.in << ": " << c.why;
}

TEST(VfConversions, OffsetsAreLimitedTo500MillivoltsEitherWay) {
  EXPECT_EQ(OffsetMvToUnits(0), 0);
  EXPECT_EQ(OffsetMvToUnits(10), 10);
  EXPECT_EQ(OffsetMvToUnits(-10), -10);
  // 500 * 1024 / 1000 is exactly 512, the largest magnitude this conversion gives, and it fits a
  // signed 11-bit field, which holds -1024 to 1023.
  EXPECT_EQ(OffsetMvToUnits(-600), -512);  // limited to -500 mV, then converted
  EXPECT_EQ(OffsetMvToUnits(600), 512);
  EXPECT_EQ(OffsetMvToUnits(500), 512);
  // -32768 has no positive INT16 counterpart, so it ends as no offset at all instead of being
  // limited to -512.
  EXPECT_EQ(OffsetMvToUnits(-32768), 0);  // its magnitude AND 0x7FFF is 0
  EXPECT_EQ(OffsetMvToUnits(-50), -51);   // 51 200 / 1000 = 51, remainder 200
}

TEST(VfConversions, ElevenBitOffsetUnitsReadAsSignedMillivolts) {
  EXPECT_EQ(OffsetUnitsToMv(0), 0);
  EXPECT_EQ(OffsetUnitsToMv(0x200), 500);
  // Bit 10 is the sign: 0x600 - 0x800 = -512, and 512 000 / 1024 = 500.
  EXPECT_EQ(OffsetUnitsToMv(0x600), -500);  // -512 units
  EXPECT_EQ(OffsetUnitsToMv(0x7FF), -1);    // -1 unit: 1000 / 1024 rounds up
  // 51 000 / 1024 = 49, remainder 824, rounds up to 50, which undoes the -50 mV to -51 units
  // conversion.
  EXPECT_EQ(OffsetUnitsToMv(0x7CD), -50);   // -51 units
  // The most negative field value keeps its magnitude: -1024 units is -1000 mV, not 0.
  EXPECT_EQ(OffsetUnitsToMv(0x400), -1000);
  EXPECT_EQ(OffsetUnitsToMv(0x3FF), 999);
  EXPECT_EQ(OffsetUnitsToMv(0xF800 | 0x200), 500) << "bits above the field are not part of it";
}

TEST(VfConversions, OffsetsWrittenAndReadBackAreTheSameMillivolts) {
  // What a second boot compares against is the read-back value of the first boot's write.
  for (int mv = -500; mv <= 500; ++mv) {
    // The mask cuts the two's complement to the field's 11 bits: -51 becomes 0x7CD. The range ends
    // at 500 because a larger offset is limited and would not read back as itself.
    const UINT16 field = UINT16(OffsetMvToUnits(INT16(mv))) & 0x7FF;
    ASSERT_EQ(OffsetUnitsToMv(field), mv) << mv;
  }
}

TEST(BuildVfCommand, ReadRequestsCarryTheDomainAndNoData) {
  VfCapabilities caps{};
  caps.Domain = 3;
  // The kind sits in bits 7:0 and the domain in bits 15:8; kind 02 is the exception, with the
  // domain one byte higher.
  EXPECT_EQ(BuildVfCommand(&caps, kVfReadCapabilities).Command, 0x301u);
  EXPECT_EQ(BuildVfCommand(&caps, kVfReadCapabilities).Data, 0u);
  EXPECT_EQ(BuildVfCommand(&caps, kVfKind02).Command, 0x30002u) << "record byte 4 in bits 23:16";
  VfSettings s{};
  s.Domain = 5;
  // A nonzero ratio shows that a read request leaves the record's settings out of the data word.
  s.MaxRatio = 0x30;
  EXPECT_EQ(BuildVfCommand(&s, kVfReadSettings).Command, 0x510u);
  EXPECT_EQ(BuildVfCommand(&s, kVfReadSettings).Data, 0u);
}

TEST(BuildVfCommand, WriteSettingsPacksRatioTargetModeAndOffset) {
  VfSettings s{};
  s.Domain = 1;
  s.MaxRatio = 0x2A;
  s.VoltageMode = 1;
  s.TargetVoltage = 1200;  // 0x4CD units
  s.VoltageOffset = -600;  // limited: -512 units, 0x600 in 11 bits
  const VfCommand c = BuildVfCommand(&s, kVfWriteSettings);
  EXPECT_EQ(c.Command, 0x111u);
  // Ratio in bits 7:0, target in 19:8, mode in bit 20, offset in 31:21.
  EXPECT_EQ(c.Data, 0x2Au | 0x4CDu << 8 | 1u << 20 | 0x600u << 21);

  VfSettings d4{};
  d4.Domain = 4;
  d4.VoltageOffset = 10;
  EXPECT_EQ(BuildVfCommand(&d4, kVfWriteSettings).Command, 0x411u);
  EXPECT_EQ(BuildVfCommand(&d4, kVfWriteSettings).Data, 10u << 21) << "ratio, mode and target 0";
}

TEST(BuildVfCommand, WriteKeepsOnlyTheLowTwelveBitsOfALargeTargetAndBitZeroOfTheMode) {
  VfSettings s{};
  s.Domain = 1;
  s.TargetVoltage = 4000;  // 4096 units: the field gets 0
  s.VoltageMode = 2;       // only bit 0 is sent
  // 4000 mV is 4096 units, 0x1000. Unmasked, its bit 12 would be shifted to bit 20 and be taken
  // for the mode.
  EXPECT_EQ(BuildVfCommand(&s, kVfWriteSettings).Data, 0u);
  s.TargetVoltage = 4095;  // 4193 units = 0x1061: the field gets 0x061
  EXPECT_EQ(BuildVfCommand(&s, kVfWriteSettings).Data, 0x061u << 8);
}

TEST(BuildVfCommand, OtherKindsAsTheirTableSays) {
  // The record is read as bytes, the voltage low byte first: 0xB0, 0x04 is 0x04B0, 1200. The flag
  // from byte 2 goes to bit 31.
  const UINT8 bytes13[] = {0xB0, 0x04, 0x01};  // 1200 mV, then bit 0 of byte 2
  EXPECT_EQ(BuildVfCommand(bytes13, kVfKind13).Command, 0x13u);
  EXPECT_EQ(BuildVfCommand(bytes13, kVfKind13).Data, 1229u | 1u << 31);
  // Bit 0 of byte 0 goes to bit 0 and bit 0 of byte 1 to bit 1, so {0x02, 0x01} gives 2.
  const UINT8 bytes15[] = {0x01, 0x03};
  EXPECT_EQ(BuildVfCommand(bytes15, kVfKind15).Data, 3u);
  const UINT8 bytes15b[] = {0x02, 0x01};
  EXPECT_EQ(BuildVfCommand(bytes15b, kVfKind15).Data, 2u);
  const UINT8 none[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (UINT8 kind : {kVfKind12, kVfKind14}) {
    EXPECT_EQ(BuildVfCommand(none, kind).Command, kind);
    EXPECT_EQ(BuildVfCommand(none, kind).Data, 0u);
  }
  // Kinds outside the table give an all-zero command, without even the kind in its low byte.
  for (UINT8 kind : {UINT8(0x00), UINT8(0x03), UINT8(0x16), UINT8(0xFF)}) {
    EXPECT_EQ(BuildVfCommand(none, kind).Command, 0u) << int(kind);
    EXPECT_EQ(BuildVfCommand(none, kind).Data, 0u) << int(kind);
  }
}

TEST(VfMailboxWords, StartBusyCompletionAndTheTwoReadingsCheck) {
  EXPECT_EQ(VfStartWord(0x111), 0x80000111u);
  EXPECT_TRUE(VfBusy(0x80000000u));
  EXPECT_FALSE(VfBusy(0x7FFFFFFFu));
  EXPECT_EQ(VfCompletionCode(0x00000111u | 0x1Fu), 0x1Fu);
  // A reading is passed as low half, then high half. One equal half is enough for agreement.
  EXPECT_TRUE(VfReadingsAgree(1, 7, 2, 7)) << "high halves equal";
  EXPECT_TRUE(VfReadingsAgree(1, 7, 1, 8)) << "low halves equal";
  EXPECT_FALSE(VfReadingsAgree(1, 7, 2, 8)) << "both halves differ";
}

TEST(VfMailboxWords, DataWordsReadBackAsRecords) {
  const VfCapabilities caps = VfCapabilitiesFromData(0x0000052A, 4);
  EXPECT_EQ(caps.CapMaxRatio, 0x2A);
  EXPECT_EQ(caps.CapBit8, 1);
  EXPECT_EQ(caps.CapBit9, 0);
  EXPECT_EQ(caps.CapBit10, 1);
  EXPECT_EQ(caps.Domain, 4);

  // This is the word built above from a -600 mV request, so it reads back as the limited -500. The
  // domain is not in the data word and has to be passed in.
  const VfSettings s = VfSettingsFromData(0x2Au | 0x4CDu << 8 | 1u << 20 | 0x600u << 21, 1);
  EXPECT_EQ(s.MaxRatio, 0x2A);
  EXPECT_EQ(s.VoltageMode, 1);
  EXPECT_EQ(s.TargetVoltage, 1200);
  EXPECT_EQ(s.VoltageOffset, -500);
  EXPECT_EQ(s.Domain, 1);
  EXPECT_EQ(s.Unused, 0);
}

TEST(VfConversions, TargetsBelow4000MillivoltsReadBackAsWritten) {
  // A target that did not survive its own write would be written again on every boot.
  for (UINT32 mv = 1; mv < 4000; ++mv) ASSERT_EQ(UnitsToMv(MvToUnits(UINT16(mv)) & 0xFFF), mv) << mv;
  // 3999 mV is 4095 units, the last value that fits; 4000 mV is 4096, which the mask turns into 0.
  EXPECT_NE(UnitsToMv(MvToUnits(4000) & 0xFFF), 4000) << "4000 mV and more do not fit the 12-bit field";
}
