// The file register's handle ids and its answers while no handle is registered.
#include "FileManager/CSingleProcessFileRegister.h"

uint32_t CFileRegisterEX::GetHandleCount(std::u16string_view) const noexcept { return 0; }

bool CFileRegisterEX::CanOpen(std::u16string_view, uint32_t) const noexcept { return true; }

void* CFileRegisterEX::GetLockRecord(std::u16string_view, uint64_t&) const noexcept { return nullptr; }

void CFMRegister::Register(CFileHandle*) {}

void CFMRegister::Unregister(CFileHandle*) {}
