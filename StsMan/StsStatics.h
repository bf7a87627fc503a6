// Internal: the library's own settings objects, built by the load order: the
// boolean enumeration type and the three static settings, and their release when
// the settings root goes.
#pragma once

// Row 14: et_BOOL's elements, and their release at unload.
void StsBuildBoolEnumType();
void StsFreeBoolEnumType() noexcept;
// Rows 15, 18 and 19: the static settings. The last also hands the error
// recorder the readers of "Kernel.DumpError" and "Kernel.DumpErrorFile".
void StsBuildSettingVerticalDictionaries();
void StsBuildSettingDumpError();
void StsBuildSettingDumpErrorFile();
// Before the settings root is deleted: the error recorder goes back to the
// settings' defaults and the static settings forget their data.
void StsForgetStaticSettings() noexcept;
