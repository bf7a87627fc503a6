// Registry key handles, as the settings manager's registry load and save take
// them. The registry is the library's own store: each hive is one text file, the
// current user's in $VANTREL_REGISTRY_DIR (default ~/.config/vantrel/registry/),
// the machine's in $VANTREL_MACHINE_REGISTRY_DIR (default /etc/vantrel/registry/).
#pragma once

#include <cstdint>

typedef struct VEKHKEY__* HKEY;

// The predefined root keys.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
