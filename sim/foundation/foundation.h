// The PEI Foundation model: the services table, the PPI database with notifications, boot mode,
// the HOB list, a bounded pool, status codes, and the dispatcher that runs the modules and the
// outside producers in dependency order, then signals permanent memory and the end of PEI.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/include/pi_hob.h"
#include "firmware/include/pi_pei.h"
#include "sim/foundation/cache_as_ram.h"
#include "sim/foundation/guid_names.h"
#include "sim/hw/devices/ram.h"
#include "sim/hw/machine.h"

namespace sim::foundation {

class Foundation;

// One module the dispatcher runs: a firmware module's entry point or an outside producer.
struct ModuleSpec {
  std::string name;
  std::function<EFI_STATUS(EFI_PEI_FILE_HANDLE, PeiServicesPtr)> entry;
  std::vector<EFI_GUID> depends;  // PPIs that must be installed before it runs
  bool needsMemory = false;       // runs only after permanent memory is installed
};

struct InstalledPpi {
  const EFI_PEI_PPI_DESCRIPTOR* descriptor;  // the GUID is read from it at lookup time
  std::string by;
  std::uint64_t atNs;
  EFI_GUID guid;  // the GUID it had when it was installed, for the reports
};

struct RegisteredNotify {
  const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor;
  std::string by;
  std::uint64_t atNs;
};

struct StatusCodeRecord {
  EFI_STATUS_CODE_TYPE type;
  EFI_STATUS_CODE_VALUE value;
  UINT32 instance;
  std::string by;
  std::uint64_t atNs;
};

struct BootModeChange {
  EFI_BOOT_MODE mode;
  std::string by;
  std::uint64_t atNs;
};

struct PoolAllocation {
  std::uint32_t address, size;
  std::string by;
  std::uint64_t atNs;
};

// One stretch of time a module entry or callback ran, nested by depth (for timelines).
struct ActorSpan {
  std::string actor;
  std::uint64_t startNs, endNs;
  int depth;
};

struct DispatchRecord {
  std::string name;
  bool ran = false;
  bool returned = false;  // false when the boot ended inside the entry (a reset, a halt, a hang)
  EFI_STATUS status = 0;
  std::uint64_t startNs = 0, endNs = 0;
};

// The largest pool and HOB list a board may ask for. Real cache-as-RAM holds a few hundred KiB;
// these leave room for experiments while keeping every boot's allocation small.
inline constexpr std::uint32_t kMaxPoolBytes = 16u << 20;  // 16 MiB
inline constexpr std::uint32_t kMaxHobBytes = 16u << 20;   // 16 MiB

// Where the Foundation keeps its state in cache-as-RAM, from its base: the IDT (the word below it
// holds the services pointer), the services table, then the HOB list and the pool after it.
namespace car {
inline constexpr std::uint32_t kIdt = 0x100, kServices = 0x800, kHobList = 0x1000;
}

struct FoundationConfig {
  std::uint32_t poolBytes = 64 * 1024;
  std::uint32_t hobBytes = 64 * 1024;
  bool servicesInIdt = true;  // false: the IDT word is garbage and MM7 holds the pointer
  // The cache-as-RAM the boot runs in, mapped at its platform address for the boot's length, and
  // the machine's view of the same bytes.
  std::uint32_t carBase = 0xFEF00000, carSize = 0x40000;
  hw::Ram* carRam = nullptr;
  std::uint64_t systemMemoryBytes = 0;  // described by resource HOBs once memory is installed
  std::uint32_t maxPpiListLength = 64;  // a longer list is taken as unterminated
  // The boot mode when the modules start: what the platform's earlier stages decided (for
  // example a recovery they detected).
  EFI_BOOT_MODE initialBootMode = BOOT_WITH_FULL_CONFIGURATION;
  // Called when permanent memory is installed (enables system memory in the hardware model).
  std::function<void()> onMemoryInstalled;
};

inline constexpr std::uint8_t kPoisonByte = 0xAF;

class Foundation {
 public:
  Foundation(hw::Machine& machine, FoundationConfig config);
  ~Foundation();
  Foundation(const Foundation&) = delete;
  Foundation& operator=(const Foundation&) = delete;

  // Runs the modules to the end of PEI. A reset, halt or hang ends it early by hw::BootEnded,
  // which propagates to the caller.
  void Run(const std::vector<ModuleSpec>& modules);

