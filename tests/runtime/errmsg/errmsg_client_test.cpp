// load_UIlang_strings as a client calls it: the message file beside a copy of the
// library, loaded once per language, released, and names that are no language.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string RunHelper(const std::string& steps) {
  const std::string command = std::string(VEK_ERRMSG_HELPER) + " lib/libvantrel.so " + steps;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

TEST(UiLanguageClient, LoadsTheFileBesideTheLibrary) {
  fs::create_directory("lib");
  fs::copy_file(VEK_LIBRARY_FILE, "lib/libvantrel.so");
  std::ofstream("lib/ErrMsg_tt.txt") << "FILE_NOTFOUND_ERR = \"Datei fehlt\"\nFILE_OPEN_ERR\t'Nicht offen'\n";
  // Without the name check, language "x/../../zz" would read zz.txt from here.
  fs::create_directory("lib/ErrMsg_x");
  std::ofstream("zz.txt") << "FILE_NOTFOUND_ERR = \"outside the data folder\"\n";
  const char* notFound = "show:0x8004C104";
  const char* notOpen = "show:0x8004C103";
  // The same language twice reads the file once: it is gone by the second call.
  EXPECT_EQ(RunHelper(std::string("load:tt ") + notFound + " " + notOpen + " remove:lib/ErrMsg_tt.txt load:tt " +
                      notFound),
            "Datei fehlt\nNicht offen\nDatei fehlt\n");
  std::ofstream("lib/ErrMsg_tt.txt") << "FILE_NOTFOUND_ERR = \"Datei fehlt\"\n";
  EXPECT_EQ(RunHelper(std::string("load:tt free ") + notFound), "-\n");
  // A missing language file, and names that would leave the data folder.
  EXPECT_EQ(RunHelper(std::string("load:tt load:xx ") + notFound), "-\n");
  EXPECT_EQ(RunHelper(std::string("load:x/../../zz ") + notFound), "-\n");
  // The current language keeps 3 characters: "abcd" is not current after it
  // loaded, and loads again (and now finds no file).
  std::ofstream("lib/ErrMsg_abcd.txt") << "FILE_NOTFOUND_ERR = \"vier\"\n";
  EXPECT_EQ(RunHelper(std::string("load:abcd ") + notFound + " remove:lib/ErrMsg_abcd.txt load:abcd " + notFound),
            "vier\n-\n");
  fs::remove_all("lib");
  fs::remove("zz.txt");
}

}  // namespace
