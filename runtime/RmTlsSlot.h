// Internal: the thread-local slot's life at library load and unload.
#pragma once

namespace vek {

// Process attach: allocates the slot (exit code 101 when none is left) and gives
// the calling thread its record (exit code 103 when it cannot be stored).
void tls_process_attach() noexcept;
// Process detach: destroys and frees the calling thread's record and frees the
// slot. Records of other live threads are left alone. From here on every thread
// that asks for its record gets a fallback record of its own.
void tls_process_detach() noexcept;

// Allocates the slot, or ends the process with exit code 101. Runs once, on the
// first need of the slot; tests call it directly to check the exit code.
void tls_create_slot() noexcept;

}  // namespace vek
