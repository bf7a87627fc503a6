// libFuzzer target for the message-file loader: every input is written to a
// memory file and read as a message file into the error table; the messages are
// released again after each input.
#include <cstddef>
#include <cstdint>

#include "RmErrMsg.h"
#include "VekErr.h"
#include "Vekfile.h"
#include "VekfileOps.h"
#include "runtime/RmErrMsg.h"

namespace {
constexpr const char* kFile = "*errmsg-fuzz";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  VEKHANDLE h = 0;
  if (kVekOpenU8(kFile, 5, &h) != 0) return 0;
  unsigned written = 0;
  const bool ok = size == 0 || kVekWrite(h, data, static_cast<unsigned>(size), &written) == 0;
  kVekClose(h);
  if (ok) vek::load_ui_messages(kFile);
  free_UIlang_strings();
  kVekRemoveU8(kFile, nullptr, nullptr);
  kVekResetErrors();
  return 0;
}
