// Setting value objects: the untyped pending placeholder CBaseSettingData and the
// kinds derived from it (int, double, narrow and wide string, int and double
// arrays, reference). A value lives in a store slot with one value per settings
// collection, in the object itself for GLOBAL settings, or nowhere yet (the
// default). Objects are made with new (or the factories), handed to the tree, and
// owned by their node from then on.
//
// Every value read and write takes the value section (numbered section 5). The
// text and array pointers that GetValue and GetWritableArray return are used after
// that lock is released: they stay valid only until the same collection's value
// is written again, possibly by another thread. Code that shares a setting
// between threads should read it with GetValueCopy instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StsManTypes.h"
#include "VekBase.h"

class CEnumType;
struct SEnumTypeElement;

// Called after a value write that changed the value, with the value section held.
typedef void (*STSONCHANGECB)(CBaseSettingData* data);

class VEK_API CBaseSettingData {
 public:
  // An untyped pending placeholder.
  CBaseSettingData();
  // A placeholder copy of source (with the clone flags when clone is set) that
  // keeps source's texts.
  CBaseSettingData(const CBaseSettingData* source, bool clone);
  virtual ~CBaseSettingData();
  CBaseSettingData(const CBaseSettingData&) = delete;
  CBaseSettingData& operator=(const CBaseSettingData&) = delete;

  // True while the setting has no slot (reads its default).
  virtual bool IsDefault() const;
  // The placeholder forgets the current collection's text.
  virtual void SetToDefault(bool force);
  // Copies the value between collections; true when there is nothing to copy.
  virtual bool CopyBetweenSessions(int fromSid, int toSid);
  virtual CStsTreeNode* GetSLinkNode();
  virtual void SetSLinkNode();
  // The current collection's value as text. With a null buffer *size receives the
  // size needed (NUL included) and the result is 0; a buffer of *size bytes that
  // is too short gets an empty text, -1 and the size needed.
  virtual tagSTSIRC GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size);
  // Stores text as the current collection's value.
  virtual tagSTSIRC SetValueAsStringWithoutEncrypt(const char* text);

  STSTYPES GetType() const { return m_type; }
  // True when every bit of mask is set in the flags.
  bool IsSetFlg(uint32_t mask) const { return (m_flags & mask) == mask; }
  CStsTreeNode* GetContainingNode() const { return m_node; }
  // Sets the node, then finds the link node (references).
  void SetContainingNode(CStsTreeNode* node);
  // Replaces the on-change callback (null removes it).
  void AddOnChangeCallback(STSONCHANGECB callback);
  // The node's client value; 0xFFFFFFFF without node.
  unsigned GetReservedData() const;
  // Sets the client value on the node's whole clone ring; false without node.
  bool SetReservedData(unsigned value);
  // Forgets the store slot without touching the store (after the store is gone).
  void DontCareJustSetToDefault();
  // 1 from construction until the object is complete; for client modules.
  bool IsPending() const { return m_pending != 0; }

  // The text operations with the crypt step for ENCRYPT settings.
  tagSTSIRC SetValueAsString(const char* text);
  tagSTSIRC GetValueAsString(char* buffer, unsigned* size);

  // A real setting adopting a placeholder: applies the placeholder's texts in
  // every collection that has one.
  void SetValuesFromPendingSetting(CBaseSettingData* pending);
  // Copies the texts of pending (a placeholder or STAYINPENDING setting) into this
  // object's text slot in every collection that has one.
  void CopyPendingValues(CBaseSettingData* pending);
  // Turns the texts of a STAYINPENDING setting into values; false for a
  // placeholder or a setting that is not STAYINPENDING.
  bool LeavePendingState();

 protected:
  // The current collection's slot address; the caller holds the value section.
  // Null with code 4 without a real slot.
  void* GetPointer_NOCS(tagSTSIRC* code) const;
  // Releases the pending text, the pending buffer and the slot.
  void RemovePendingValues();
  // Common body of CopyBetweenSessions: true without a real slot, else the slot
  // copied with `size` bytes (the texts while STAYINPENDING).
  bool ValueCopier(int fromSid, int toSid, unsigned size);
  // Map bits for a value slot of this setting.
  uint8_t SlotBits(uint8_t kindBits) const;
  // Releases the slot once (the value slot width of the kind).
  void FreeSlot(uint32_t width);
  // Runs the on-change callback.
  void Changed();

  friend struct CStsDataAccess;
  friend class CStsTreeNode;

  STSTYPES m_type;
  int32_t m_slot;  // >= 0 store slot; -1 none yet; -2 placeholder state; -3 GLOBAL
  uint32_t m_flags;
  CStsTreeNode* m_node;
  STSONCHANGECB m_onChange;
  char* m_pendingText;     // text of a GLOBAL placeholder or GLOBAL STAYINPENDING setting
  void* m_pendingBuffer;   // shared buffer of the text last stored, one reference
  uint8_t m_pending;
};

