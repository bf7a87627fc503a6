// Loads the library named by the first argument and runs the message-loader
// steps named by the others, printing one line per "show": load:LANG, free,
// show:SYMBOL (the row's uiMessage, "-" when it has none).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "VekErr.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  auto load = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "load_UIlang_strings"));
  auto release = reinterpret_cast<void (*)()>(dlsym(lib, "free_UIlang_strings"));
  auto rows = reinterpret_cast<errsym* (*)(VEKERR)>(dlsym(lib, "FindErrSym"));
  if (load == nullptr || release == nullptr || rows == nullptr) return 4;
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    if (step.rfind("load:", 0) == 0) {
      load(step.c_str() + 5);
    } else if (step == "free") {
      release();
    } else if (step.rfind("remove:", 0) == 0) {
      std::remove(step.c_str() + 7);
    } else if (step.rfind("show:", 0) == 0) {
      const errsym* row = rows(static_cast<VEKERR>(std::stoul(step.substr(5), nullptr, 0)));
      std::printf("%s\n", row != nullptr && row->uiMessage != nullptr ? row->uiMessage : "-");
    } else {
      return 5;
    }
  }
  release();
  return 0;
}
