// Dumper clients: the default client that shows data bytes as text, the file
// client that appends what it is given to a file, and the library's default one.
#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/VekfileU8.h"
#include "runtime/RmMemInit.h"

namespace {

// Stands for the byte in the character view of the data: printable ASCII as it
// is, anything else as a blank (no locale is consulted).
char shown(unsigned char byte) { return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : ' '; }

constexpr size_t kMaxShownChars = 99;
constexpr size_t kMaxShownBytes = 33;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The default client is constant-initialised data that no compiler-made
// terminator destroys: the library's unload releases its filter at its fixed
// place in the shutdown order instead.
union DefaultClientStorage {
  CRmDefaultDumperClient client;
  constexpr DefaultClientStorage() noexcept : client() {}
  ~DefaultClientStorage() {}
};
constinit DefaultClientStorage g_defaultClient;

}  // namespace

VEK_API CRmDefaultDumperClient& RmDefaultDumperClient = g_defaultClient.client;

void vek::release_default_dumper_filter() noexcept { g_defaultClient.client.SetFilterString(nullptr); }

ARmDumperClient::~ARmDumperClient() = default;

CRmDefaultDumperClient::~CRmDefaultDumperClient() { D_RmFree(m_filter); }

void CRmDefaultDumperClient::DumpClient(const char*) {}

void CRmDefaultDumperClient::DumpCrtMemoryBlockHeader(_CrtMemBlockHeader*) {}

void CRmDefaultDumperClient::DumpDataClient(const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  DumpClient(" <");

  char chars[kMaxShownChars + 2];
  size_t n = m_maxDumpDataLength < kMaxShownChars ? m_maxDumpDataLength : kMaxShownChars;
  bool closed = false;
  for (size_t i = 0; i < n; ++i) {
    if (i < length) {
      chars[i] = shown(bytes[i]);
    } else {
      chars[i] = closed ? ' ' : '>';
      closed = true;
    }
  }
  chars[n] = closed ? ' ' : '>';
  chars[n + 1] = '\0';
  DumpClient(chars);

  size_t h = m_maxDumpDataLength < kMaxShownBytes ? m_maxDumpDataLength : kMaxShownBytes;
  if (h == 0) {
    DumpClient(chars);
    return;
  }
  char hex[kMaxShownBytes * 3 + 1];
  for (size_t i = 0; i < h; ++i) {
    char* cell = hex + 3 * i;
    cell[0] = ' ';
    cell[1] = i < length ? kHexDigits[bytes[i] >> 4] : ' ';
    cell[2] = i < length ? kHexDigits[bytes[i] & 0xF] : ' ';
  }
  hex[3 * h] = '\0';
  DumpClient(hex);
}

void CRmDefaultDumperClient::SetFilterString(const char* filter) {
  char* copy = D_rm_strdup(filter);
  D_RmFree(m_filter);
  m_filter = copy;
}

const char* CRmDefaultDumperClient::GetFilterString() const noexcept {
  return m_filter != nullptr ? m_filter : "";
}

CRmToFileDumperClient::CRmToFileDumperClient(const char* fileName) {
  if (fileName != nullptr) m_file = fopenU8(fileName, "a+t");
}

CRmToFileDumperClient::~CRmToFileDumperClient() { Close(); }

void CRmToFileDumperClient::DumpClient(const char* text) {
  if (m_file != nullptr && text != nullptr) std::fputs(text, m_file);
}

void CRmToFileDumperClient::Close() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
}
