// Internal: the error table and its lookup by symbol, for the message-file loader.
#pragma once

#include <cstddef>

#include "Engine/Include/VekErr.h"

namespace vek {

// The table in table order, followed by its closing row (symbol null). Only the
// uiMessage column may be changed.
errsym* error_table() noexcept;
// Number of rows before the closing row.
size_t error_table_rows() noexcept;

// The row whose symbol is exactly the len bytes at text (case-sensitive; text need
// not end there). The scan starts after the row found last, wraps at the end and
// visits every row once, so symbols asked for in table order cost one comparison
// each. Null when no row matches; the next scan then starts at row 0. The cursor is
// shared: callers must not run lookups on two threads at once.
errsym* find_err_sym_by_symbol(const char* text, size_t len) noexcept;

}  // namespace vek
