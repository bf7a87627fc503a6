// Unloading the library stops the tidy-up workers: this program opens
// libvantrel.so by path, starts the workers and closes the library again.
#include <dirent.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace {

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(FastMemUnload, NoWorkerOutlivesTheLibrary) {
  const int before = ThreadCount();
  void* lib = dlopen(VEK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(lib, "D_alloc_small"));
  auto release = reinterpret_cast<void (*)(void*, size_t)>(dlsym(lib, "D_free_small"));
  auto tidy = reinterpret_cast<void (*)()>(dlsym(lib, "tidyup_fastmem"));
  ASSERT_TRUE(alloc != nullptr && release != nullptr && tidy != nullptr);
  release(alloc(16), 16);
  tidy();
  EXPECT_EQ(ThreadCount(), before + 4);
  ASSERT_EQ(dlclose(lib), 0);
  EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
