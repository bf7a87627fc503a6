// Internal: the load-time objects of the memory diagnostics, built and destroyed by
// the library's load-order controller at their fixed places.
#pragma once

namespace vek {

// The memory-layout report's critical section; deleting it also frees the page list.
void build_layout_report_section() noexcept;
void delete_layout_report_section() noexcept;

// The heap dump's critical section.
void build_heap_dump_section() noexcept;
void delete_heap_dump_section() noexcept;

// Releases the filter string of RmDefaultDumperClient.
void release_default_dumper_filter() noexcept;

}  // namespace vek
