// The host build's side of the primitives seam: every access of the firmware lands in the
// machine of the running boot, which costs it virtual time, decodes it and traces it.
#include <cstdio>
#include <cstdlib>

#include "firmware/platform/cpu_primitives.h"
#include "sim/hw/machine.h"

namespace {
// Looked up on every access and not cached, so each one reaches the machine that is active at that
// moment. Outside a boot there is no value that could honestly be returned, so the process aborts.
sim::hw::Machine& M() {
  sim::hw::Machine* m = sim::hw::ActiveMachine();
  if (!m) {
    std::fprintf(stderr, "bringup-sim: firmware touched hardware outside a boot\n");
    std::abort();
  }
  return *m;
}
}  // namespace

namespace cpu {

// The second argument is the access width in bytes. The machine returns narrow reads in a wider
// type, and the cast cuts them to the port width.
std::uint8_t IoRead8(std::uint16_t port) { return std::uint8_t(M().CpuIoRead(port, 1)); }
std::uint16_t IoRead16(std::uint16_t port) { return std::uint16_t(M().CpuIoRead(port, 2)); }
std::uint32_t IoRead32(std::uint16_t port) { return M().CpuIoRead(port, 4); }
void IoWrite8(std::uint16_t port, std::uint8_t v) { M().CpuIoWrite(port, 1, v); }
void IoWrite16(std::uint16_t port, std::uint16_t v) { M().CpuIoWrite(port, 2, v); }
void IoWrite32(std::uint16_t port, std::uint32_t v) { M().CpuIoWrite(port, 4, v); }

std::uint8_t MemRead8(std::uint32_t a) { return std::uint8_t(M().CpuMemRead(a, 1)); }
std::uint16_t MemRead16(std::uint32_t a) { return std::uint16_t(M().CpuMemRead(a, 2)); }
std::uint32_t MemRead32(std::uint32_t a) { return M().CpuMemRead(a, 4); }
void MemWrite8(std::uint32_t a, std::uint8_t v) { M().CpuMemWrite(a, 1, v); }
void MemWrite16(std::uint32_t a, std::uint16_t v) { M().CpuMemWrite(a, 2, v); }
void MemWrite32(std::uint32_t a, std::uint32_t v) { M().CpuMemWrite(a, 4, v); }

std::uint64_t MsrRead(std::uint32_t index) { return M().CpuMsrRead(index); }
void MsrWrite(std::uint32_t index, std::uint64_t value) { M().CpuMsrWrite(index, value); }

// Only the leaf is passed on; there is no subleaf. The fields are copied one by one from the
// machine's result type into the firmware's.
CpuidResult Cpuid(std::uint32_t leaf) {
  const auto r = M().CpuCpuid(leaf);
  return {r.eax, r.ebx, r.ecx, r.edx};
}

// Processor state comes from the simulated machine too, not from the host's own registers.
std::uint32_t IdtBase() { return M().IdtBase(); }
std::uint32_t Mm7Low() { return M().Mm7Low(); }
void Halt() { M().CpuHalt(); }

}  // namespace cpu
