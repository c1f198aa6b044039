// Processor identification and model-specific registers.
#pragma once
#include <cstdint>

namespace fwlib {

inline constexpr std::uint32_t CpuFamily306C0 = 0x000306C0;
inline constexpr std::uint32_t CpuFamily40650 = 0x00040650;
inline constexpr std::uint32_t CpuFamily40660 = 0x00040660;
inline constexpr std::uint32_t kProcessorClassMask = 0x0FFF0FF0;  // family, model, extended fields
inline constexpr std::uint32_t kProcessorSteppingMask = 0xF;

// Executes CPUID; each register is stored only when its output is given. Returns the leaf.
std::uint32_t CpuidLeaf(std::uint32_t leaf, std::uint32_t* eax, std::uint32_t* ebx, std::uint32_t* ecx,
                        std::uint32_t* edx);
std::uint64_t MsrRead64(std::uint32_t index);
void MsrWrite64(std::uint32_t index, std::uint32_t low, std::uint32_t high);

// CPUID leaf 1 EAX masked with 0x0FFF0FF0, and its low four bits.
std::uint32_t ProcessorClass();
std::uint32_t ProcessorStepping();

}  // namespace fwlib
