// What a dump holds before it is written: a tree of objects with typed
// properties, and a list of graphics records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vek::log {

// Property kinds; each has its own type code in the binary form.
enum DumpKind : uint32_t {
  kPropString = 1,
  kPropInt = 2,
  kPropDouble = 3,
  kPropBinary = 4,
  kPropChar = 5,
  kPropWChar = 6,
  kPropWString = 7,
  kPropBool = 8,
};

struct DumpProperty {
  std::string name;
  uint32_t kind = 0;
  union {
    int32_t i;
    double d;
    char c;
    char16_t w;
    bool b;
  } value{};
  std::string bytes;    // string (without terminator) and binary values
  std::u16string wide;  // wide string values

  // Bytes of the value in the binary form.
  uint64_t Length() const noexcept;
};

struct DumpObject {
  std::string name;
  std::vector<DumpProperty> properties;
  std::vector<std::unique_ptr<DumpObject>> children;
  DumpObject* parent = nullptr;

  // An object with neither properties nor children is left out of the dump.
  bool Empty() const noexcept { return properties.empty() && children.empty(); }
};

struct GrImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;
  std::string pixels;  // rows padded to whole bytes

  // (bitsPerPixel * width + 7) / 8 * height, in 64 bits so that it cannot wrap.
  static uint64_t Bytes(uint32_t bitsPerPixel, uint32_t width, uint32_t height) noexcept;
};

enum GrKind : uint32_t { kGrShape1 = 1, kGrShape2 = 2, kGrText = 3, kGrImage = 4 };

struct GrRecord {
  uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string text;
  uint32_t attrA = 0;
  uint32_t attrB = 0;
  uint32_t kind = 0;
  std::unique_ptr<GrImage> image;
};

}  // namespace vek::log
