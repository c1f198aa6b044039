// Inline-assembly primitives for the firmware image (32-bit protected mode, flat segments).
#include "firmware/platform/cpu_primitives.h"

namespace cpu {

// Volatile keeps the read even when the result is unused, since reading a port can change device
// state.
std::uint8_t IoRead8(std::uint16_t port) {
  std::uint8_t v;
  asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
  return v;
}
std::uint16_t IoRead16(std::uint16_t port) {
  std::uint16_t v;
  asm volatile("inw %w1, %w0" : "=a"(v) : "Nd"(port));
  return v;
}
std::uint32_t IoRead32(std::uint16_t port) {
  std::uint32_t v;
  asm volatile("inl %w1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
void IoWrite8(std::uint16_t port, std::uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }
void IoWrite16(std::uint16_t port, std::uint16_t value) { asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port)); }
void IoWrite32(std::uint16_t port, std::uint32_t value) { asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port)); }

// Volatile accesses of exactly the stated width; the compiler may neither merge nor split them.
std::uint8_t MemRead8(std::uint32_t a) { return *reinterpret_cast<volatile std::uint8_t*>(a); }
std::uint16_t MemRead16(std::uint32_t a) { return *reinterpret_cast<volatile std::uint16_t*>(a); }
std::uint32_t MemRead32(std::uint32_t a) { return *reinterpret_cast<volatile std::uint32_t*>(a); }
void MemWrite8(std::uint32_t a, std::uint8_t v) { *reinterpret_cast<volatile std::uint8_t*>(a) = v; }
void MemWrite16(std::uint32_t a, std::uint16_t v) { *reinterpret_cast<volatile std::uint16_t*>(a) = v; }
void MemWrite32(std::uint32_t a, std::uint32_t v) { *reinterpret_cast<volatile std::uint32_t*>(a) = v; }

// RDMSR returns the value in EDX:EAX. The high half is widened before the shift, because shifting
// a 32-bit value by 32 is undefined: EDX 1 and EAX 2 give 0x100000002.
std::uint64_t MsrRead(std::uint32_t index) {
  std::uint32_t lo, hi;
  asm volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(index));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}
// Replaces all 64 bits, so changing one field takes a MsrRead first.
void MsrWrite(std::uint32_t index, std::uint64_t value) {
  asm volatile("wrmsr" : : "c"(index), "a"(static_cast<std::uint32_t>(value)),
               "d"(static_cast<std::uint32_t>(value >> 32)));
}

// ECX is fixed at 0, so a leaf with subleaves reports subleaf 0.
CpuidResult Cpuid(std::uint32_t leaf) {
  CpuidResult r;
  asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(0));
  return r;
}

std::uint32_t IdtBase() {
  // SIDT stores a 16-bit limit directly followed by the base; unpacked, base would move from
  // offset 2 to 4.
  struct __attribute__((packed)) {
    std::uint16_t limit;
    std::uint32_t base;
  } idtr;
  asm volatile("sidt %0" : "=m"(idtr));
  return idtr.base;
}

// MM7 shares storage with the x87 registers, so the value lasts only until MMX or floating-point
// code overwrites it.
std::uint32_t Mm7Low() {
  std::uint32_t v;
  asm volatile("movd %%mm7, %0" : "=r"(v));
  return v;
}

// Returns after an interrupt wakes the processor.
void Halt() { asm volatile("hlt"); }

}  // namespace cpu