inline constexpr int32_t kStsSlotNone = -1;
inline constexpr int32_t kStsSlotPending = -2;
inline constexpr int32_t kStsSlotGlobal = -3;

class VEK_API CIntSettingData : public CBaseSettingData {
 public:
  // INT.
  CIntSettingData(uint32_t flags, int defaultValue);
  // ENUM over a new type built from elements, owned by the setting.
  CIntSettingData(uint32_t flags, const SEnumTypeElement* elements, int defaultValue);
  // BOOL over et_BOOL for a null type or et_BOOL; otherwise ENUM over type itself
  // (the caller keeps it alive) or, with ownCopy, over a private owned copy.
  CIntSettingData(uint32_t flags, const CEnumType* type, bool ownCopy, int defaultValue);
  // ENUM over a new owned type of the name/value pairs given, up to a null name.
  CIntSettingData(uint32_t flags, int defaultValue, const char* name, int value, ...);
  CIntSettingData(const CIntSettingData* source, bool clone);
  ~CIntSettingData() override;

  bool IsDefault() const override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int fromSid, int toSid) override;
  tagSTSIRC GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) override;
  tagSTSIRC SetValueAsStringWithoutEncrypt(const char* text) override;

  // The current collection's value; -1 when the lookup fails.
  int GetValue() const;
  void SetValue(int value);
  int GetDefault() const { return m_default; }
  // Only for a STAYINPENDING setting (else false).
  bool ChangeDefaultValue(int value);
  // Only for a STAYINPENDING setting (else false): drops an owned type, then null
  // gives INT, et_BOOL gives BOOL, another type ENUM over a private owned copy.
  bool ChangeEnumType(const CEnumType* type);
  // The same with a new owned type built from elements (null gives INT).
  bool ChangeEnumType(const SEnumTypeElement* elements);
  // The type's element array and count; nothing is written for INT.
  void GetEnumElements(const SEnumTypeElement** elements, int* count) const;
  // The enumeration type (et_BOOL for BOOL), null for INT.
  const CEnumType* GetEnumType() const { return m_enumType; }

 protected:
  friend struct CStsKindOps;
  int32_t m_default;
  int32_t m_global;
  CEnumType* m_enumType;
  uint8_t m_ownsType;
};

class VEK_API CDoubleSettingData : public CBaseSettingData {
 public:
  CDoubleSettingData(uint32_t flags, double defaultValue);
  CDoubleSettingData(const CDoubleSettingData* source, bool clone);
  ~CDoubleSettingData() override;

  bool IsDefault() const override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int fromSid, int toSid) override;
  tagSTSIRC GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) override;
  tagSTSIRC SetValueAsStringWithoutEncrypt(const char* text) override;

  // The current collection's value; -1.0 when the lookup fails.
  double GetValue() const;
  void SetValue(double value);
  double GetDefault() const { return m_default; }
  bool ChangeDefaultValue(double value);

 protected:
  friend struct CStsKindOps;
  double m_default;
  double m_global;
};

class VEK_API CStringSettingData : public CBaseSettingData {
 public:
  // With SLINK and a non-empty default, the default must name an existing node
  // (searched from linkBase, or from StsManRoot when null), else it becomes empty.
  CStringSettingData(uint32_t flags, const char* defaultValue, CStsTreeNode* linkBase);
  CStringSettingData(const CStringSettingData* source, bool clone);
  ~CStringSettingData() override;

