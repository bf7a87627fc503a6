// Loading the library at run time: a thread that existed before the load gets a
// fresh record on its first call, and the library unloads and loads again cleanly.
// This program does not link the library; it opens it by path.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Engine/Include/RmTls.h"

namespace {

using GetRecordFn = RMTLSDATA* (*)();
using EnterFn = int (*)(int);

class Library {
 public:
  Library() : m_handle(dlopen(VEK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  explicit operator bool() const { return m_handle != nullptr; }
  template <class F>
  F Get(const char* name) {
    return reinterpret_cast<F>(dlsym(m_handle, name));
  }

 private:
  void* m_handle;
};

TEST(RunTimeLoad, AThreadFromBeforeTheLoadGetsAFreshRecord) {
  std::promise<GetRecordFn> loaded;
  std::promise<void> done;
  RMTLSDATA* theirs = nullptr;
  // The thread exists before the library does; it waits until the library is there.
  std::thread early([&] {
    GetRecordFn get = loaded.get_future().get();
    theirs = get();
    EXPECT_EQ(theirs->m_SID, 0u);
    EXPECT_EQ(theirs->m_Error.m_First, 0u);
    EXPECT_EQ(theirs->m_Error.m_Last, 0u);
    EXPECT_STREQ(theirs->m_Error.m_Text.str(), "");
    EXPECT_EQ(theirs->m_ApiLevel, 0);
    EXPECT_EQ(get(), theirs);
  });
  {
    Library lib;
    ASSERT_TRUE(lib) << dlerror();
    auto get = lib.Get<GetRecordFn>("GetRmTLSData");
    ASSERT_NE(get, nullptr);
    RMTLSDATA* mine = get();
    loaded.set_value(get);
    early.join();  // its record is freed as the thread ends, while the library is loaded
    EXPECT_NE(theirs, mine);
  }
}

TEST(RunTimeLoad, UnloadAndLoadAgain) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Library lib;
    ASSERT_TRUE(lib) << dlerror();
    auto get = lib.Get<GetRecordFn>("GetRmTLSData");
    auto enter = lib.Get<EnterFn>("kVekEnterCriticalSection");
    auto leave = lib.Get<EnterFn>("kVekLeaveCriticalSection");
    ASSERT_TRUE(get && enter && leave);
    RMTLSDATA* record = get();
    EXPECT_EQ(record->m_SID, 0u);  // each load starts with fresh records
    record->m_SID = 5;
    EXPECT_EQ(enter(10), 0);
    EXPECT_EQ(leave(10), 0);
  }
}

}  // namespace
