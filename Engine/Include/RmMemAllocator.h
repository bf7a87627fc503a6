// The allocator registry: a process-wide list of the kit's named allocators, so
// that a diagnostic caller can ask all of them for statistics or ask them all to
// release what they do not need.
#pragma once

#include <cstdint>
#include <list>

#include "VekBase.h"

struct CRITICAL_SECTION;
class CRmMemAllocator;

// What one allocator reports: its name and five counters of its own meaning.
struct VEK_API CRmMemAllocatorInfo {
  CRmMemAllocatorInfo() noexcept { Clear(); }
  // All fields zero.
  void Clear() noexcept;

  const char* m_pName;
  uint64_t m_Counters[5];
};

// The registry. The library's one instance lives from load to unload and is
// returned by RmGetGlobalMemAllocatorMng(); every operation takes its own lock.
class VEK_API CRmMemAllocatorMng {
 public:
  // Throws the VEKERR value MEM_NOTENOUGH_ERR when its list or lock cannot be
  // allocated.
  CRmMemAllocatorMng();
  // Frees the list (not the allocators) and the lock.
  ~CRmMemAllocatorMng();
  CRmMemAllocatorMng(const CRmMemAllocatorMng&) = delete;
  CRmMemAllocatorMng& operator=(const CRmMemAllocatorMng&) = delete;

  // Appends allocator; false when it is registered already (or memory is exhausted).
  bool RegisterAllocator(CRmMemAllocator* allocator);
  // Removes the first entry of allocator. True when the registry was not empty,
  // whether or not allocator was found; false for an empty registry.
  bool UnRegisterAllocator(CRmMemAllocator* allocator);
  // Empties stat, then appends the record of every registered allocator, in order
  // of registration, whose GetAllocatorInfo returns true. True when at least one
  // record was appended.
  bool GetAllocatorStat(std::list<CRmMemAllocatorInfo>& stat);
  // Calls TryToReleaseUnused of every registered allocator in order.
  void TryToReleaseUnused();

 private:
  struct List;
  struct Held;

  void _Enter();
  void _Leave();

  List* m_pList;
  CRITICAL_SECTION* m_pSection;
};

// The library's registry; null before load-time construction and after unload.
VEK_API CRmMemAllocatorMng* RmGetGlobalMemAllocatorMng();

// Base of the kit's allocators: registers itself with the library's registry when
// made and leaves it when destroyed. Copies take the name and are not registered.
// The base leaves only after a derived class's destructor ran: a derived allocator
// that may be destroyed while another thread asks for statistics unregisters
// itself first thing in its own destructor.
class VEK_API CRmMemAllocator {
 public:
  // Registers under a copy of name (null: the default name).
  explicit CRmMemAllocator(const char* name);
  // Registers under the default name "RmMemLeak.h".
  CRmMemAllocator();
  CRmMemAllocator(const CRmMemAllocator& other);
  CRmMemAllocator& operator=(const CRmMemAllocator& other);
  virtual ~CRmMemAllocator();

  // Fills info with the name and the allocator's counters; true when it did. The
  // base reports the name and five zero counters.
  virtual bool GetAllocatorInfo(CRmMemAllocatorInfo& info);
  // Releases what the allocator keeps without need. The base keeps nothing.
  virtual void TryToReleaseUnused();

  const char* GetName() const noexcept { return m_pName; }

 private:
  char* m_pName;
};
