// Basic types and the export macro shared by every public header of the library.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(VEK_BUILDING_LIBRARY)
#define VEK_API __attribute__((visibility("default")))
#else
#define VEK_API
#endif

// 32-bit result code of the whole kit: 0 is success, bit 31 set an error, a
// non-zero code with bit 31 clear a warning; bits 8..15 name the owning module.
typedef uint32_t VEKERR;

#define VEK_OK ((VEKERR)0)
#define VEK_IS_ERROR(code) ((((VEKERR)(code)) & 0x80000000u) != 0)
#define VEK_IS_WARNING(code) (((VEKERR)(code)) != 0 && !VEK_IS_ERROR(code))
#define VEK_MODULE_OF(code) ((((VEKERR)(code)) >> 8) & 0xFFu)
