// Events, named and shared with other processes of the user, or of this process
// only: manual reset (stays set until reset, releases every waiter) or auto reset
// (a wait that finds it set resets it, so one waiter passes per set). A set event
// wakes its waiters in every process.
//
// Windows frees a named event with its last handle; here its file stays in the
// runtime folder, and the next creator that finds no live handle anywhere resets
// it, so an event left behind by ended processes starts out as the creator asks.
// An auto-reset event that is set again before a released waiter has run counts
// both sets once.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/WaitResult.h"

namespace vek::platform {

struct NamedEvent;

// Creates the event called name (bytes; see object_file_name), set when initially_set,
// or opens it when it exists, also in another process, keeping its kind and state;
// *existed tells which. An empty name makes an event of this process only.
// Null with errno set on failure (EINVAL for a file that is no event, and the errors
// of open_runtime_dir).
NamedEvent* named_event_create(std::string_view name, bool manual_reset, bool initially_set,
                               bool* existed) noexcept;
// Opens an existing named event. Null with ENOENT when no live handle of it exists.
NamedEvent* named_event_open(std::string_view name) noexcept;

// Sets the event; false only for a null handle.
bool named_event_set(NamedEvent* event) noexcept;
// Resets the event; false only for a null handle.
bool named_event_reset(NamedEvent* event) noexcept;
// Waits at most timeout_ms on the monotonic clock (kWaitInfinite: no limit) until
// the event is set: kSignalled (an auto-reset event is reset again) or kTimeout.
// A time-out of 0 only tests the event.
WaitResult named_event_wait(NamedEvent* event, uint32_t timeout_ms) noexcept;
// Closes the handle.
void named_event_close(NamedEvent* event) noexcept;

}  // namespace vek::platform
