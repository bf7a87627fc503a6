// ENCRYPT settings through the real crypt plug-in next to libvantrel.so: round
// trips, a fresh nonce per value, refused forgeries, texts the plug-in did not
// write, and the key file's own protection.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "StsManData.h"
#include "SettingText.h"
#include "StsManStore.h"
#include "StsManTree.h"
#include "VekReg.h"

namespace {


// XDG_CONFIG_HOME must be set before any test runs, because building a std::string from the null
// pointer that getenv returns for an unset variable is undefined.
std::string KeyFile() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/vantrel/tolm.key"; }

class CryptTest : public ::testing::Test {
 protected:
  void SetUp() override { RmInitSettingsCollection(); }
  void TearDown() override { RmQuitSettingsCollection(); }

  // Expects the tree to hand back the very object passed in, so a test can go on using its own
  // pointer as the setting in the tree.
  template <typename T>
  T* Add(const char* name, T* data) {
    EXPECT_EQ(AddChildNodeSPtr(name, data), data) << name;
    return data;
  }
};

TEST_F(CryptTest, RoundTripWithFreshNonce) {
  auto* secret = Add("Crypt.a.secret", new CStringSettingData(STSF_ENCRYPT, "", nullptr));
  // The tab and the two-byte UTF-8 letter give the printable-ASCII check below something to catch
  // if plain bytes came through.
  secret->SetValue("pass\tw\xc3\xb6rd");
  tagSTSIRC rc;
  const std::string first = TextOf(secret, &rc);
  ASSERT_EQ(rc, STSIRC_OK);
  EXPECT_EQ(first.rfind("TOLM1:", 0), 0u) << first;
  EXPECT_EQ(first.find("pass"), std::string::npos);
  for (char c : first) EXPECT_TRUE(c > 0x20 && c < 0x7f) << first;
  // Nothing is set between the two calls, so a different text shows that sealing happens anew on
  // each request.
  const std::string second = TextOf(secret);
  EXPECT_NE(first, second);

  auto* other = Add("Crypt.a.other", new CStringSettingData(STSF_ENCRYPT, "", nullptr));
  // Both texts open in a setting other than the one that wrote them, so a sealed text is not tied
  // to its setting's name.
  for (const std::string& stored : {first, second}) {
    ASSERT_EQ(other->SetValueAsString(stored.c_str()), STSIRC_OK);
    std::string value;
    ASSERT_TRUE(other->GetValueCopy(value));
    EXPECT_EQ(value, "pass\tw\xc3\xb6rd");
  }

  auto* number = Add("Crypt.a.number", new CIntSettingData(STSF_ENCRYPT, 7));
  const std::string sealed = TextOf(number);
  // Moves the value away from 7, so that the 7 expected below can only come from the sealed text.
  number->SetValue(0);
  ASSERT_EQ(number->SetValueAsString(sealed.c_str()), STSIRC_OK);
  EXPECT_EQ(number->GetValue(), 7);

  // The key file was made on first use, private to the user.
  struct stat st;
  ASSERT_EQ(stat(KeyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(CryptTest, ForgeriesAreRefusedAndForeignTextsKept) {
  auto* secret = Add("Crypt.b.secret", new CStringSettingData(STSF_ENCRYPT, "", nullptr));
  secret->SetValue("original");
  const std::string stored = TextOf(secret);
  ASSERT_GT(stored.size(), 20u);
  // "TOLM1:" fills indexes 0 to 5, so 6 is the first character after the prefix. The size check
  // above keeps the three positions apart and in range: a text of 21 characters would give 6, 10
  // and 17.
  for (size_t at : {size_t{6}, stored.size() / 2, stored.size() - 4}) {
    std::string forged = stored;
    // The character always changes, and to another base64 letter, so the refusal cannot be due to
    // a character outside the alphabet.
    forged[at] = forged[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(secret->SetValueAsString(forged.c_str()), STSIRC_BADTEXT) << at;
  }
  // The prefix decides: a text that carries it but does not decode is an error and is not taken as
  // plain text.
  EXPECT_EQ(secret->SetValueAsString("TOLM1:not base64!"), STSIRC_BADTEXT);
  std::string value;
  // The refused texts must have left the old value in place.
  ASSERT_TRUE(secret->GetValueCopy(value));
  EXPECT_EQ(value, "original");

  // A text the plug-in did not write is taken as the plain text, as typed.
  EXPECT_EQ(secret->SetValueAsString("typed\\tby hand"), STSIRC_OK);
  // The text passed in holds a backslash and a t, which the setting turns into one tab.
  ASSERT_TRUE(secret->GetValueCopy(value));
  EXPECT_EQ(value, "typed\tby hand");
  EXPECT_EQ(secret->SetValueAsString(""), STSIRC_OK);
  ASSERT_TRUE(secret->GetValueCopy(value));
  EXPECT_EQ(value, "");
}

// Texts through a reference to an ENCRYPT setting are the setting's sealed ones.
TEST_F(CryptTest, ReferencesEncryptAsTheirTarget) {
  auto* secret = Add("Crypt.r.secret", new CStringSettingData(STSF_ENCRYPT, "", nullptr));
  secret->SetValue("through a link");
  Add("Crypt.link", new CStringSettingData(STSF_SLINK, "Crypt.r", nullptr));
  bool found = false;
  // Looking up a name below the link yields a node whose setting is a reference to Crypt.r.secret.
  CStsTreeNode* node = StsManRoot->SearchChildNode("Crypt.link.secret", &found);
  ASSERT_TRUE(found);
  CBaseSettingData* ref = node->GetSetting();
  ASSERT_EQ(ref->GetType(), STS_REFERENCE);
  const std::string stored = TextOf(ref);
  EXPECT_EQ(stored.rfind("TOLM1:", 0), 0u) << stored;
  secret->SetValue("");
  ASSERT_EQ(ref->SetValueAsString(stored.c_str()), STSIRC_OK);
  std::string value;
  ASSERT_TRUE(secret->GetValueCopy(value));
  EXPECT_EQ(value, "through a link");
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The forms a key could be written in: its bytes, hex and base64.
std::vector<std::string> KeyForms(const std::string& key) {
  static const char kHex[] = "0123456789abcdef";
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string hex;
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes; 0xa7 gives "a7".
  for (unsigned char c : key) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  std::string b64;
  // Takes whole groups of three only, so a 32-byte key yields 40 characters from its first 30
  // bytes and no padding is needed.
  for (size_t i = 0; i + 2 < key.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(key[i]) << 16) | (static_cast<unsigned char>(key[i + 1]) << 8) |
                       static_cast<unsigned char>(key[i + 2]);
    // Cuts the 24 bits into four 6-bit indexes, highest first: the bytes 4d 61 6e give 19, 22, 5
    // and 46, which is "TWFu".
    for (int k = 18; k >= 0; k -= 6) b64.push_back(kB64[(v >> k) & 63]);
  }
  // Sixteen base64 characters stand for the first 12 key bytes, enough to recognise the key
  // however its encoding ends.
  return {key, hex, b64.substr(0, 16)};
}

TEST_F(CryptTest, SavedFilesHoldNoKeyAndLoadBack) {
  auto* secret = Add("Crypt.d.secret", new CStringSettingData(STSF_ENCRYPT, "", nullptr));
  secret->SetValue("hidden value");
  CStsTreeNode* root = StsManRoot;
  bool found = false;
  CStsTreeNode* d = root->SearchChildNode("Crypt.d", &found);
  ASSERT_TRUE(found);
  ASSERT_EQ(d->SaveSubtree("secret.txt", false, false), 1);
  ASSERT_EQ(d->SaveSubtreeToReg(HKEY_CURRENT_USER, "Software\\CryptTest", false, false), 1);
  const std::string saved = ReadFile("secret.txt");
  // The saved line carries the full name although the save began at Crypt.d, which is why the file
  // is loaded from the root below.
  EXPECT_NE(saved.find("Crypt.d.secret = TOLM1:"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("hidden"), std::string::npos);

  const std::string key = ReadFile(KeyFile());
  ASSERT_EQ(key.size(), 32u);
  // Canonical paths let the scan skip the key file even when it is reached under another spelling;
  // otherwise the key would be found in its own file.
  const std::filesystem::path keyPath = std::filesystem::canonical(KeyFile());
  int scanned = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv("VEK_TEST_SCRATCH"))) {
    if (!entry.is_regular_file() || std::filesystem::canonical(entry.path()) == keyPath) continue;
    const std::string content = ReadFile(entry.path().string());
    for (const std::string& form : KeyForms(key)) {
      EXPECT_EQ(content.find(form), std::string::npos) << entry.path();
    }
    EXPECT_EQ(content.find("hidden value"), std::string::npos) << entry.path();
    ++scanned;
  }
  EXPECT_GE(scanned, 2);  // the settings file and the registry hive at least

  secret->SetValue("");
  ASSERT_EQ(root->LoadSubtree("secret.txt", nullptr), 1);
  std::string value;
  ASSERT_TRUE(secret->GetValueCopy(value));
  EXPECT_EQ(value, "hidden value");
  secret->SetValue("");
  // Success is 0 here, whereas the two saves and LoadSubtree report it as 1.
  ASSERT_EQ(root->LoadSubtreeFromReg(HKEY_CURRENT_USER, "Software\\CryptTest"), 0);
  ASSERT_TRUE(secret->GetValueCopy(value));
  EXPECT_EQ(value, "hidden value");
}

// A stored text loaded before the module defines its ENCRYPT setting waits in a
// placeholder and is decrypted when the setting takes it over.
TEST_F(CryptTest, LoadedBeforeTheSettingExists) {
  auto* early = Add("Crypt.e.secret", new CStringSettingData(STSF_ENCRYPT, "", nullptr));
  // The backslash would reveal a value that is unescaped a wrong number of times on its way
  // through the placeholder.
  early->SetValue("late \\ value");
  const std::string stored = TextOf(early);
  ASSERT_EQ(stored.rfind("TOLM1:", 0), 0u);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream("late.txt", std::ios::binary) << ";PART\r\nCrypt.f.secret = " << stored << "\r\n";
  ASSERT_EQ(StsManRoot->LoadSubtree("late.txt", nullptr), 1);
  auto* late = Add("Crypt.f.secret", new CStringSettingData(STSF_ENCRYPT, "", nullptr));
  std::string value;
  ASSERT_TRUE(late->GetValueCopy(value));
  EXPECT_EQ(value, "late \\ value");
}

// Returns the first number the helper prints, or 1000 if it could not be started, 1001 if it
// printed no number and 1002 if it did not exit with 0. A bad exit overrides a number already
// read.
int RunHelper() {
  FILE* p = popen(VEK_CRYPT_HELPER, "r");
  if (p == nullptr) return 1000;
  int rc = 1000;
  if (std::fscanf(p, "%d", &rc) != 1) rc = 1001;
  const int status = pclose(p);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? rc : 1002;
}

TEST_F(CryptTest, KeyFileThatOthersCanReadIsRefused) {
  auto* secret = Add("Crypt.c.secret", new CStringSettingData(STSF_ENCRYPT, "x", nullptr));
  ASSERT_EQ(TextOf(secret).rfind("TOLM1:", 0), 0u);  // the key file exists now
  EXPECT_EQ(RunHelper(), STSIRC_OK);
  ASSERT_EQ(chmod(KeyFile().c_str(), 0644), 0);
  EXPECT_EQ(RunHelper(), STSIRC_NOCRYPT);
  ASSERT_EQ(chmod(KeyFile().c_str(), 0640), 0);
  EXPECT_EQ(RunHelper(), STSIRC_NOCRYPT);
  ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
  EXPECT_EQ(RunHelper(), STSIRC_OK);
  // A process whose first try met a refused key uses the key once it is put
  // right, without a restart.
  ASSERT_EQ(chmod(KeyFile().c_str(), 0644), 0);
  {
    // The helper itself sets the mode to 0600 between its two tries, so the file is private again
    // afterwards and the last refusal below comes from its size alone.
    FILE* p = popen(VEK_CRYPT_HELPER " retry", "r");
    ASSERT_NE(p, nullptr);
    int first = 1000;
    int second = 1000;
    EXPECT_EQ(std::fscanf(p, "%d %d", &first, &second), 2);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(first, STSIRC_NOCRYPT);
    EXPECT_EQ(second, STSIRC_OK);
  }
  // A key file of the wrong size is refused too, and never replaced.
  std::ofstream(KeyFile(), std::ios::app) << "x";
  EXPECT_EQ(RunHelper(), STSIRC_NOCRYPT);
  struct stat st;
  ASSERT_EQ(stat(KeyFile().c_str(), &st), 0);
  // The 32 key bytes plus the appended one: the helper neither cut nor rewrote the file. It stays
  // unusable for new processes, so tests that need a good key file have to run before this one.
  EXPECT_EQ(st.st_size, 33);
}

}  // namespace