  PeiServicesPtr Services() { return &anchor_->table; }
  hw::Machine& Machine() { return machine_; }
  const hw::Machine& Machine() const { return machine_; }
  static Foundation* From(PeiServicesPtr services);
  // The Foundation of the running boot (for callbacks that get no services pointer).
  static Foundation* Active();

  // --- state for reports and tests ---
  const std::vector<InstalledPpi>& Ppis() const { return ppis_; }
  const std::vector<RegisteredNotify>& Notifies() const { return notifies_; }
  const std::vector<StatusCodeRecord>& StatusCodes() const { return statusCodes_; }
  const std::vector<BootModeChange>& BootModeChanges() const { return bootModeChanges_; }
  const std::vector<PoolAllocation>& PoolAllocations() const { return pool_; }
  const std::vector<DispatchRecord>& Dispatched() const { return dispatched_; }
  const std::vector<ActorSpan>& Spans() const { return spans_; }
  EFI_BOOT_MODE BootMode() const { return bootMode_; }
  const void* HobList() const { return hobs_; }
  // Whether [p, p + size) lies inside one pool allocation or one HOB: a record a report may read.
  bool HoldsRecord(const void* p, std::size_t size) const;
  std::uint32_t PoolUsed() const { return poolUsed_; }
  bool MemoryInstalled() const { return memoryInstalled_; }
  bool EndOfPeiSignalled() const { return endOfPei_; }
  bool HasPpi(const EFI_GUID& guid) const;
  // The interface of an installed PPI, or null (also for a PPI installed without an interface).
  const void* FindPpi(const EFI_GUID& guid, UINTN instance = 0) const;

  // Who is running: set around module entries and callbacks, reflected in the trace.
  const std::string& Actor() const { return actor_; }
  class ActorScope {
   public:
    ActorScope(Foundation& f, std::string name);
    ~ActorScope();

   private:
    Foundation& f_;
    std::string previous_;
    std::size_t span_;
  };

  // --- the services (also reachable through the table) ---
  EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR* list);
  EFI_STATUS ReInstallPpi(const EFI_PEI_PPI_DESCRIPTOR* oldPpi, const EFI_PEI_PPI_DESCRIPTOR* newPpi);
  EFI_STATUS LocatePpi(const EFI_GUID* guid, UINTN instance, EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi);
  EFI_STATUS NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR* list);
  EFI_STATUS GetBootMode(EFI_BOOT_MODE* mode);
  EFI_STATUS SetBootMode(EFI_BOOT_MODE mode);
  EFI_STATUS GetHobList(void** list);
  EFI_STATUS CreateHob(UINT16 type, UINT16 length, void** hob);
  EFI_STATUS AllocatePool(UINTN size, void** buffer);
  EFI_STATUS ReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance);
  [[noreturn]] void ResetSystem();

  // Signals permanent memory (resource HOBs, memory producer hook, the PPI).
  void InstallPermanentMemory();
  void SignalEndOfPei();

 private:
  struct Anchor {
    const EFI_PEI_SERVICES* table;  // must stay first: the services pointer points here
    Foundation* self;
  };
  void BuildServicesTable();
  void InitHobList();
  void RunNotifications(const InstalledPpi& ppi);
  void CallNotify(const RegisteredNotify& n, const InstalledPpi& ppi);
  bool DependenciesMet(const ModuleSpec& m) const;
  std::string NotifyActor(const RegisteredNotify& n) const;

  hw::Machine& machine_;
  FoundationConfig config_;
  std::unique_ptr<CacheAsRam> car_;
  EFI_PEI_SERVICES* table_ = nullptr;  // in cache-as-RAM
  Anchor* anchor_ = nullptr;
  std::vector<InstalledPpi> ppis_;
  std::vector<RegisteredNotify> notifies_;
  std::vector<StatusCodeRecord> statusCodes_;
  std::vector<BootModeChange> bootModeChanges_;
  std::vector<PoolAllocation> pool_;
  std::vector<DispatchRecord> dispatched_;
  std::vector<ActorSpan> spans_;
  int depth_ = 0;
  std::uint8_t* poolArena_ = nullptr;
  std::uint32_t poolUsed_ = 0;
  std::uint8_t* hobs_ = nullptr;
  std::uint32_t hobEnd_ = 0;  // offset of the end-of-list HOB
  EFI_BOOT_MODE bootMode_ = BOOT_WITH_FULL_CONFIGURATION;
  bool memoryInstalled_ = false, endOfPei_ = false;
  std::string actor_ = "foundation";
  Foundation* previousActive_ = nullptr;
};


}  // namespace sim::foundation
