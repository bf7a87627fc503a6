// The dump writer: references, building the tree and the graphics records, and
// writing them to a dump file.
#include "logman/Dump.h"

#include <cstring>
#include <new>

#include "logman/DumpFile.h"
#include "logman/DumpFormat.h"

namespace vek::log {

namespace {
// Largest value of attribute A.
constexpr unsigned kMaxAttrA = 32;
}  // namespace

CDump::CDump() = default;

CDump::~CDump() = default;

// All four values change under one lock, so Build cannot meet a half-replaced definition.
void CDump::SetDefinition(const DumpDefinition& definition) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_name = definition.name;
  m_state = definition.state;
  m_layerMask = definition.layerMask;
  m_fileType = definition.fileType;
}

HRESULT CDump::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_FAIL;
  // The casts matter because the two interfaces are separate bases and may lie at different
  // addresses. IUnknown is answered through IGrDump each time, so callers can compare identity by
  // pointer.
  if (riid == IID_IObjDump) {
    *object = static_cast<IObjDump*>(this);
  } else if (riid == IID_IGrDump || riid == IID_IUnknown) {
    *object = static_cast<IGrDump*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// Relaxed order is enough, as the caller already holds a reference that keeps the object alive.
uint32_t CDump::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CDump::Release() {
  // The acquire-release order makes other threads' earlier writes visible before the delete. The
  // count is kept in a local because no member may be read afterwards.
  uint32_t count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count;
}

// Starts a new tree and discards the previous one. The root is built before the lock is taken, so
// a failed allocation leaves the old tree and m_current as they were.
HRESULT CDump::BeginTree(const char* name) {
  if (name == nullptr) return E_FAIL;
  try {
    auto root = std::make_unique<DumpObject>();
    root->name = name;
    std::lock_guard<std::mutex> guard(m_lock);
    m_root = std::move(root);
    m_current = m_root.get();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CDump::BeginObject(const char* name) {
  if (name == nullptr) return E_FAIL;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_current == nullptr) return E_FAIL;
  try {
    auto child = std::make_unique<DumpObject>();
    child->name = name;
    child->parent = m_current;
    m_current->children.push_back(std::move(child));
    // m_current is a non-owning pointer to the open object. Nodes are held by unique_ptr, so its
    // address stays valid when the children vector grows.
    m_current = m_current->children.back().get();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CDump::EndObject() {
  std::lock_guard<std::mutex> guard(m_lock);
  // The root cannot be closed: after BeginTree, BeginObject and EndObject, a second EndObject
  // fails and m_current stays on the root, which still accepts properties.
  if (m_current == nullptr || m_current->parent == nullptr) return E_FAIL;
  m_current = m_current->parent;
  return S_OK;
}

// Shared path of the typed Add methods: fill stores the value that belongs to kind. The property
// is complete before it is appended, so an allocation failure adds nothing. fill runs with m_lock
// held and must not call back into a method that locks it.
template <typename Fill>
HRESULT CDump::AddProperty(const char* name, uint32_t kind, Fill fill) {
  if (name == nullptr) return E_FAIL;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_current == nullptr) return E_FAIL;
  try {
    DumpProperty p;
    p.name = name;
    p.kind = kind;
    fill(p);
    m_current->properties.push_back(std::move(p));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CDump::AddBinary(const char* name, const void* data, int length) {
  // Null data is accepted with length 0 and gives an empty binary property.
  if (length < 0 || (data == nullptr && length > 0)) return E_FAIL;
  return AddProperty(name, kPropBinary, [&](DumpProperty& p) {
    if (length > 0) p.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(length));
  });
}

HRESULT CDump::AddWString(const char* name, const char16_t* text) {
  // Checked here because AddProperty tests just the name, and fill would read through the null
  // pointer.
  if (text == nullptr) return E_FAIL;
  return AddProperty(name, kPropWString, [&](DumpProperty& p) { p.wide = text; });
}

HRESULT CDump::AddWChar(const char* name, char16_t value) {
  return AddProperty(name, kPropWChar, [&](DumpProperty& p) { p.value.w = value; });
}

HRESULT CDump::AddChar(const char* name, char value) {
  return AddProperty(name, kPropChar, [&](DumpProperty& p) { p.value.c = value; });
}

HRESULT CDump::AddBool(const char* name, bool value) {
  return AddProperty(name, kPropBool, [&](DumpProperty& p) { p.value.b = value; });
}

HRESULT CDump::AddDouble(const char* name, double value) {
  return AddProperty(name, kPropDouble, [&](DumpProperty& p) { p.value.d = value; });
}

HRESULT CDump::AddInt(const char* name, int value) {
  return AddProperty(name, kPropInt, [&](DumpProperty& p) { p.value.i = value; });
}

HRESULT CDump::AddString(const char* name, const char* text) {
  if (text == nullptr) return E_FAIL;
  return AddProperty(name, kPropString, [&](DumpProperty& p) { p.bytes = text; });
}

HRESULT CDump::SetAttrA(unsigned value) {
  // Accepts 0 to 32; 33 fails and the previous value stays in force.
  if (value > kMaxAttrA) return E_FAIL;
  std::lock_guard<std::mutex> guard(m_lock);
  m_attrA = value;
  return S_OK;
}

HRESULT CDump::SetAttrB(unsigned value) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_attrB = value;
  return S_OK;
}

HRESULT CDump::AddShape(uint32_t kind, unsigned x1, unsigned y1, unsigned x2, unsigned y2) {
  try {
    auto r = std::make_unique<GrRecord>();
    r->kind = kind;
    r->x1 = x1;
    r->y1 = y1;
    r->x2 = x2;
    r->y2 = y2;
    std::lock_guard<std::mutex> guard(m_lock);
    // Each record takes the attributes in force when it is added, so a later SetAttrA or SetAttrB
    // leaves existing records unchanged.
    r->attrA = m_attrA;
    r->attrB = m_attrB;
    m_records.push_back(std::move(r));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CDump::AddShape1(unsigned x1, unsigned y1, unsigned x2, unsigned y2) {
  return AddShape(kGrShape1, x1, y1, x2, y2);
}

HRESULT CDump::AddShape2(unsigned x1, unsigned y1, unsigned x2, unsigned y2) {
  return AddShape(kGrShape2, x1, y1, x2, y2);
}

HRESULT CDump::AddText(unsigned x, unsigned y, const char* text) {
  if (text == nullptr) return E_FAIL;
  try {
    auto r = std::make_unique<GrRecord>();
    r->kind = kGrText;
    r->x1 = x;
    r->y1 = y;
    r->text = text;
    std::lock_guard<std::mutex> guard(m_lock);
    r->attrA = m_attrA;
    r->attrB = m_attrB;
    m_records.push_back(std::move(r));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

// The third and fourth arguments are ignored, and m_attrA and m_attrB are not applied to images.
// The caller's buffer must hold as many bytes as GrImage::Bytes computes.
HRESULT CDump::AddImage(unsigned x, unsigned y, unsigned, unsigned, unsigned bitsPerPixel, unsigned width,
                        unsigned height, const void* pixels) {
  uint64_t bytes = GrImage::Bytes(bitsPerPixel, width, height);
  // The limit is tested on the 64-bit size, before the cast to size_t and before any pixel is
  // read.
  if (bytes > kMaxDumpBytes || (pixels == nullptr && bytes > 0)) return E_FAIL;
  try {
    auto r = std::make_unique<GrRecord>();
    r->kind = kGrImage;
    r->x1 = x;
    r->y1 = y;
    r->image = std::make_unique<GrImage>();
    r->image->width = width;
    r->image->height = height;
    r->image->bitsPerPixel = bitsPerPixel;
    r->image->pixels.assign(static_cast<const char*>(pixels), static_cast<size_t>(bytes));
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.push_back(std::move(r));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CDump::Build(std::string& bytes, const char** suffix) {
  std::lock_guard<std::mutex> guard(m_lock);
  try {
    bytes.clear();
    // A tree takes precedence: once BeginTree has succeeded, graphics records are left out of the
    // output, even if the root is empty.
    if (m_root) {
      bool binary = m_fileType == kDumpBinary;
      // Measuring first refuses an oversized dump before anything is serialized, and lets reserve
      // get the memory in one step.
      uint64_t size = MeasureObject(*m_root, binary);
      if (size > kMaxDumpBytes) return E_FAIL;
      bytes.reserve(static_cast<size_t>(size));
      SerializeObject(*m_root, binary, bytes);
      *suffix = "_o";
      return S_OK;
    }
    // With neither tree nor records Build fails, and Write then returns before it reaches the
    // file.
    if (m_records.empty()) return E_FAIL;
    uint64_t size = MeasureGraphics(m_records);
    if (size > kMaxDumpBytes) return E_FAIL;
    bytes.reserve(static_cast<size_t>(size));
    SerializeGraphics(m_records, bytes);
    *suffix = "_g";
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CDump::Write() {
  try {
    std::string bytes;
    const char* suffix = nullptr;
    // Build locks m_lock itself, and std::mutex is not recursive, so Write must not hold the lock
    // here.
    HRESULT hr = Build(bytes, &suffix);
    if (FAILED(hr)) return hr;
    std::string name;
    {
      // The name is copied under the lock and the file written after its release, so slow output
      // does not block threads that are adding to the dump.
      std::lock_guard<std::mutex> guard(m_lock);
      name = m_name;
    }
    return WriteDumpFile(name, suffix, bytes);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

}  // namespace vek::log
