// The one seam between the firmware and the machine it runs on: CPU-level primitives.
//
// Every hardware access of firmware/ goes through these functions. The firmware image links
// the inline-assembly implementation (x86/cpu_primitives.cpp); the simulator links the hardware
// model's (sim/hw/access_primitives.cpp). Nothing else in firmware/ knows which one it has.
#pragma once
#include <cstdint>

namespace cpu {

std::uint8_t IoRead8(std::uint16_t port);
std::uint16_t IoRead16(std::uint16_t port);
std::uint32_t IoRead32(std::uint16_t port);
void IoWrite8(std::uint16_t port, std::uint8_t value);
void IoWrite16(std::uint16_t port, std::uint16_t value);
void IoWrite32(std::uint16_t port, std::uint32_t value);

// Physical memory. A 32-bit protected-mode flat segment maps linear to physical 1:1.
std::uint8_t MemRead8(std::uint32_t address);
std::uint16_t MemRead16(std::uint32_t address);
std::uint32_t MemRead32(std::uint32_t address);
void MemWrite8(std::uint32_t address, std::uint8_t value);
void MemWrite16(std::uint32_t address, std::uint16_t value);
void MemWrite32(std::uint32_t address, std::uint32_t value);

std::uint64_t MsrRead(std::uint32_t index);
void MsrWrite(std::uint32_t index, std::uint64_t value);

struct CpuidResult {
  std::uint32_t eax, ebx, ecx, edx;
};
CpuidResult Cpuid(std::uint32_t leaf);

// Base of the interrupt descriptor table (SIDT), and the low half of MMX register MM7.
std::uint32_t IdtBase();
std::uint32_t Mm7Low();

// Stops the processor until the next interrupt; firmware calls it only where nothing may follow.
void Halt();

}  // namespace cpu
