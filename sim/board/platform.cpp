#include "sim/board/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "sim/board/machine_build.h"
#include "sim/foundation/module_table.h"
#include "sim/hw/location.h"

namespace sim::board {
namespace {

void ReadTiming(hw::Machine& m, const BoardNode& t) {
  hw::Timing& c = m.Costs();
  // Zero would let a poll spin without time passing, so every cost is at least 1 ns.
  auto cost = [&](const char* key, std::uint32_t def) {
    const auto v = t.Num<std::uint32_t>(key, def);
    if (v == 0) t.Fail(key, "an access costs at least 1 ns");
    return v;
  };
  c.ioNs = cost("io_ns", c.ioNs);
  c.memNs = cost("mem_ns", c.memNs);
  c.msrNs = cost("msr_ns", c.msrNs);
  c.cpuidNs = cost("cpuid_ns", c.cpuidNs);
  const std::uint64_t watchdogMs = t.Number("watchdog_ms", c.watchdogNs / 1'000'000, 24ull * 3600 * 1000);
  if (watchdogMs == 0) t.Fail("watchdog_ms", "must be at least 1");
  c.watchdogNs = watchdogMs * 1'000'000;
}

void ReadCpu(hw::Machine& m, const BoardNode& cpu) {
  // Leaf 1 of the default processor class unless the board says otherwise.
  m.SetCpuid(1, {0x000306C3, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF});
  const BoardNode leaves = cpu.Child("cpuid");
  std::set<std::uint64_t> seenLeaves;
  for (const auto& key : leaves.Keys()) {
    auto leaf = BoardNode::ParseNumber(Json(key));
    if (!leaf || *leaf > 0xFFFFFFFF) leaves.Fail(key, "a CPUID leaf is a number such as \"0x1\"");
    if (!seenLeaves.insert(*leaf).second) leaves.Fail(key, "leaf " + hw::Hex(*leaf, 4) + " is given twice");
    auto regs = leaves.Items(key);
    if (regs.size() != 4) leaves.Fail(key, "expected [eax, ebx, ecx, edx]");
    m.SetCpuid(std::uint32_t(*leaf), {std::uint32_t(regs[0].AsNumber(0xFFFFFFFF)), std::uint32_t(regs[1].AsNumber(0xFFFFFFFF)),
                                      std::uint32_t(regs[2].AsNumber(0xFFFFFFFF)), std::uint32_t(regs[3].AsNumber(0xFFFFFFFF))});
  }
  const BoardNode msrs = cpu.Child("msrs");
  std::set<std::uint64_t> seenMsrs;
  for (const auto& key : msrs.Keys()) {
    auto index = BoardNode::ParseNumber(Json(key));
    if (!index || *index > 0xFFFFFFFF) msrs.Fail(key, "an MSR index is a number such as \"0x150\"");
    if (!seenMsrs.insert(*index).second) msrs.Fail(key, "MSR " + hw::Hex(*index, 4) + " is given twice");
    m.SetMsr(std::uint32_t(*index), msrs.Number(key, 0));
  }
}

hw::Location ParseLoc(const BoardNode& node, const std::string& key, const std::string& text) {
  std::string error;
  auto loc = hw::ParseLocation(text, &error);
  if (!loc) node.Fail(key, error);
  return *loc;
}

void ReadInit(hw::Machine& m, const BoardNode& init) {
  // Keys that differ only in spelling ("cmos:0x40", "cmos:64") name one location: the later one
  // would silently win, as a key written twice would.
  std::set<hw::Location> seen;
  for (const auto& key : init.Keys()) {
    const hw::Location loc = ParseLoc(init, key, key);
    if (!seen.insert(loc).second) init.Fail(key, hw::FormatLocation(loc) + " is set twice");
    const std::uint64_t value = init.Number(key, 0, hw::WidthMask(loc.width));
    if (!m.Poke(loc, value)) init.Fail(key, "nothing on this board holds " + hw::FormatLocation(loc));
  }
}

// Every access looks through the faults, so their number is bounded; a board needs a handful.
constexpr std::size_t kMaxFaults = 256;

void ReadFaults(hw::Machine& m, const BoardNode& root) {
  const std::vector<BoardNode> faults = root.Items("faults");
  if (faults.size() > kMaxFaults) root.Fail("faults", "more than " + std::to_string(kMaxFaults) + " faults");
  std::vector<hw::Location> placed;
  for (const auto& f : faults) {
    const hw::Location loc = ParseLoc(f, "loc", f.RequireString("loc"));
    // Only the first fault on a byte would ever act.
    for (const auto& other : placed)
      if (other.space == loc.space && loc.address < other.address + other.width && other.address < loc.address + loc.width)
        f.Fail("loc", hw::FormatLocation(loc) + " overlaps the fault on " + hw::FormatLocation(other));
    placed.push_back(loc);
    const std::string kind = f.Choice("kind", "all_ones", {"all_ones", "error"});
    m.AddFault({kind == "error" ? hw::LocationFault::Error : hw::LocationFault::AllOnes, loc});
  }
}

std::vector<foundation::ModuleSpec> ReadModules(const BoardNode& root) {
  std::vector<foundation::ModuleSpec> all = foundation::FirmwareModules();
  if (!root.Has("modules")) return all;
  std::vector<foundation::ModuleSpec> chosen;
  for (const auto& item : root.Items("modules")) {
    const std::string name = item.AsString();
    // The dispatcher runs each module once: a second entry would run its entry point again.
    for (const auto& m : chosen)
      if (m.name == name) item.Fail("", "module \"" + name + "\" is listed twice");
    bool found = false;
    for (const auto& m : all)
      if (m.name == name) {
        chosen.push_back(m);
        found = true;
      }
    if (!found) {
      std::string known;
      for (const auto& m : all) known += (known.empty() ? "" : ", ") + m.name;
      item.Fail("", "no module \"" + name + "\" in this build (have: " + (known.empty() ? "none" : known) + ")");
    }
  }
  return chosen;
}

}  // namespace

foundation::ProducerList Platform::MakeProducers() const {
  return foundation::BuildProducers(document.Root().Child("producers"));
}

std::unique_ptr<Platform> LoadPlatform(const std::string& text, const std::string& origin) {
  auto p = std::make_unique<Platform>();
  p->document = BoardDocument::Parse(text, origin);
  try {
    const BoardNode root = p->document.Root();
    p->name = root.String("name", origin);
    p->description = root.String("description", "");
    p->machine = std::make_unique<hw::Machine>();
    hw::Machine& m = *p->machine;

    ReadTiming(m, root.Child("timing"));
    ReadCpu(m, root.Child("cpu"));

    // The declared machine, device kind by device kind (sim/board/devices/).
    MachineBuild build(m, root, *p);
    for (const auto& kind : DeviceRegistry::Entries()) kind.build(build);

    const BoardNode fnd = root.Child("foundation");
    p->foundationConfig.poolBytes = std::uint32_t(fnd.Number("pool_bytes", 64 * 1024, foundation::kMaxPoolBytes));
    p->foundationConfig.hobBytes = std::uint32_t(fnd.Number("hob_bytes", 64 * 1024, foundation::kMaxHobBytes));
    if (p->foundationConfig.hobBytes < 128) fnd.Fail("hob_bytes", "the HOB list needs at least 128 bytes");
    p->foundationConfig.servicesInIdt = fnd.Bool("services_in_idt", true);
    p->foundationConfig.initialBootMode = fnd.Num<std::uint32_t>("boot_mode", BOOT_WITH_FULL_CONFIGURATION);
    if (std::uint64_t(foundation::car::kHobList) + p->foundationConfig.hobBytes + p->foundationConfig.poolBytes >
        p->foundationConfig.carSize)
      root.Child("memory").Fail("car_size", "cache-as-RAM of " + std::to_string(p->foundationConfig.carSize) + " bytes cannot hold the Foundation's 4 KiB, "
                  "the HOB list (foundation.hob_bytes) and the pool (foundation.pool_bytes)");

    ReadInit(m, root.Child("init"));
    ReadFaults(m, root);
    p->modules = ReadModules(root);
    p->laterPhase = session::LaterPhase::Read(root.Child("later_phase"));
    p->MakeProducers();  // validates the producers' sections now, not at the first boot
    // The declared machine must be sound: no address claimed twice at one priority, no register
    // that no access can reach.
    for (hw::AddressMap* map : {&m.Io(), &m.Mem()}) {
      const auto errors = map->Validate();
      if (!errors.empty()) throw BoardError(errors.front());
    }
  } catch (const BoardError& e) {
    throw BoardError(origin + ": " + e.what());
  } catch (const std::logic_error& e) {
    // A machine that cannot be built as declared (two functions at one address, a window on a
    // block nobody declares).
    throw BoardError(origin + ": " + e.what());
  }
  p->document.CheckAllUsed();
  return p;
}

std::unique_ptr<Platform> LoadPlatformFile(const std::string& path) {
  if (path.empty()) throw BoardError("the board file name is empty");
  // Non-blocking, so that naming a FIFO with no writer fails instead of waiting forever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw BoardError(path + ": cannot read the board file (" + std::strerror(errno) + ")");
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) throw BoardError(path + ": cannot read the board file (" + std::strerror(errno) + ")");
  if (S_ISDIR(st.st_mode)) throw BoardError(path + ": is a directory, not a board file");
  // A device or a pipe could deliver without end (/dev/zero): only a regular file has a size.
  if (!S_ISREG(st.st_mode)) throw BoardError(path + ": not a regular file");
  const std::string tooLarge = path + ": larger than " + std::to_string(kMaxBoardBytes >> 20) + " MiB, the most a board may be";
  if (std::uint64_t(st.st_size) > kMaxBoardBytes) throw BoardError(tooLarge);
  // Read at most one byte past the bound, in case the file grows while we read it.
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BoardError(path + ": cannot read the board file (" + std::strerror(errno) + ")");
    if (n == 0) break;
    text.append(buf, std::size_t(n));
    if (text.size() > kMaxBoardBytes) throw BoardError(tooLarge);
  }
  return LoadPlatform(text, path);
}

std::unique_ptr<Platform> LoadDefaultPlatform() { return LoadPlatform(DefaultBoardText(), "default board"); }

}  // namespace sim::board
