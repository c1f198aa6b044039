// Memory that holds what is written: the processor's cache-as-RAM before memory exists, and
// system memory once the memory initialisation has run. Sparse: only touched pages take host
// memory. Content is kept across a warm reset (self-refresh) and lost on a cold one.
#pragma once
#include <array>
#include <map>
#include <memory>

#include "sim/hw/device.h"
#include "sim/hw/machine.h"

namespace sim::hw {

class Ram : public RangeDevice {
 public:
  Ram(std::string name, std::uint64_t size, std::uint8_t fill = 0) : name_(std::move(name)), size_(size), fill_(fill) {}

  std::string_view Name() const override { return name_; }
  AccessStatus Read(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
  AccessStatus Write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
  std::uint32_t Peek(std::uint32_t offset, unsigned width) const override;
  bool Poke(std::uint32_t offset, unsigned width, std::uint32_t value) override;
  void PlatformReset(ResetKind kind) override {
    if (kind != ResetKind::Warm) pages_.clear();
  }

  std::uint64_t Size() const { return size_; }
  // Host memory that holds the bytes from now on (the cache-as-RAM mapped at its platform
  // address, which the firmware also reaches through pointers); null hands them back.
  void SetBacking(std::uint8_t* bytes);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) {
    if (on != enabled_) DecodeChanged();
    enabled_ = on;
  }

 private:
  static constexpr std::uint32_t kPage = 4096;
  std::uint8_t ByteAt(std::uint64_t o) const;
  void SetByte(std::uint64_t o, std::uint8_t v);

  std::string name_;
  std::uint64_t size_;
  std::uint8_t fill_;
  bool enabled_ = true;
  std::map<std::uint64_t, std::unique_ptr<std::array<std::uint8_t, kPage>>> pages_;
  std::uint8_t* backing_ = nullptr;
};

// Maps a RAM region at a fixed base; it decodes only while enabled.
Ram& AddRam(Machine& m, std::string name, std::uint64_t base, std::uint64_t size, bool enabled);

}  // namespace sim::hw