  bool IsDefault() const override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int fromSid, int toSid) override;
  tagSTSIRC GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) override;
  tagSTSIRC SetValueAsStringWithoutEncrypt(const char* text) override;

  // The current collection's text, or null (no value, failed lookup). See the
  // file comment for how long the pointer stays valid.
  const char* GetValue() const;
  // Copies the current collection's text into out; false (out emptied) when the
  // setting has no text.
  bool GetValueCopy(std::string& out) const;
  // Null sets the default. A link (SLINK) accepts only the name of an existing
  // node that is neither a link nor a reference (else stores the empty text) and
  // then rebinds the references below it.
  void SetValue(const char* value);
  const char* GetDefault() const { return m_default; }
  bool ChangeDefaultValue(const char* value);

 protected:
  friend struct CStsKindOps;
  char* m_default;
  char* m_global;
};

class VEK_API CUStringSettingData : public CBaseSettingData {
 public:
  CUStringSettingData(uint32_t flags, const char16_t* defaultValue);
  CUStringSettingData(const CUStringSettingData* source, bool clone);
  ~CUStringSettingData() override;

  bool IsDefault() const override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int fromSid, int toSid) override;
  tagSTSIRC GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) override;
  tagSTSIRC SetValueAsStringWithoutEncrypt(const char* text) override;

  const char16_t* GetValue() const;
  bool GetValueCopy(std::u16string& out) const;
  void SetValue(const char16_t* value);
  const char16_t* GetDefault() const { return m_default; }
  bool ChangeDefaultValue(const char16_t* value);

 protected:
  friend struct CStsKindOps;
  char16_t* m_default;
  char16_t* m_global;
};

class VEK_API CIntArraySettingData : public CBaseSettingData {
 public:
  // ARRAY_INT of count elements; takes ownership of defaults (new[]; null: zeros).
  CIntArraySettingData(uint32_t flags, int count, int* defaults);
  // ARRAY_INT whose defaults are first and the following int arguments up to the
  // one equal to end (not kept) or count values; the rest 0.
  CIntArraySettingData(uint32_t flags, int count, int end, int first, ...);
  // SET with isSet (over et_BOOL for a null type); else ARRAY_BOOL for a null type
  // or et_BOOL, ARRAY_ENUM otherwise; the type kept or, with ownCopy, privately
  // copied and owned. Takes ownership of defaults as above.
  CIntArraySettingData(uint32_t flags, int count, int* defaults, bool isSet, const CEnumType* type, bool ownCopy);
  // SET or ARRAY_ENUM over a new owned type built from elements.
  CIntArraySettingData(uint32_t flags, int count, int* defaults, bool isSet, const SEnumTypeElement* elements);
  // SET or ARRAY_ENUM over a new owned type of the name/value pairs given.
  CIntArraySettingData(uint32_t flags, int count, int* defaults, bool isSet, const char* name, int value, ...);
  CIntArraySettingData(const CIntArraySettingData* source, bool clone);
  ~CIntArraySettingData() override;

  bool IsDefault() const override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int fromSid, int toSid) override;
  tagSTSIRC GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) override;
  tagSTSIRC SetValueAsStringWithoutEncrypt(const char* text) override;

  const int* GetValue() const;
  bool GetValueCopy(std::vector<int>& out) const;
  // Copies count elements from values; null sets the default.
  void SetValue(const int* values);
  const int* GetDefault() const { return m_default; }
  int GetSize() const { return m_count; }
  // Element i; 0xFFFFFFFF outside the array.
  int GetValAt(int i) const;
  // Default element i; 0xEFFFFFFF outside the array.
  int GetDefaultAt(int i) const;
  void SetValAt(int i, int value);
  void SetToDefaultAt(int i, bool force);
  // The current collection's array made private and returned for writing in
  // place (no callback runs); null for a STAYINPENDING setting.
  int* GetWritableArray();
  bool ChangeDefaultValue(const int* values);
  // The type's element array and count; nothing is written for ARRAY_INT.
  void GetEnumElements(const SEnumTypeElement** elements, int* count) const;
  const CEnumType* GetEnumType() const { return m_enumType; }

 protected:
  friend struct CStsKindOps;
  int32_t m_count;
  int32_t* m_default;
  int32_t* m_global;
  CEnumType* m_enumType;
  uint8_t m_ownsType;
};

