// Object and graphics dumps: structured snapshots written to files of their own
// instead of log lines. ILogMan::CreateObjDump and ILogMan::CreateGrDump hand
// them out for the dump definitions of the log configuration; one object serves
// both interfaces.
#pragma once

#include <cstdint>

#include "VekCom.h"

// {79C20091-5F7D-494D-B3CC-EB0D1C9E4784}
inline constexpr IID IID_IObjDump = {
    0x79C20091, 0x5F7D, 0x494D, {0xB3, 0xCC, 0xEB, 0x0D, 0x1C, 0x9E, 0x47, 0x84}};
// {7A23D0FA-3C3B-47BB-84B8-9B955A45908F}
inline constexpr IID IID_IGrDump = {
    0x7A23D0FA, 0x3C3B, 0x47BB, {0x84, 0xB8, 0x9B, 0x95, 0x5A, 0x45, 0x90, 0x8F}};

// A tree of named objects with typed, named properties, written as text or in a
// binary form (as the dump definition says). Names and narrow texts are UTF-8,
// wide texts UTF-16. Querying IObjDump gives this interface, IGrDump or IUnknown
// the graphics interface of the same object.
struct IObjDump : IUnknown {
  // A new root object named name becomes the current object; an earlier tree is
  // dropped. ILogMan::CreateObjDump has already begun a root of the dump's name.
  virtual HRESULT BeginDump(const char* name) = 0;
  // Writes what was added to a new file "<name>_<hhmmss>_o.dat" (a tree) or
  // "..._g.dat" (graphics records, when there is no tree) in the library's
  // folder, replacing a file of the same second. What was added stays, so a
  // later call writes it again. E_FAIL with nothing to write, when memory runs
  // out, for a dump name that would leave the folder, or when the file is
  // written short; S_OK (and no file) when it cannot be created.
  virtual HRESULT WriteDump() = 0;
  // A new child of the current object becomes current; E_FAIL before BeginDump.
  virtual HRESULT BeginObject(const char* name) = 0;
  // The current object's parent becomes current; E_FAIL at the root.
  virtual HRESULT EndObject() = 0;
  // The adders append a property to the current object (names need not be
  // unique) and return S_OK; E_FAIL before BeginDump, for a null name or text,
  // or when memory runs out (nothing is added).
  virtual HRESULT AddBinary(const char* name, const void* data, int length) = 0;
  virtual HRESULT AddWString(const char* name, const char16_t* text) = 0;
  virtual HRESULT AddWChar(const char* name, char16_t value) = 0;
  virtual HRESULT AddChar(const char* name, char value) = 0;
  virtual HRESULT AddBool(const char* name, bool value) = 0;
  virtual HRESULT AddDouble(const char* name, double value) = 0;
  virtual HRESULT AddInt(const char* name, int value) = 0;
  virtual HRESULT AddString(const char* name, const char* text) = 0;

 protected:
  ~IObjDump() = default;
};

// A flat list of shapes, texts and images with coordinates and two attributes,
// written in a binary form. Records keep call order; an attribute applies to the
// shape and text records added after it is set.
struct IGrDump : IUnknown {
  // Does nothing (the records start with the object); S_OK.
  virtual HRESULT BeginDump(const char* name) = 0;
  // The same operation as IObjDump::WriteDump.
  virtual HRESULT WriteDump() = 0;
  // Attribute A, at most 32; E_FAIL (and no change) above.
  virtual HRESULT SetAttrA(unsigned value) = 0;
  virtual HRESULT Spare6() = 0;
  virtual HRESULT Spare7() = 0;
  virtual HRESULT SetAttrB(unsigned value) = 0;
  // The record adders return S_OK, or E_FAIL when memory runs out (nothing added).
  virtual HRESULT AddShape1(unsigned x1, unsigned y1, unsigned x2, unsigned y2) = 0;
  virtual HRESULT AddShape2(unsigned x1, unsigned y1, unsigned x2, unsigned y2) = 0;
  // A text at (x, y); E_FAIL for a null text.
  virtual HRESULT AddText(unsigned x, unsigned y, const char* text) = 0;
  virtual HRESULT Spare12() = 0;
  // An image at (x, y) of (bitsPerPixel * width + 7) / 8 * height bytes copied
  // from pixels (rows padded to whole bytes); the two reserved values are
  // ignored. E_FAIL for null pixels with a non-empty image, or an image too
  // large for the file format.
  virtual HRESULT AddImage(unsigned x, unsigned y, unsigned reserved1, unsigned reserved2,
                           unsigned bitsPerPixel, unsigned width, unsigned height, const void* pixels) = 0;

 protected:
  ~IGrDump() = default;
};
