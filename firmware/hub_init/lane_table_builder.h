// Building lane tables at compile time from the way the hardware documentation gives them: a
// setting (offset, AND mask, OR value) applied over a list of lane blocks, block by block, before
// the next setting. The result is a plain constant array of LaneRow, the firmware's one row type.
#pragma once
#include <cstdint>

#include "firmware/hub_init/sideband.h"

namespace hub_init {

struct LaneSetting {
  std::uint16_t Offset;  // within the lane block
  std::uint32_t AndMask;
  std::uint32_t OrValue;
};

template <unsigned N>
struct LaneTable {
  LaneRow Rows[N];
  static constexpr std::uint32_t kCount = N;
  constexpr LaneRows View() const { return {Rows, N}; }
};

// Every setting over every block: (port << 24 | B1 | O, M, V), (port << 24 | B2 | O, M, V), ...
template <unsigned S, unsigned B>
constexpr LaneTable<S * B> OverBlocks(std::uint8_t port, const LaneSetting (&settings)[S],
                                      const std::uint16_t (&blocks)[B]) {
  LaneTable<S * B> table{};
  unsigned n = 0;
  for (unsigned s = 0; s < S; ++s)
    for (unsigned b = 0; b < B; ++b)
      table.Rows[n++] = SidebandRow(SidebandAddress(port, blocks[b], settings[s].Offset), settings[s].AndMask,
                                    settings[s].OrValue);
  return table;
}

template <unsigned S>
struct LaneSettings;
template <unsigned S, unsigned B>
constexpr LaneTable<S * B> OverBlocks(std::uint8_t port, const LaneSettings<S>& settings,
                                      const std::uint16_t (&blocks)[B]) {
  return OverBlocks(port, settings.Items, blocks);
}

template <unsigned A, unsigned B>
constexpr LaneTable<A + B> Concat(const LaneTable<A>& first, const LaneTable<B>& second) {
  LaneTable<A + B> table{};
  for (unsigned i = 0; i < A; ++i) table.Rows[i] = first.Rows[i];
  for (unsigned i = 0; i < B; ++i) table.Rows[A + i] = second.Rows[i];
  return table;
}

// Same settings with one of them replaced (a variant that differs in a single setting).
template <unsigned S>
struct LaneSettings {
  LaneSetting Items[S];
};
template <unsigned S>
constexpr LaneSettings<S> WithSetting(const LaneSetting (&settings)[S], LaneSetting replacement) {
  LaneSettings<S> out{};
  for (unsigned s = 0; s < S; ++s)
    out.Items[s] = settings[s].Offset == replacement.Offset ? replacement : settings[s];
  return out;
}

// Settings taken from a position on (a table that repeats the tail of another).
template <unsigned From, unsigned S>
constexpr LaneSettings<S - From> SettingsFrom(const LaneSetting (&settings)[S]) {
  LaneSettings<S - From> out{};
  for (unsigned s = From; s < S; ++s) out.Items[s - From] = settings[s];
  return out;
}

// Tuning rows: for each generation g, for each port in order, the rows of pattern g on that
// port's lane block (generation-major).
struct TuningPattern {
  std::uint8_t Generation;
  std::uint16_t Offset;
  std::uint32_t FieldMask;
};
struct SataLane {
  std::uint8_t Port;
  std::uint16_t Block;
};

template <unsigned N>
struct TuningTable {
  TuningRow Rows[N];
  static constexpr std::uint32_t kCount = N;
  constexpr TuningRows View() const { return {Rows, N}; }
};

template <unsigned P, unsigned L>
constexpr TuningTable<P * L> TuningOverLanes(std::uint8_t sidebandPort, const TuningPattern (&patterns)[P],
                                              const SataLane (&lanes)[L], std::uint8_t generations) {
  TuningTable<P * L> table{};
  unsigned n = 0;
  for (std::uint8_t g = 0; g < generations; ++g)
    for (unsigned l = 0; l < L; ++l)
      for (unsigned p = 0; p < P; ++p)
        if (patterns[p].Generation == g)
          table.Rows[n++] = {static_cast<std::uint32_t>(lanes[l].Port) << 8 | g,
                             SidebandAddress(sidebandPort, lanes[l].Block, patterns[p].Offset),
                             patterns[p].FieldMask};
  return table;
}

}  // namespace hub_init
