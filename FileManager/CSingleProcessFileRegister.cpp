// The file register's handle ids and its answers while no handle is registered.
#include "FileManager/CSingleProcessFileRegister.h"

uint32_t CFileRegisterEX::GetHandleCount(const std::u16string&) const noexcept { return 0; }

bool CFileRegisterEX::CanOpen(const std::u16string&, uint32_t) const noexcept { return true; }

void* CFileRegisterEX::GetLockRecord(const std::u16string&, uint64_t&) const noexcept { return nullptr; }

void CFMRegister::Register(CFileHandle*) {}

void CFMRegister::Unregister(CFileHandle*) {}
