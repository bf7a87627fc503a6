// The text and binary forms of object trees and the binary form of graphics
// records. One writer serves measuring and building, so that the size measured
// is the size built.
#include "logman/DumpFormat.h"

#include <cstring>
#include <new>
#include <string_view>

#include "RmMemLeak.h"
#include "RmPrintf.h"
#include "logman/LogText.h"

namespace vek::log {

namespace {

constexpr std::string_view kTextHeader = "DUMP1.0\n";
// The length is given because the closing zero byte belongs to the header; a view made from the
// literal alone would stop before it.
constexpr std::string_view kBinaryHeader{"DUMP1.0\0", 8};

enum Tag : uint32_t { kTagObject = 1, kTagProperty = 2, kTagEnd = 7 };

// Type code of a property kind in the binary form.
uint32_t type_code(uint32_t kind) noexcept {
  // Indexed by DumpKind, with slot 0 for a kind never set: kPropInt (2) gives 4 and kPropChar (5)
  // gives 9. A new kind needs its entry here as well as cases in Length, put_text_value and
  // put_binary_value.
  static const uint32_t kCodes[] = {0, 3, 4, 5, 6, 9, 10, 11, 8};
  return kind < sizeof(kCodes) / sizeof(kCodes[0]) ? kCodes[kind] : 0;
}

// The measuring sink: it adds up lengths and keeps no bytes. It must offer the same Put and Offset
// as Appender, since the put functions are templates run over either one.
class Counter {
 public:
  void Put(std::string_view bytes) noexcept { m_size += bytes.size(); }
  uint64_t Offset() const noexcept { return m_size; }

 private:
  uint64_t m_size = 0;
};

class Appender {
 public:
  // The size of out at the start is remembered so that offsets count from the start of the form,
  // even when out already holds other bytes. This keeps them equal to what Counter reports.
  explicit Appender(std::string& out) : m_out(out), m_base(out.size()) {}
  void Put(std::string_view bytes) { m_out.append(bytes); }
  uint64_t Offset() const noexcept { return m_out.size() - m_base; }

