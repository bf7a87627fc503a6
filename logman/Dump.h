// The dump writer: one object behind both dump interfaces, holding an object
// tree and a list of graphics records until they are written to a dump file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogDump.h"
#include "logman/DumpTree.h"
#include "logman/LogConfig.h"

namespace vek::log {

// IObjDump and IGrDump share names (BeginDump, WriteDump) with different
// meanings; each side forwards them to an operation of its own.
class CObjDumpSide : public IObjDump {
 public:
  HRESULT BeginDump(const char* name) final { return BeginTree(name); }
  HRESULT WriteDump() final { return Write(); }

 protected:
  ~CObjDumpSide() = default;
  virtual HRESULT BeginTree(const char* name) = 0;
  virtual HRESULT Write() = 0;
};

class CGrDumpSide : public IGrDump {
 public:
  HRESULT BeginDump(const char*) final { return S_OK; }
  HRESULT WriteDump() final { return Write(); }

 protected:
  ~CGrDumpSide() = default;
  virtual HRESULT Write() = 0;
};

// Created with one reference; destroyed by the Release that reaches 0 through
// either interface. Calls are serialised by the object's own lock.
class CDump final : public CObjDumpSide, public CGrDumpSide {
 public:
  CDump();

  // Takes the definition's name, state, layer mask and file type.
  void SetDefinition(const DumpDefinition& definition);
  const std::string& Name() const noexcept { return m_name; }
  // Copied from the definition for the programs that read dump files; the
  // writer itself uses only the file type.
  uint32_t State() const noexcept { return m_state; }
  uint32_t LayerMask() const noexcept { return m_layerMask; }
  uint32_t FileType() const noexcept { return m_fileType; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT BeginObject(const char* name) override;
  HRESULT EndObject() override;
  HRESULT AddBinary(const char* name, const void* data, int length) override;
  HRESULT AddWString(const char* name, const char16_t* text) override;
  HRESULT AddWChar(const char* name, char16_t value) override;
  HRESULT AddChar(const char* name, char value) override;
  HRESULT AddBool(const char* name, bool value) override;
  HRESULT AddDouble(const char* name, double value) override;
  HRESULT AddInt(const char* name, int value) override;
  HRESULT AddString(const char* name, const char* text) override;

  HRESULT SetAttrA(unsigned value) override;
  HRESULT Spare6() override { return S_OK; }
  HRESULT Spare7() override { return S_OK; }
  HRESULT SetAttrB(unsigned value) override;
  HRESULT AddShape1(unsigned x1, unsigned y1, unsigned x2, unsigned y2) override;
  HRESULT AddShape2(unsigned x1, unsigned y1, unsigned x2, unsigned y2) override;
  HRESULT AddText(unsigned x, unsigned y, const char* text) override;
  HRESULT Spare12() override { return S_OK; }
  HRESULT AddImage(unsigned x, unsigned y, unsigned reserved1, unsigned reserved2, unsigned bitsPerPixel,
                   unsigned width, unsigned height, const void* pixels) override;

  // The bytes WriteDump would write and the suffix of their file ("_o" for the
  // tree, "_g" for graphics records). E_FAIL with nothing to write, when memory
  // runs out or the form would be too large for the format.
  HRESULT Build(std::string& bytes, const char** suffix);

 private:
  ~CDump();

  HRESULT BeginTree(const char* name) override;
  HRESULT Write() override;
  // Appends a property filled by fill to the current object.
  template <typename Fill>
  HRESULT AddProperty(const char* name, uint32_t kind, Fill fill);
  HRESULT AddShape(uint32_t kind, unsigned x1, unsigned y1, unsigned x2, unsigned y2);

  std::atomic<uint32_t> m_refs{1};
  std::mutex m_lock;
  std::unique_ptr<DumpObject> m_root;
  DumpObject* m_current = nullptr;
  std::string m_name;
  uint32_t m_state = kDumpUnset;
  uint32_t m_layerMask = 0;
  uint32_t m_fileType = kDumpText;
  std::vector<std::unique_ptr<GrRecord>> m_records;
  uint32_t m_attrB = 0;
  uint32_t m_attrA = 0;
};

}  // namespace vek::log
