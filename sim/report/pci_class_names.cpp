// The names `lspci` gives PCI classes, so that a dump's header lines read as the tool's own. They
// are the class section of the public PCI ID database (version 2023.04.10, the copy Debian's
// pciutils reads). Vendor and device names are left to the reader's own copy of the database.
#include "sim/report/pci_class_names.h"

#include <cstdio>

namespace sim::report {

namespace {

// The fallback table's row: its name is used, with the whole code in brackets, when no subclass
// row matches.
struct BaseClassName {
  // Compared with the high byte of the class code, so 0x0C stands for 0x0C00 to 0x0CFF.
  std::uint8_t base;
  // Points to a string literal, which lives for the whole run, so the tables own nothing and need
  // no cleanup.
  const char* name;
};

// The first table's row: it must match all 16 bits, and its name is then returned alone, without
// the number.
struct SubclassName {
  std::uint16_t code;  // base class << 8 | subclass
  const char* name;
};

// PciClassName takes the first row that matches, so the order is free but a second row for the
// same base would never be reached. 0x13, 0x40 and 0xFF have no row in kSubclasses, so codes under
// them take the bracketed form: 0x4000 gives "Coprocessor [4000]".
constexpr BaseClassName kBaseClasses[] = {
    {0x00, "Unclassified device"},
    {0x01, "Mass storage controller"},
    {0x02, "Network controller"},
    {0x03, "Display controller"},
    {0x04, "Multimedia controller"},
    {0x05, "Memory controller"},
    {0x06, "Bridge"},
    {0x07, "Communication controller"},
    {0x08, "Generic system peripheral"},
    {0x09, "Input device controller"},
    {0x0A, "Docking station"},
    {0x0B, "Processor"},
    {0x0C, "Serial bus controller"},
    {0x0D, "Wireless controller"},
    {0x0E, "Intelligent controller"},
    {0x0F, "Satellite communications controller"},
    {0x10, "Encryption controller"},
    {0x11, "Signal processing controller"},
    {0x12, "Processing accelerators"},
    {0x13, "Non-Essential Instrumentation"},
    {0x40, "Coprocessor"},
    {0xFF, "Unassigned class"},
};

// Searched before kBaseClasses. Rows such as 0x0680 "Bridge" repeat the base class's name but are
// still needed: without that row the code would print as "Bridge [0680]". Gaps are allowed, and
// 0x0F00, which has no row, comes out as "Satellite communications controller [0f00]".
constexpr SubclassName kSubclasses[] = {
    {0x0000, "Non-VGA unclassified device"},
    {0x0001, "VGA compatible unclassified device"},
    {0x0005, "Image coprocessor"},
    {0x0100, "SCSI storage controller"},
    {0x0101, "IDE interface"},
    {0x0102, "Floppy disk controller"},
    {0x0103, "IPI bus controller"},
    {0x0104, "RAID bus controller"},
    {0x0105, "ATA controller"},
    {0x0106, "SATA controller"},
    {0x0107, "Serial Attached SCSI controller"},
    {0x0108, "Non-Volatile memory controller"},
    {0x0109, "Universal Flash Storage controller"},
    {0x0180, "Mass storage controller"},
    {0x0200, "Ethernet controller"},
    {0x0201, "Token ring network controller"},
    {0x0202, "FDDI network controller"},
    {0x0203, "ATM network controller"},
    {0x0204, "ISDN controller"},
    {0x0205, "WorldFip controller"},
    {0x0206, "PICMG controller"},
    {0x0207, "Infiniband controller"},
    {0x0208, "Fabric controller"},
    {0x0280, "Network controller"},
    {0x0300, "VGA compatible controller"},
    {0x0301, "XGA compatible controller"},
    {0x0302, "3D controller"},
    {0x0380, "Display controller"},
    {0x0400, "Multimedia video controller"},
    {0x0401, "Multimedia audio controller"},
    {0x0402, "Computer telephony device"},
    {0x0403, "Audio device"},
    {0x0480, "Multimedia controller"},
    {0x0500, "RAM memory"},
    {0x0501, "FLASH memory"},
    {0x0502, "CXL"},
    {0x0580, "Memory controller"},
    {0x0600, "Host bridge"},
    {0x0601, "ISA bridge"},
    {0x0602, "EISA bridge"},
    {0x0603, "MicroChannel bridge"},
    {0x0604, "PCI bridge"},
    {0x0605, "PCMCIA bridge"},
    {0x0606, "NuBus bridge"},
    {0x0607, "CardBus bridge"},
    {0x0608, "RACEway bridge"},
    {0x0609, "Semi-transparent PCI-to-PCI bridge"},
    {0x060A, "InfiniBand to PCI host bridge"},
    {0x0680, "Bridge"},
    {0x0700, "Serial controller"},
    {0x0701, "Parallel controller"},
    {0x0702, "Multiport serial controller"},
    {0x0703, "Modem"},
    {0x0704, "GPIB controller"},
    {0x0705, "Smard Card controller"},
    {0x0780, "Communication controller"},
    {0x0800, "PIC"},
    {0x0801, "DMA controller"},
    {0x0802, "Timer"},
    {0x0803, "RTC"},
    {0x0804, "PCI Hot-plug controller"},
    {0x0805, "SD Host controller"},
    {0x0806, "IOMMU"},
    {0x0880, "System peripheral"},
    {0x0899, "Timing Card"},
    {0x0900, "Keyboard controller"},
    {0x0901, "Digitizer Pen"},
    {0x0902, "Mouse controller"},
    {0x0903, "Scanner controller"},
    {0x0904, "Gameport controller"},
    {0x0980, "Input device controller"},
    {0x0A00, "Generic Docking Station"},
    {0x0A80, "Docking Station"},
    {0x0B00, "386"},
    {0x0B01, "486"},
    {0x0B02, "Pentium"},
    {0x0B10, "Alpha"},
    {0x0B20, "Power PC"},
    {0x0B30, "MIPS"},
    {0x0B40, "Co-processor"},
    {0x0C00, "FireWire (IEEE 1394)"},
    {0x0C01, "ACCESS Bus"},
    {0x0C02, "SSA"},
    {0x0C03, "USB controller"},
    {0x0C04, "Fibre Channel"},
    {0x0C05, "SMBus"},
    {0x0C06, "InfiniBand"},
    {0x0C07, "IPMI Interface"},
    {0x0C08, "SERCOS interface"},
    {0x0C09, "CANBUS"},
    {0x0C80, "Serial bus controller"},
    {0x0D00, "IRDA controller"},
    {0x0D01, "Consumer IR controller"},
    {0x0D10, "RF controller"},
    {0x0D11, "Bluetooth"},
    {0x0D12, "Broadband"},
    {0x0D20, "802.1a controller"},
    {0x0D21, "802.1b controller"},
    {0x0D80, "Wireless controller"},
    {0x0E00, "I2O"},
    {0x0F01, "Satellite TV controller"},
    {0x0F02, "Satellite audio communication controller"},
    {0x0F03, "Satellite voice communication controller"},
    {0x0F04, "Satellite data communication controller"},
    {0x1000, "Network and computing encryption device"},
    {0x1010, "Entertainment encryption device"},
    {0x1080, "Encryption controller"},
    {0x1100, "DPIO module"},
    {0x1101, "Performance counters"},
    {0x1110, "Communication synchronizer"},
    {0x1120, "Signal processing management"},
    {0x1180, "Signal processing controller"},
    {0x1200, "Processing accelerators"},
    {0x1201, "SNIA Smart Data Accelerator Interface (SDXI) controller"},
};

// Four lowercase digits with leading zeros and no 0x prefix: 5 gives "0005".
std::string Hex4(std::uint16_t v) {
  // A 16-bit value takes four digits and the terminating zero, five of these eight bytes. The 4 in
  // %04x is only a minimum width, so a wider parameter type could print more digits and be cut at
  // seven.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

}  // namespace

// Goes from the most specific name to the least, so each code gets a non-empty answer. 0x0B05 has
// no subclass row, its high byte 0x0B finds "Processor", and the result is "Processor [0b05]". The
// caller must drop the programming interface byte first: 0x060100 is passed as 0x0601, since
// narrowing it to 16 bits would leave 0x0100 and name a SCSI controller.
std::string PciClassName(std::uint16_t classCode) {
  for (const auto& s : kSubclasses)
    if (s.code == classCode) return s.name;
  // A subclass the database does not know: the base class's name with the number, as lspci does.
  for (const auto& b : kBaseClasses)
    if (b.base == classCode >> 8) return std::string(b.name) + " [" + Hex4(classCode) + "]";
  // Reached when the high byte has no base row either: 0x1402 gives "Class 1402".
  return "Class " + Hex4(classCode);
}

}  // namespace sim::report
