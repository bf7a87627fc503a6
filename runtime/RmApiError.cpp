// The life cycle of a thread's error state: deep copies of the section chain, its
// release, and the two error resets.
#include <cstring>

#include "Engine/Include/RmTls.h"
#include "Engine/Include/VekErr.h"
#include "runtime/RmHeap.h"
#include "runtime/RmThreadRecord.h"

namespace {

char* duplicate(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(vek::heap_calls().malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

ERRSECTION copy_node(const ERRSECTION& src) noexcept {
  return ERRSECTION{src.m_Level, src.m_Open, nullptr, duplicate(src.m_Name), duplicate(src.m_Attributes)};
}

// A deep copy of head and every outer node behind it. A node that cannot be
// allocated ends the copy there: the outer levels beyond it are lost, the inner
// ones keep their levels.
ERRSECTION copy_chain(const ERRSECTION& head) noexcept {
  ERRSECTION copy = copy_node(head);
  ERRSECTION* tail = &copy;
  for (const ERRSECTION* outer = head.m_Next; outer != nullptr; outer = outer->m_Next) {
    auto* node = static_cast<ERRSECTION*>(vek::heap_calls().malloc(sizeof(ERRSECTION)));
    if (node == nullptr) break;
    *node = copy_node(*outer);
    tail->m_Next = node;
    tail = node;
  }
  return copy;
}

// Frees the texts of head and every outer node with the nodes; head becomes level 0.
void release_chain(ERRSECTION& head) noexcept {
  const vek::HeapCalls& heap = vek::heap_calls();
  heap.free(head.m_Name);
  heap.free(head.m_Attributes);
  for (ERRSECTION* node = head.m_Next; node != nullptr;) {
    ERRSECTION* next = node->m_Next;
    heap.free(node->m_Name);
    heap.free(node->m_Attributes);
    heap.free(node);
    node = next;
  }
  head = ERRSECTION{0, 0, nullptr, nullptr, nullptr};
}

// Codes and texts cleared; every section will write its start tag again, since
// the trace that held the earlier ones is gone.
void reset_errors(RMTLSDATA& record) noexcept {
  APIERROR& error = record.m_Error;
  error.m_First = 0;
  error.m_Last = 0;
  error.m_Ext = 0;
  error.m_Text.reset();
  error.m_Xml.reset();
  for (ERRSECTION* node = &error.m_Section; node != nullptr; node = node->m_Next) node->m_Open = 0;
  record.m_Reserved1 = 0;
}

}  // namespace

APIERROR::APIERROR(const APIERROR& other) noexcept
    : m_First(other.m_First),
      m_Last(other.m_Last),
      m_Ext(other.m_Ext),
      m_Text(other.m_Text),
      m_Xml(other.m_Xml),
      m_Section(copy_chain(other.m_Section)),
      m_Fresh(other.m_Fresh) {}

APIERROR& APIERROR::operator=(const APIERROR& other) noexcept {
  FirstErrorInheritsFromSecond(*this, other);
  return *this;
}

APIERROR::~APIERROR() { release_chain(m_Section); }

VEK_API void FirstErrorInheritsFromSecond(APIERROR& dst, const APIERROR& src) {
  if (&dst == &src) return;
  ERRSECTION chain = copy_chain(src.m_Section);
  release_chain(dst.m_Section);
  dst.m_Section = chain;
  dst.m_First = src.m_First;
  dst.m_Last = src.m_Last;
  dst.m_Ext = src.m_Ext;
  dst.m_Text.set(src.m_Text);
  dst.m_Xml.set(src.m_Xml);
  dst.m_Fresh = src.m_Fresh;
}

VEK_API void FirstDataInheritsFromSecond(RMTLSDATA& dst, const RMTLSDATA& src) {
  if (&dst == &src) return;
  dst.m_SID = src.m_SID;
  FirstErrorInheritsFromSecond(dst.m_Error, src.m_Error);
  dst.m_ApiLevel = src.m_ApiLevel;
  dst.m_Reserved1 = src.m_Reserved1;
  dst.m_Reserved2 = src.m_Reserved2;
}

extern "C" VEK_API void kVekResetErrors() { reset_errors(*vek::thread_record()); }

extern "C" VEK_API void kVekResetErrorsAndLevels() {
  RMTLSDATA& record = *vek::thread_record();
  reset_errors(record);
  release_chain(record.m_Error.m_Section);
  record.m_Error.m_Fresh = 1;
}
