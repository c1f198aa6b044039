// Device models: self-contained units that claim an address range in I/O or memory space.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/hw/register_file.h"
#include "sim/hw/space.h"

namespace sim::hw {

class Machine;

// Something that answers accesses at offsets inside the range it is mapped on.
class RangeDevice {
 public:
  virtual ~RangeDevice() = default;
  virtual std::string_view Name() const = 0;
  virtual AccessStatus Read(std::uint32_t offset, unsigned width, std::uint32_t& value) = 0;
  virtual AccessStatus Write(std::uint32_t offset, unsigned width, std::uint32_t value) = 0;
  // What a read would return, without any side effect (reports, `get`).
  virtual std::uint32_t Peek(std::uint32_t offset, unsigned width) const = 0;
  // Hardware-side store for board initial content; default: not supported.
  virtual bool Poke(std::uint32_t offset, unsigned width, std::uint32_t value) { return false; }
  // A platform reset; `cold` for a full reset or power cycle.
  virtual void PlatformReset(ResetKind kind) {}
  // A device that forwards the access elsewhere (the configuration mechanisms) records the
  // forwarded access itself; the machine then leaves its own record out. A fixed property of the
  // device: the address maps keep it with their decode.
  virtual bool TracesItself() const { return false; }
  // The registers the device answers with, where it has a register file (for validation).
  virtual const RegisterFile* Registers() const { return nullptr; }
};

// A device whose state is a register file. Behaviour sits on the registers themselves (computed
// reads, write enables, after-write actions); everything else is the file's storage and masks.
class RegisterBlockDevice : public RangeDevice {
 public:
  RegisterBlockDevice(std::string name, std::uint32_t size, std::uint8_t fill = 0)
      : name_(std::move(name)), regs_(size, fill) {}

  std::string_view Name() const override { return name_; }
  // Inline, so that the processor's read can reach the register file without a call when it
  // sees a plain register block.
  AccessStatus Read(std::uint32_t offset, unsigned width, std::uint32_t& value) override {
    return regs_.Read(offset, width, value);
  }
  AccessStatus Write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
  std::uint32_t Peek(std::uint32_t offset, unsigned width) const override;
  bool Poke(std::uint32_t offset, unsigned width, std::uint32_t value) override;
  void PlatformReset(ResetKind kind) override { regs_.Reset(kind); }

  const RegisterFile* Registers() const override { return &regs_; }
  RegisterFile& Regs() { return regs_; }
  const RegisterFile& Regs() const { return regs_; }

 private:
  std::string name_;
  RegisterFile regs_;
};

}  // namespace sim::hw
