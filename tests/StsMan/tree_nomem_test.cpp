// The settings tree when memory runs out part way through an insertion: a setting
// that the tree has taken is never handed back to the caller as not taken (the
// caller would delete it while a node still holds it).
#include <cstdlib>
#include <new>
#include <string>

#include "StsFixture.h"

namespace {

// Allocations of the calling thread fail once this many have succeeded (-1: off).
thread_local long t_allocationsLeft = -1;

}  // namespace

// A replacement pair of the global allocation functions over malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (t_allocationsLeft == 0) throw std::bad_alloc();
  if (t_allocationsLeft > 0) --t_allocationsLeft;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

class TreeNoMemTest : public StsTest {
 protected:
  // Adds a new setting under name with the n-th allocation failing. When the
  // insertion reports failure, no node at name may hold the setting, which is
  // then deleted as every caller does.
  void AddFailingAt(long n, const std::string& name) {
    auto* data = new CIntSettingData(STSF_USER, 7);
    t_allocationsLeft = n;
    CStsTreeNode* node = StsManRoot->AddChildNode(name.c_str(), data);
    t_allocationsLeft = -1;
    if (node != nullptr && node->GetSetting() == data) return;
    CStsTreeNode* holder = Find(name.c_str());
    if (holder != nullptr && holder->GetSetting() == data) {
      ADD_FAILURE() << name << ": reported as not taken after failing allocation " << n;
      return;  // deleting it would leave the node with a freed setting
    }
    delete data;
  }
};

TEST_F(TreeNoMemTest, ASettingTakenBeforeTheFailureStaysWithItsNode) {
  // An origin with a clone, so that an insertion has work to do after the new
  // node took the setting: the clone gets a copy of it.
  ASSERT_NE(StsManRoot->AddChildNode("Org.first", nullptr), nullptr);
  ASSERT_NE(Find("Org")->Cloning("Cpy"), nullptr);
  for (long n = 0; n < 64; ++n) {
    const std::string existing = "Org.s" + std::to_string(n);
    ASSERT_NE(StsManRoot->AddChildNode(existing.c_str(), nullptr), nullptr);
    AddFailingAt(n, existing);                                   // the node exists without setting
    AddFailingAt(n, "Org.f" + std::to_string(n) + ".leaf");  // the node is missing
  }
  // Without failures the clone gets its copy.
  AddFailingAt(-1, "Org.last");
  auto* copy = Find("Cpy.last");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->GetSetting(), nullptr);
  EXPECT_EQ(static_cast<CIntSettingData*>(copy->GetSetting())->GetValue(), 7);
}

TEST_F(TreeNoMemTest, ACloneCutShortByMemoryLeavesATreeThatCanBeDeleted) {
  Add("Src.a", new CIntSettingData(STSF_USER, 1));
  Add("Src.b.c", new CStringSettingData(STSF_USER, "text", nullptr));
  for (long n = 0; n < 64; ++n) {
    const std::string name = "Dst" + std::to_string(n);
    t_allocationsLeft = n;
    CStsTreeNode* clone = Find("Src")->Cloning(name.c_str());
    t_allocationsLeft = -1;
    if (clone != nullptr) {
      EXPECT_EQ(clone->GetCloneOrigin(), Find("Src"));
      EXPECT_EQ(clone->GetRootOfTree(), StsManRoot);
    }
  }
  // What the failed clones left behind goes with the tree; the sanitizer build
  // reports any copy that no node took.
  EXPECT_TRUE(StsManRoot->DeleteAllChildren(false));
}

}  // namespace