class VEK_API CDoubleArraySettingData : public CBaseSettingData {
 public:
  CDoubleArraySettingData(uint32_t flags, int count, double* defaults);
  // The defaults from the double arguments (the first always kept) up to the one
  // equal to end (not kept) or count values; the rest 0.
  CDoubleArraySettingData(uint32_t flags, int count, double end, ...);
  CDoubleArraySettingData(const CDoubleArraySettingData* source, bool clone);
  ~CDoubleArraySettingData() override;

  bool IsDefault() const override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int fromSid, int toSid) override;
  tagSTSIRC GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) override;
  tagSTSIRC SetValueAsStringWithoutEncrypt(const char* text) override;

  const double* GetValue() const;
  bool GetValueCopy(std::vector<double>& out) const;
  void SetValue(const double* values);
  const double* GetDefault() const { return m_default; }
  int GetSize() const { return m_count; }
  // Element i; 4294967295.0 outside the array (also GetDefaultAt).
  double GetValAt(int i) const;
  double GetDefaultAt(int i) const;
  void SetValAt(int i, double value);
  void SetToDefaultAt(int i, bool force);
  double* GetWritableArray();
  bool ChangeDefaultValue(const double* values);

 protected:
  friend struct CStsKindOps;
  int32_t m_count;
  double* m_default;
  double* m_global;
};

// A setting that resolves to another setting: below a symbolic link, the setting
// at the corresponding place below the link's target, bound per collection.
class VEK_API CRefSettingData : public CBaseSettingData {
 public:
  explicit CRefSettingData(uint32_t flags);
  ~CRefSettingData() override;

  bool IsDefault() const override;
  void SetToDefault(bool force) override;
  bool CopyBetweenSessions(int fromSid, int toSid) override;
  CStsTreeNode* GetSLinkNode() override { return m_linkNode; }
  void SetSLinkNode() override;
  tagSTSIRC GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) override;
  tagSTSIRC SetValueAsStringWithoutEncrypt(const char* text) override;

  // The current collection's target, bound on demand through the link; null
  // when there is none.
  CBaseSettingData* GetValue();
  // Sets the current collection's target. A reference never targets a reference
  // (itself included): such a target is ignored.
  void SetValue(CBaseSettingData* target);
  // The first non-null target of the collections from 0 upwards; *examined (when
  // given) receives the number of collection records looked at.
  CBaseSettingData* GetFirstValidValue(int* examined);

 protected:
  CStsTreeNode* m_linkNode;
};

// Factories: the same objects as the constructors; arrays are copied from the
// caller's memory. DeleteSettingData deletes an object made by any of them.
VEK_API CBaseSettingData* CreateBaseSettingData();
VEK_API CIntSettingData* CreateIntSettingData(uint32_t flags, int defaultValue);
VEK_API CIntSettingData* CreateIntSettingData(uint32_t flags, const SEnumTypeElement* elements, int defaultValue);
VEK_API CIntSettingData* CreateIntSettingData(uint32_t flags, const CEnumType* type, bool ownCopy, int defaultValue);
VEK_API CDoubleSettingData* CreateDoubleSettingData(uint32_t flags, double defaultValue);
VEK_API CStringSettingData* CreateStringSettingData(uint32_t flags, const char* defaultValue,
                                                    CStsTreeNode* linkBase);
VEK_API CUStringSettingData* CreateUStringSettingData(uint32_t flags, const char16_t* defaultValue);
VEK_API CIntArraySettingData* CreateIntArraySettingData(uint32_t flags, int count, const int* defaults);
VEK_API CIntArraySettingData* CreateIntArraySettingData(uint32_t flags, int count, const int* defaults, bool isSet,
                                                        const CEnumType* type, bool ownCopy);
VEK_API CIntArraySettingData* CreateIntArraySettingData(uint32_t flags, int count, const int* defaults, bool isSet,
                                                        const SEnumTypeElement* elements);
VEK_API CDoubleArraySettingData* CreateDoubleArraySettingData(uint32_t flags, int count, const double* defaults);
VEK_API void DeleteSettingData(CBaseSettingData* data);
