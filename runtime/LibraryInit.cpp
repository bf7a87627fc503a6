// The library's load order: one controller builds the load-time objects row by row
// in their fixed order, registers each row's terminator as soon as the row is
// built, and runs the attach handler last. Its detach handler is registered after
// every terminator, so at exit or dlclose it runs first and the terminators follow
// in reverse order. No other file of the library may rely on a static initialiser
// of its own.
//
// A row whose objects are not part of the library yet has a named slot with an
// empty body; the code that builds those objects fills its slot.
#include <atomic>

#include "FileManager/FMLife.h"
#include "LogMan.h"
#include "platform/Module.h"
#include "recordfile/VekfileTable.h"
#include "runtime/LibraryInit.h"
#include "runtime/RmAllocInit.h"
#include "runtime/RmMemInit.h"
#include "runtime/RmNumberedCS.h"
#include "runtime/RmTlsSlot.h"
#include "runtime/TempAndPath.h"
#include "StsMan/StsManLife.h"
#include "StsMan/StsStatics.h"

namespace vek {
namespace {

std::atomic<const void*> g_module{nullptr};
std::atomic<UnloadObserver> g_observer{nullptr};

void observe(int step) noexcept {
  if (UnloadObserver observer = g_observer.load(std::memory_order_acquire)) observer(step);
}

// ---- The load-time rows -------------------------------------------------------

// Row 1: critical section of the small-block allocator's tidy-up.
void BuildTidyUpSection() { build_tidy_up_section(); }
void DeleteTidyUpSection() { delete_tidy_up_section(); }

// Row 2: critical section of the memory-layout report.
void BuildLayoutReportSection() { build_layout_report_section(); }
void DeleteLayoutReportSection() { delete_layout_report_section(); }

// Row 3: the cached classic "C" locale.
void BuildClassicLocale() {}
void FreeClassicLocale() {}

// Row 4: the exported arena.
void BuildArena() { build_arena(); }
void FreeArena() { free_arena(); }

// Row 5: the log start, then the thirteen numbered critical sections. The sections
// are constant-initialised (live before any of this runs), so only their deletion
// is a step of its own.
void StartLogging() { VantrelInit("vantrel_log.ini"); }
void ExitRoutine() {
  delete_numbered_sections();
  VantrelRelease();
  CleanUpLogManager(nullptr);
}

// Row 6: the small-block allocator.
void BuildSmallBlockAllocator() { start_small_block_allocator(); }
void ShutDownSmallBlockAllocator() { stop_small_block_allocator(); }

// Row 7: critical section of the heap dump.
void BuildHeapDumpSection() { build_heap_dump_section(); }
void DeleteHeapDumpSection() { delete_heap_dump_section(); }

// Row 8: nothing is built (the default dumper client is initialised data).
void ReleaseDumperClientFilter() { release_default_dumper_filter(); }

// Row 9: the allocator registry.
void BuildAllocatorRegistry() { build_allocator_registry(); }
void DestroyAllocatorRegistry() { destroy_allocator_registry(); }

// Row 10: critical section of the per-process temporary folder. It is constant-
// initialised (the log start of row 5 already looks folders up), so only its
// deletion is a step of its own.
void BuildProcessTempSection() {}
void DeleteProcessTempSection() { delete_folder_section(); }

// Row 11: the file manager's manager object.
void BuildFileManagerObject() { fm::BuildManager(); }
void DestroyFileManagerObject() { fm::DestroyManager(); }

// Row 12: the heap used by memory files (no terminator). Memory files use the
// runtime heap, which is always there: nothing to build.
void BuildMemoryFileHeap() {}

// Row 13: the record-file handle table.
void BuildRecordFileTable() { rf::build_table(); }
void DestroyRecordFileTable() { rf::destroy_table(); }

// Row 14: the boolean enumeration type.
void BuildBoolEnumType() { StsBuildBoolEnumType(); }
void FreeBoolEnumType() { StsFreeBoolEnumType(); }

// Row 15: static setting "Kernel.Talbrin.Spell.VerticalDictionaries" (no terminator).
void BuildSettingVerticalDictionaries() { StsBuildSettingVerticalDictionaries(); }

// Rows 16 and 17: nothing is built; each has an empty terminator.
void EmptyTerminator() {}

// Row 18: static setting "Kernel.DumpError" (no terminator).
void BuildSettingDumpError() { StsBuildSettingDumpError(); }

// Row 19: static setting "Kernel.DumpErrorFile" (no terminator).
void BuildSettingDumpErrorFile() { StsBuildSettingDumpErrorFile(); }

struct LoadRow {
  int number;
  void (*build)();      // null: nothing is built
  void (*terminate)();  // null: no terminator
};

constexpr LoadRow kRows[] = {
    {1, &BuildTidyUpSection, &DeleteTidyUpSection},
    {2, &BuildLayoutReportSection, &DeleteLayoutReportSection},
    {3, &BuildClassicLocale, &FreeClassicLocale},
    {4, &BuildArena, &FreeArena},
    {5, &StartLogging, &ExitRoutine},
    {6, &BuildSmallBlockAllocator, &ShutDownSmallBlockAllocator},
    {7, &BuildHeapDumpSection, &DeleteHeapDumpSection},
    {8, nullptr, &ReleaseDumperClientFilter},
    {9, &BuildAllocatorRegistry, &DestroyAllocatorRegistry},
    {10, &BuildProcessTempSection, &DeleteProcessTempSection},
    {11, &BuildFileManagerObject, &DestroyFileManagerObject},
    {12, &BuildMemoryFileHeap, nullptr},
    {13, &BuildRecordFileTable, &DestroyRecordFileTable},
    {14, &BuildBoolEnumType, &FreeBoolEnumType},
    {15, &BuildSettingVerticalDictionaries, nullptr},
    {16, nullptr, &EmptyTerminator},
    {17, nullptr, &EmptyTerminator},
    {18, &BuildSettingDumpError, nullptr},
    {19, &BuildSettingDumpErrorFile, nullptr},
};

// ---- Attach and detach --------------------------------------------------------

// After the slot: the settings root.
void StartSettingsRoot() { StsManInit(); }
// Before the calling thread's record goes: the per-process temporary folder, then
// the settings root with the crypt provider and its plug-in.
void RemoveProcessTempFolder() { RemoveProcessTemp(); }
void QuitSettings() { StsManQuit(); }

// The process heap needs no step: malloc's heap always exists, so the exit code
// for a missing heap (102) never occurs.
void ProcessAttach() {
  g_module.store(platform::module_of(reinterpret_cast<const void*>(&ProcessAttach)),
                 std::memory_order_release);
  tls_process_attach();
  StartSettingsRoot();
}

void ProcessDetach(void*) {
  observe(0);
  RemoveProcessTempFolder();
  QuitSettings();
  tls_process_detach();
}

void RunTerminator(void* row) {
  const LoadRow& r = *static_cast<const LoadRow*>(row);
  observe(r.number);
  r.terminate();
}

[[gnu::constructor]] void RunLoadOrder() {
  for (const LoadRow& row : kRows) {
    if (row.build != nullptr) row.build();
    if (row.terminate != nullptr) platform::at_unload(&RunTerminator, const_cast<LoadRow*>(&row));
  }
  ProcessAttach();
  platform::at_unload(&ProcessDetach, nullptr);
}

}  // namespace

const void* library_module() noexcept {
  const void* module = g_module.load(std::memory_order_acquire);
  return module != nullptr ? module : platform::module_of(reinterpret_cast<const void*>(&library_module));
}

void set_unload_observer(UnloadObserver observer) noexcept {
  g_observer.store(observer, std::memory_order_release);
}

}  // namespace vek
