// Test fixture of the settings manager: a fresh value store with collection 0 and
// an empty settings root for every test; at the end the tree and the store are
// torn down and no shared value buffer may be left.
#pragma once

#include <gtest/gtest.h>

#include "StsManData.h"
#include "StsManStore.h"
#include "StsManTree.h"
#include "StsMan/StsManLife.h"
#include "StsMan/StsStore.h"

class StsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RmSetSID(0);
    StsManQuit();
    StsManInit();
    ASSERT_NE(StsManRoot, nullptr);
    ASSERT_EQ(g_StsInitCount.load(), 0);
    RmInitSettingsCollection();
    ASSERT_EQ(SessionValid(0), 1);
  }

  void TearDown() override {
    RmSetSID(0);
    StsManQuit();
    StsManInit();
    while (g_StsInitCount.load() > 0) RmQuitSettingsCollection();
    EXPECT_EQ(StsRecordCount(), 0u);
    EXPECT_EQ(g_StsLiveBuffers.load(), 0) << "shared value buffers leaked";
  }

  // Adds data under name below the root and expects it to be taken.
  template <typename T>
  T* Add(const char* name, T* data) {
    CStsTreeNode* node = StsManRoot->AddChildNode(name, data);
    EXPECT_NE(node, nullptr) << name;
    EXPECT_EQ(node != nullptr ? node->GetSetting() : nullptr, data) << name;
    return data;
  }

  static CStsTreeNode* Find(const char* name) {
    bool found = false;
    CStsTreeNode* node = StsManRoot->SearchChildNode(name, &found);
    return found ? node : nullptr;
  }
};