 private:
  std::string& m_out;
  size_t m_base;
};

template <class Sink>
void put32(Sink& sink, uint32_t value) {
  // Shifting the bytes out one by one gives little-endian order on any host.
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                         static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  sink.Put(std::string_view(bytes, 4));
}

// The offset of the byte after a record of body bytes that begins here, and its tag.
// Forms above kMaxDumpBytes are refused before they are built, so the offset fits.
template <class Sink>
void put_head(Sink& sink, uint64_t body, uint32_t tag) {
  // Offset is read before any of the head is put, so 8 is added for the head's own two numbers. An
  // object named "abc" right after the 8-byte header gets 8 + 8 + 3 = 19. The body size passed in
  // must match exactly what the caller puts next, or a reader following the offsets lands in the
  // wrong place.
  put32(sink, static_cast<uint32_t>(sink.Offset() + 8 + body));
  put32(sink, tag);
}

template <class Sink>
void put_utf16(Sink& sink, std::u16string_view units) {
  for (char16_t unit : units) {
    const char bytes[2] = {static_cast<char>(unit), static_cast<char>(unit >> 8)};
    sink.Put(std::string_view(bytes, 2));
  }
}

// "%04x: ", sixteen "%02x " or blank groups, then the bytes as characters.
template <class Sink>
void put_hex_block(Sink& sink, std::string_view data) {
  sink.Put("\n");
  for (size_t row = 0; row < data.size(); row += 16) {
    if (row != 0) sink.Put("\n");
    // One buffer serves all formatted parts of a row, each put before the next overwrites it.
    char line[6 + 16 * 3 + 16 + 1];
    size_t n = format_to(line, sizeof(line), "%04x: ", static_cast<unsigned>(row));
    sink.Put(std::string_view(line, n));
    for (size_t i = row; i < row + 16; ++i) {
      if (i < data.size()) {
        n = format_to(line, sizeof(line), "%02x ", static_cast<unsigned char>(data[i]));
        sink.Put(std::string_view(line, n));
      } else {
        // Three blanks stand for one missing "%02x " group, so the character column of a short
        // last row lines up with the rows above.
        sink.Put("   ");
      }
    }
    for (size_t i = row; i < row + 16; ++i) {
      char c = ' ';
      if (i < data.size()) {
        auto byte = static_cast<unsigned char>(data[i]);
        c = byte >= 0x15 && byte <= 0xFD ? data[i] : '.';
      }
      sink.Put(std::string_view(&c, 1));
    }
  }
}

template <class Sink>
void put_text_value(Sink& sink, const DumpProperty& p) {
  // The longest "%f" of a double has a sign, 309 digits, a point and 6 decimals; with the two
  // quotes that is 319 characters.
  char text[400];  // room for any double in "%f"
  size_t n = 0;
  switch (p.kind) {
    case kPropString:
      sink.Put("'");
      sink.Put(p.bytes);
      sink.Put("'");
      return;
    case kPropInt:
      n = format_to(text, sizeof(text), "'%d'", p.value.i);
      break;
    case kPropDouble:
      n = format_to(text, sizeof(text), "'%f'", p.value.d);
      break;
    case kPropChar:
      n = format_to(text, sizeof(text), "'%c'", p.value.c);
      break;
    case kPropWChar:
      n = format_to(text, sizeof(text), "'%C'", static_cast<int>(p.value.w));
      break;
    case kPropWString: {
      char* converted = nullptr;
      int length = asprintf_r(&converted, "'%S'", p.wide.c_str());
      if (converted == nullptr || length < 0) {
        D_RmFree(converted);
        // Leaving the value out would make the measured and built sizes differ, so a failed
        // conversion ends the whole form with an exception. The measuring pass converts too and
        // can throw the same way.
        throw std::bad_alloc();
      }
      sink.Put(std::string_view(converted, static_cast<size_t>(length)));
      D_RmFree(converted);
      return;
    }
    case kPropBool:
      // "TRUE " carries a blank so that both values take the same width.
      sink.Put(p.value.b ? "'TRUE '" : "'FALSE'");
      return;
    case kPropBinary:
      put_hex_block(sink, p.bytes);
      return;
    default:
      return;
  }
  sink.Put(std::string_view(text, n));
}

// Writes the object, its properties and then its children by recursion, each level indented by 3
// more spaces. An empty child is skipped, but it still counts as a child, so a parent holding
// nothing else is written with its BEGIN and END lines.
template <class Sink>
void put_text_object(Sink& sink, const DumpObject& object, size_t depth) {
  if (object.Empty()) return;
  const std::string indent(3 * depth, ' ');
  sink.Put("\n");
  sink.Put(indent);
  sink.Put("BEGIN OBJECT '");
  sink.Put(object.name);
  sink.Put("'\n");
  sink.Put(indent);
  sink.Put("Properties:\n");
  for (const DumpProperty& p : object.properties) {
    sink.Put(indent);
    sink.Put("- ");
    sink.Put(p.name);
    sink.Put(": ");
    put_text_value(sink, p);
    sink.Put("\n");
  }
  for (const auto& child : object.children) put_text_object(sink, *child, depth + 1);
  sink.Put(indent);
  sink.Put("END OBJECT '");
  sink.Put(object.name);
  sink.Put("'\n");
}

// The bytes put here must number exactly p.Length(), because the value's head with that length is
// already out.
template <class Sink>
void put_binary_value(Sink& sink, const DumpProperty& p) {
  switch (p.kind) {
    case kPropString:
    case kPropBinary:
      sink.Put(p.bytes);
      break;
    case kPropInt:
      put32(sink, static_cast<uint32_t>(p.value.i));
      break;
    case kPropDouble: {
      uint64_t bits;
      // The bits are copied unchanged and go out low half first, which makes the eight bytes one
      // little-endian 64-bit number.
      std::memcpy(&bits, &p.value.d, sizeof(bits));
      put32(sink, static_cast<uint32_t>(bits));
      put32(sink, static_cast<uint32_t>(bits >> 32));
      break;
    }
    case kPropChar:
      sink.Put(std::string_view(&p.value.c, 1));
      break;
    case kPropBool: {
      const char byte = p.value.b ? 1 : 0;
      sink.Put(std::string_view(&byte, 1));
      break;
    }
    case kPropWChar:
      put_utf16(sink, std::u16string_view(&p.value.w, 1));
      break;
    case kPropWString:
      put_utf16(sink, p.wide);
      break;
    default:
      break;
  }
}

// An object becomes a name record, a name and a value record for each property, the children's
// records, and an end record without a body. The object's offset passes only its name, so nesting
// shows only through the end records. A root "ab" with one int property "n" has records ending at
// 18, 27, 39 and 47, which is also the size of the form.
template <class Sink>
void put_binary_object(Sink& sink, const DumpObject& object) {
  if (object.Empty()) return;
  put_head(sink, object.name.size(), kTagObject);
  sink.Put(object.name);
  for (const DumpProperty& p : object.properties) {
    put_head(sink, p.name.size(), kTagProperty);
    sink.Put(p.name);
    put_head(sink, p.Length(), type_code(p.kind));
    put_binary_value(sink, p);
  }
  for (const auto& child : object.children) put_binary_object(sink, *child);
  put_head(sink, 0, kTagEnd);
}

template <class Sink>
void put_object(Sink& sink, const DumpObject& root, bool binary) {
  // Checked before the header is put, so that a root left out measures 0 rather than the 8 bytes
  // of a header.
  if (root.Empty()) return;
  if (binary) {
    sink.Put(kBinaryHeader);
    put_binary_object(sink, root);
  } else {
    sink.Put(kTextHeader);
    put_text_object(sink, root, 0);
  }
}

template <class Sink>
void put_graphics(Sink& sink, const std::vector<std::unique_ptr<GrRecord>>& records) {
  sink.Put(kBinaryHeader);
  for (const auto& r : records) {
    // The conditions for extra must mirror the ones that put the text or image below, since the
    // head goes out first. An image record without an image is written with its 24 fixed bytes
    // alone.
    uint64_t extra = 0;
    if (r->kind == kGrText) extra = r->text.size();
    if (r->kind == kGrImage && r->image) extra = 12 + r->image->pixels.size();
    // The 24 bytes are the six numbers that follow. A text record of 5 bytes right after the
    // header gets the offset 8 + 8 + 24 + 5 = 45.
    put_head(sink, 24 + extra, r->kind);
    for (uint32_t value : {r->x1, r->y1, r->x2, r->y2, r->attrB, r->attrA}) put32(sink, value);
    if (r->kind == kGrText) sink.Put(r->text);
    if (r->kind == kGrImage && r->image) {
      put32(sink, r->image->width);
      put32(sink, r->image->height);
      put32(sink, r->image->bitsPerPixel);
      sink.Put(r->image->pixels);
    }
  }
  // The closing 0 stands where the next record's offset would be, and no record can have offset 0.
  // An empty list therefore still gives 12 bytes, the header and this number.
  put32(sink, 0);
}

}  // namespace

uint64_t DumpProperty::Length() const noexcept {
  switch (kind) {
    case kPropString:
    case kPropBinary:
      return bytes.size();
    case kPropInt:
      return 4;
    case kPropDouble:
      return 8;
    case kPropChar:
    case kPropBool:
      return 1;
    case kPropWChar:
      return 2;
    case kPropWString:
      // The size counts UTF-16 units, and each is written as two bytes.
      return 2 * static_cast<uint64_t>(wide.size());
    default:
      return 0;
  }
}

uint64_t GrImage::Bytes(uint32_t bitsPerPixel, uint32_t width, uint32_t height) noexcept {
  // Each row is rounded up to whole bytes before the height is applied: 1 bit per pixel, width 10
  // and height 3 give 17 / 8 = 2 bytes a row, 6 in all.
  return (static_cast<uint64_t>(bitsPerPixel) * width + 7) / 8 * height;
}

uint64_t MeasureObject(const DumpObject& root, bool binary) {
  // Runs the same code as SerializeObject with a sink that only counts, so any change to the form
  // changes both together.
  Counter counter;
  put_object(counter, root, binary);
  return counter.Offset();
}

void SerializeObject(const DumpObject& root, bool binary, std::string& out) {
  Appender appender(out);
  put_object(appender, root, binary);
}

uint64_t MeasureGraphics(const std::vector<std::unique_ptr<GrRecord>>& records) noexcept {
  Counter counter;
  put_graphics(counter, records);
  return counter.Offset();
}

void SerializeGraphics(const std::vector<std::unique_ptr<GrRecord>>& records, std::string& out) {
  Appender appender(out);
  put_graphics(appender, records);
}

}  // namespace vek::log
