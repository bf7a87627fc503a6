// The class of a code: which kind of failure it reports, from its error bit, its
// module byte and the words of its symbol.
#include <cstring>

#include "Engine/Include/VekErr.h"
#include "runtime/ApiNesting.h"

namespace {

// Tests in this order; the first that holds decides.
RETCODEINFO classify(VEKERR code, const char* symbol) noexcept {
  if (code == 0) return RCI_SUCCESS;
  if (!VEK_IS_ERROR(code)) return RCI_WARNING;
  if (std::strstr(symbol, "MEMORY") != nullptr || std::strstr(symbol, "MEM_") != nullptr) return RCI_MEMORY;
  const unsigned module = VEK_MODULE_OF(code);
  if (module == 0xC5) return RCI_SCANNER;
  if (std::strstr(symbol, "FILE") != nullptr) return RCI_FILE;
  if (module >= 0xC6 && module <= 0xC8) return RCI_IMAGE;
  if ((module >= 0xCA && module <= 0xCF) || (module >= 0xD2 && module <= 0xD8)) return RCI_RECOGNITION;
  if (module == 0xDA || module == 0xDB) return RCI_OUTPUT;
  return RCI_OTHER;
}

}  // namespace

extern "C" VEK_API RETCODEINFO RmGetErrorInfo(VEKERR code, const char** symbol) {
  CApiNesting nesting(VEKMOD_DEFAULT, false);
  CApiTrace trace(nesting.module(), "kVekGetErrorInfo", "RmErr", __LINE__);
  if (trace) trace.Enter("re=%#x, lpErrSym=%p", code, static_cast<const void*>(symbol));
  const errsym* row = FindErrSym(code);
  if (symbol != nullptr) *symbol = row != nullptr ? row->symbol : nullptr;
  if (row == nullptr) {
    if (trace) {
      trace.At(__LINE__).Note("Sym=UNKNOWN");
      trace.Return(0xFFFFFFFFu, __LINE__);
    }
    return RCI_UNKNOWN;
  }
  const RETCODEINFO info = classify(code, row->symbol);
  if (trace) {
    trace.At(__LINE__).Note("Sym=%s", row->symbol);
    trace.Return(static_cast<VEKERR>(info), __LINE__);
  }
  return info;
}
