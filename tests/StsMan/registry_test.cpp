// The registry store (hive file form, handles, atomic updates from two processes)
// and the settings saved to and loaded from registry keys.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StsFixture.h"
#include "StsMan/StsPersist.h"
#include "platform/Registry.h"

namespace reg = vek::platform;

namespace {

// The environment variable must be set before a test runs, because the string is built straight
// from what getenv returns. It is read on each call, so nothing here keeps an old path.
std::string HiveDir() { return std::getenv("VANTREL_REGISTRY_DIR"); }
std::string UserHive() { return HiveDir() + "/user.reg"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "name=data" for each value of a key, through a fresh handle; a text's NUL is
// left out.
std::vector<std::string> Values(HKEY root, const char* subkey) {
  std::vector<std::string> out;
  HKEY key = nullptr;
  // A key that cannot be opened gives an empty list, just as a key without values does, so a
  // caller that expects nothing cannot tell the two apart.
  if (reg::reg_open_key(root, subkey, &key) != reg::kRegOk) return out;
  // The loop ends at the first result other than kRegOk. That is normally the end of the values,
  // but a name or a data block too long for its 512-byte buffer would also cut the list short
  // there.
  for (uint32_t i = 0;; ++i) {
    char name[512];
    char data[512];
    // Both sizes go in as the room available and come back as the length used, so they must be set
    // afresh for each value.
    uint32_t nameLength = sizeof name;
    uint32_t dataSize = sizeof data;
    uint32_t type = 0;
    if (reg::reg_enum_value(key, i, name, &nameLength, &type, data, &dataSize) != reg::kRegOk) break;
    // Only a text loses its final NUL; a binary value keeps each byte, trailing zeros included.
    if (type == reg::kRegSz && dataSize > 0 && data[dataSize - 1] == 0) --dataSize;
    out.push_back(std::string(name, nameLength) + "=" + std::string(data, dataSize));
  }
  reg::reg_close_key(key);
  return out;
}

// The size passed counts the NUL, so "1" is stored as two bytes. A null name sets the key's
// unnamed value, which the hive file writes as "@" and Values lists with nothing before the "=".
long SetText(HKEY key, const char* name, const std::string& text) {
  return reg::reg_set_value(key, name, reg::kRegSz, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// Expects parents before children, each with a header of its own even when it holds no value, and
// values in the order they were first set. Control characters become \x and two hex digits, quotes
// and backslashes get a backslash, and a type other than text is written as hex with its type
// number.
TEST(RegistryStoreTest, HiveFileFormAndEscapes) {
  HKEY key = nullptr;
  ASSERT_EQ(reg::reg_create_key(HKEY_CURRENT_USER, "Software\\Form\\Key", &key), reg::kRegOk);
  ASSERT_EQ(SetText(key, nullptr, "PART"), reg::kRegOk);
  ASSERT_EQ(SetText(key, "plain", "text"), reg::kRegOk);
  ASSERT_EQ(SetText(key, "odd \"name\"\\", "line\nbreak\t\"q\"\\"), reg::kRegOk);
  // The zero in the middle shows that binary data goes by its size and does not end at a NUL.
  const char bytes[3] = {1, 0, 2};
  ASSERT_EQ(reg::reg_set_value(key, "bin", 3, bytes, 3), reg::kRegOk);
  ASSERT_EQ(SetText(key, "PLAIN", "replaced"), reg::kRegOk);  // same value, other case
  // The close has to come before the file is read, since that is when a handle's new values become
  // visible to others.
  ASSERT_EQ(reg::reg_close_key(key), reg::kRegOk);
  EXPECT_EQ(ReadFile(UserHive()),
            "; vantrel registry hive (UTF-8)\n"
            "\n[Software]\n"
            "\n[Software\\Form]\n"
            "\n[Software\\Form\\Key]\n"
            "@=\"PART\"\n"
            "\"plain\"=\"replaced\"\n"
            "\"odd \\\"name\\\"\\\\\"=\"line\\x0abreak\\x09\\\"q\\\"\\\\\"\n"
            "\"bin\"=hex(3):01,00,02\n");
  // The masks below drop the file type bits and leave the permissions: the hive is open to its
  // owner alone, and so is its folder.
  struct stat st;
  ASSERT_EQ(stat(UserHive().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(HiveDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Read back through a handle: names keep their first case, types and bytes.
  EXPECT_EQ(Values(HKEY_CURRENT_USER, "software\\FORM\\key"),
            (std::vector<std::string>{"=PART", "plain=replaced", "odd \"name\"\\=line\nbreak\t\"q\"\\",
                                      std::string("bin=\1\0\2", 7)}));
}

// Walks a handle through its life: failed opens, refused names, a handle the store never gave out,
// use after close, and deletion.
TEST(RegistryStoreTest, HandlesAndKeys) {
  HKEY key = nullptr;
  EXPECT_EQ(reg::reg_open_key(HKEY_CURRENT_USER, "Software\\Missing", &key), reg::kRegNotFound);
  EXPECT_EQ(key, nullptr);
  // The name holds two backslashes in a row, so one part of the path is empty. The next line tries
  // a line break inside a name; both are refused before a key is made.
  EXPECT_EQ(reg::reg_create_key(HKEY_CURRENT_USER, "a\\\\b", &key), reg::kRegInvalidParameter);
  EXPECT_EQ(reg::reg_create_key(HKEY_CURRENT_USER, "a\nb", &key), reg::kRegInvalidParameter);
  // A number that no create or open call returned. The store must answer with an error instead of
  // treating it as a pointer.
  HKEY made = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(SetText(made, "x", "y"), reg::kRegInvalidHandle);
  EXPECT_EQ(reg::reg_close_key(made), reg::kRegInvalidHandle);

  ASSERT_EQ(reg::reg_create_key(HKEY_CURRENT_USER, "Software\\H", &key), reg::kRegOk);
  // Keys can be opened relative to another open key, not just to a root.
  HKEY sub = nullptr;
  ASSERT_EQ(reg::reg_create_key(key, "Sub", &sub), reg::kRegOk);
  ASSERT_EQ(SetText(sub, "v", "1"), reg::kRegOk);
  ASSERT_EQ(reg::reg_close_key(sub), reg::kRegOk);
  EXPECT_EQ(SetText(sub, "v", "2"), reg::kRegInvalidHandle);  // closed handles stay refused

  // Sizes: too short a name or data buffer gives the sizes needed.
  ASSERT_EQ(reg::reg_open_key(key, "sub", &sub), reg::kRegOk);
  char name[1];
  char data[1];
  uint32_t nameLength = sizeof name;
  uint32_t dataSize = sizeof data;
  EXPECT_EQ(reg::reg_enum_value(sub, 0, name, &nameLength, nullptr, data, &dataSize), reg::kRegMoreData);
  // When the buffer is too short, both sizes count the NUL: "v" and "1" need two bytes each. On
  // success the name length leaves the NUL out, which is what Values relies on.
  EXPECT_EQ(nameLength, 2u);
  EXPECT_EQ(dataSize, 2u);
  nameLength = 8;
  // Index 1 is one past the only value, so this is the normal end of an enumeration.
  EXPECT_EQ(reg::reg_enum_value(sub, 1, name, &nameLength, nullptr, nullptr, nullptr), reg::kRegNoMoreItems);
  ASSERT_EQ(reg::reg_close_key(sub), reg::kRegOk);

  // A key with subkeys is not deleted; without them it is.
  EXPECT_EQ(reg::reg_delete_key(HKEY_CURRENT_USER, "Software\\H"), reg::kRegAccessDenied);
  // The deletion goes through the parent's handle and ignores case. It shows at once to the next
  // open, without closing the parent first.
  EXPECT_EQ(reg::reg_delete_key(key, "SUB"), reg::kRegOk);
  EXPECT_EQ(reg::reg_open_key(key, "Sub", &sub), reg::kRegNotFound);
  EXPECT_EQ(reg::reg_delete_key(key, "Sub"), reg::kRegNotFound);
  EXPECT_EQ(reg::reg_close_key(key), reg::kRegOk);

  // The machine hive is a file of its own.
  ASSERT_EQ(reg::reg_create_key(HKEY_LOCAL_MACHINE, "Software\\M", &key), reg::kRegOk);
  ASSERT_EQ(SetText(key, "m", "1"), reg::kRegOk);
  ASSERT_EQ(reg::reg_close_key(key), reg::kRegOk);
  EXPECT_NE(ReadFile(std::string(std::getenv("VANTREL_MACHINE_REGISTRY_DIR")) + "/machine.reg").find("\"m\"=\"1\""),
            std::string::npos);
  // The same path under the user root must stay empty, which shows that the two roots do not share
  // keys.
  EXPECT_TRUE(Values(HKEY_CURRENT_USER, "Software\\M").empty());
}

TEST(RegistryStoreTest, HandlesSeeTheKeyAsOpenedUntilClosed) {
  HKEY writer = nullptr;
  HKEY reader = nullptr;
  ASSERT_EQ(reg::reg_create_key(HKEY_CURRENT_USER, "Software\\View", &writer), reg::kRegOk);
  ASSERT_EQ(reg::reg_open_key(HKEY_CURRENT_USER, "Software\\View", &reader), reg::kRegOk);
  ASSERT_EQ(SetText(writer, "w", "1"), reg::kRegOk);
  // The writer's value is still private to its handle, so a fresh handle opened now finds nothing.
  EXPECT_EQ(Values(HKEY_CURRENT_USER, "Software\\View").size(), 0u);
  ASSERT_EQ(reg::reg_close_key(writer), reg::kRegOk);
  EXPECT_EQ(Values(HKEY_CURRENT_USER, "Software\\View").size(), 1u);
  char name[8];
  uint32_t nameLength = sizeof name;
  // The reader was opened before the writer closed and keeps the view from that moment, so it has
  // no value even at index 0. Only a handle opened later sees "w".
  EXPECT_EQ(reg::reg_enum_value(reader, 0, name, &nameLength, nullptr, nullptr, nullptr), reg::kRegNoMoreItems);
  EXPECT_EQ(reg::reg_close_key(reader), reg::kRegOk);
}

// Two processes update one key at once, each its own values: none is lost.
TEST(RegistryStoreTest, TwoWritersLoseNoUpdate) {
  constexpr int kRounds = 40;
  // The pipe is a starting gate: each child blocks on a one-byte read until the parent writes.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      // With its own write end closed, a child gets end of file instead of waiting for ever if the
      // parent goes away. The exit codes 3 to 6 tell which step failed.
      close(ready[1]);
      char go;
      if (read(ready[0], &go, 1) != 1) _exit(3);
      // Each round opens, sets one value and closes, so the two processes have 40 chances each to
      // overwrite the other's update with an older view of the key.
      for (int i = 0; i < kRounds; ++i) {
        HKEY key = nullptr;
        if (reg::reg_create_key(HKEY_CURRENT_USER, "Software\\Race", &key) != reg::kRegOk) _exit(4);
        const std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
        if (SetText(key, name.c_str(), std::to_string(i)) != reg::kRegOk) _exit(5);
        if (reg::reg_close_key(key) != reg::kRegOk) _exit(6);
      }
      // _exit keeps the child from running the test program's remaining tests and its exit
      // handlers.
      _exit(0);
    }
  }
  close(ready[0]);
  // Two bytes, one for each child.
  ASSERT_EQ(write(ready[1], "gg", 2), 2);  // both start together
  close(ready[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const std::vector<std::string> values = Values(HKEY_CURRENT_USER, "Software\\Race");
  std::set<std::string> names;
  for (const std::string& v : values) names.insert(v.substr(0, v.find('=')));
  // 40 names from each process make 80. A set is used so that a value listed twice could not hide
  // a lost one.
  EXPECT_EQ(names.size(), 2u * kRounds);
  EXPECT_EQ(names.count("p0_0") + names.count("p1_39"), 2u);
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(HiveDir())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

class RegistrySettingsTest : public StsTest {};

TEST_F(RegistrySettingsTest, SaveAndLoadAKey) {
  auto* n = Add("Rg.n", new CIntSettingData(0, 1));
  auto* hidden = Add("Rg.hidden", new CIntSettingData(STSF_HIDDEN, 2));
  auto* text = Add("Rg.text", new CStringSettingData(0, "", nullptr));
  // Its value differs from its default, so only the DONTSAVE flag can keep it out of the key.
  Add("Rg.nosave", new CIntSettingData(STSF_DONTSAVE, 3))->SetValue(4);
  n->SetValue(5);
  text->SetValue("a\"b");
  ASSERT_EQ(Find("Rg")->SaveSubtreeToReg(HKEY_CURRENT_USER, "Software\\Vek\\Settings", false, false), 1);
  EXPECT_EQ(Values(HKEY_CURRENT_USER, "Software\\Vek\\Settings"),
            (std::vector<std::string>{"=PART", "Rg.n=5", "Rg.text=a\"b"}));
  // A full save writes the HIDDEN setting at its default too; the old values go.
  ASSERT_EQ(Find("Rg")->SaveSubtreeToReg(HKEY_CURRENT_USER, "Software\\Vek\\Settings", true, false), 1);
  // The four are the unnamed header value, Rg.hidden, Rg.n and Rg.text.
  EXPECT_EQ(Values(HKEY_CURRENT_USER, "Software\\Vek\\Settings").size(), 4u);
  EXPECT_NE(ReadFile(UserHive()).find("\"Rg.hidden\"=\"2\""), std::string::npos);

  // Moves the settings away from the saved values, so the checks after the load can pass only if
  // the load put them back.
  n->SetValue(0);
  text->SetValue("");
  hidden->SetValue(0);
  EXPECT_EQ(StsManRoot->LoadSubtreeFromReg(HKEY_CURRENT_USER, "Software\\Vek\\Settings"), -1);  // "FULL"
  EXPECT_EQ(n->GetValue(), 5);
  EXPECT_EQ(hidden->GetValue(), 2);
  std::string got;
  text->GetValueCopy(got);
  EXPECT_EQ(got, "a\"b");

  // The results of a load differ by case: 0 for a key saved in part, -1 for a full one as above, 1
  // for a key that does not exist.
  ASSERT_EQ(Find("Rg.n")->SaveSubtreeToReg(HKEY_CURRENT_USER, "Software\\Vek\\Part", false, false), 1);
  EXPECT_EQ(StsManRoot->LoadSubtreeFromReg(HKEY_CURRENT_USER, "Software\\Vek\\Part"), 0);
  EXPECT_EQ(StsManRoot->LoadSubtreeFromReg(HKEY_CURRENT_USER, "Software\\Vek\\Missing"), 1);
}

static size_t CountNodes(const CStsTreeNode* node) {
  // Starts at 1 for the node itself; passing null asks for the first child, and passing a child
  // asks for the one after it.
  size_t n = 1;
  for (CStsTreeNode* c = node->EnumerateChildNodes(nullptr, true); c != nullptr;
       c = node->EnumerateChildNodes(c, true)) {
    n += CountNodes(c);
  }
  return n;
}

// Clone values that would double the tree per value: those past the load's
// budget are not applied (-2), the other values still are.
TEST_F(RegistrySettingsTest, ClonesThatDoubleTheTreeAreNotApplied) {
  constexpr int kLevels = 16;
  std::string deepest;
  for (int i = 0; i < kLevels; ++i) deepest += "Z.";
  HKEY key = nullptr;
  ASSERT_EQ(reg::reg_create_key(HKEY_CURRENT_USER, "Software\\Double", &key), reg::kRegOk);
  ASSERT_EQ(SetText(key, (deepest + "v").c_str(), "1"), reg::kRegOk);
  // Works from the deepest level up, so each clone copies the one made before it. The innermost Z
  // has 2 nodes with its "v"; the levels above hold 5, 11, 23 and so on, each twice the last plus
  // one.
  for (int k = kLevels; k > 0; --k) {
    // Each level takes two characters: k = 16 keeps 30 of them, fifteen times "Z.", and k = 1
    // leaves the empty string, giving "Zb : Z *".
    const std::string parent = deepest.substr(0, 2 * (k - 1));
    ASSERT_EQ(SetText(key, (parent + "Zb : " + parent + "Z *").c_str(), ""), reg::kRegOk);
  }
  // Set after the clones, so finding it later shows that the load went on past the refused ones.
  ASSERT_EQ(SetText(key, "After", "2"), reg::kRegOk);
  ASSERT_EQ(reg::reg_close_key(key), reg::kRegOk);
  EXPECT_EQ(StsManRoot->LoadSubtreeFromReg(HKEY_CURRENT_USER, "Software\\Double"), -2);
  ASSERT_NE(Find("Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Z.Zb"), nullptr);
  EXPECT_NE(Find("After"), nullptr);
  EXPECT_LE(CountNodes(StsManRoot), vek::sts::kLoadCloneNodes + kLevels + 100);
}

TEST_F(RegistrySettingsTest, RejectedValuesPlaceholdersAndClones) {
  auto* n = Add("Rj.n", new CIntSettingData(0, 1));
  Add("Rj.A.x", new CIntSettingData(0, 7));
  HKEY key = nullptr;
  ASSERT_EQ(reg::reg_create_key(HKEY_CURRENT_USER, "Software\\Reject", &key), reg::kRegOk);
  ASSERT_EQ(SetText(key, nullptr, "FULL"), reg::kRegOk);
  // Too large for a 32-bit int, so the setting keeps its 1 and the load reports a rejected value.
  ASSERT_EQ(SetText(key, "Rj.n", "99999999999"), reg::kRegOk);
  ASSERT_EQ(SetText(key, "Rj.later", "6"), reg::kRegOk);
  ASSERT_EQ(SetText(key, "Rj.B : Rj.A *", ""), reg::kRegOk);
  ASSERT_EQ(SetText(key, "Rj.B.x : Rj.A.x", "8"), reg::kRegOk);
  ASSERT_EQ(reg::reg_close_key(key), reg::kRegOk);
  // The rejected value decides the result: -2 is returned although the "FULL" header alone would
  // give -1.
  EXPECT_EQ(StsManRoot->LoadSubtreeFromReg(HKEY_CURRENT_USER, "Software\\Reject"), -2);
  EXPECT_EQ(n->GetValue(), 1);
  ASSERT_NE(Find("Rj.later"), nullptr);
  EXPECT_EQ(Find("Rj.later")->GetSetting()->GetType(), STS_UNDEFINED);
  ASSERT_NE(Find("Rj.B.x"), nullptr);
  EXPECT_EQ(Find("Rj.B")->GetCloneOrigin(), Find("Rj.A"));
  EXPECT_EQ(static_cast<CIntSettingData*>(Find("Rj.B.x")->GetSetting())->GetValue(), 8);

  // Saved again, the clone comes out in the same forms.
  ASSERT_EQ(Find("Rj")->SaveSubtreeToReg(HKEY_CURRENT_USER, "Software\\Again", false, false), 1);
  const std::vector<std::string> values = Values(HKEY_CURRENT_USER, "Software\\Again");
  // The clone mark is all in the value's name and its data is empty, so the entry ends with the
  // "=" that Values adds.
  EXPECT_NE(std::find(values.begin(), values.end(), "Rj.B : Rj.A *="), values.end());
  EXPECT_NE(std::find(values.begin(), values.end(), "Rj.B.x : Rj.A.x=8"), values.end());
}

}  // namespace
