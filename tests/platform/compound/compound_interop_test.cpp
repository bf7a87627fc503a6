// Interoperability of the compound-file engine with independent readers and
// writers from Debian: python3-olefile and libgsf's gsf tool, both ways.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CompoundTestUtil.h"

namespace {

// Exchanges compound files with outside programs in both directions and compares what each side
// sees. Shell runs a command and collects its output, and Oracle uses it to run the Python script
// and record a failed exit. EngineDump walks a file through the storage interfaces and gives
// sorted text lines that must equal the script's output. Where the engine writes a file, an inner
// scope releases its objects before another program opens the result.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  // The status stays as the caller set it when the command cannot be started; callers begin with
  // -1, so this counts as a failure.
  if (p == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status != nullptr) *status = rc;
  return out;
}

std::string Oracle(const std::string& args) {
  int status = -1;
  const std::string out = Shell(std::string("/usr/bin/python3 ") + CFB_ORACLE + " " + args, &status);
  EXPECT_EQ(0, status) << "oracle failed: " << args << "\n" << out;
  return out;
}

// Encodes each UTF-16 unit by itself in one to three bytes, so names must not contain surrogate
// pairs. U+00E4 becomes C3 A4 and U+4E2D becomes E4 B8 AD.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The engine's view in the oracle's dump format, with every stream's bytes.
void EngineWalk(IStorage* storage, const std::string& prefix, std::vector<std::string>& lines,
                std::vector<std::pair<std::string, std::vector<uint8_t>>>* data) {
  for (const auto& [name, type] : List(storage)) {
    const std::string path = prefix + Utf8(name);
    if (type == STGTY_STORAGE) {
      // Storages have no bytes of their own, so the size and checksum columns hold zeros to keep
      // the line format uniform.
      lines.push_back(path + "\tstorage\t0\t0");
      Ptr<IStorage> sub;
      ASSERT_EQ(S_OK, storage->OpenStorage(name.c_str(), kRO, sub.Out()));
      EngineWalk(sub.Get(), path + "/", lines, data);
    } else {
      Ptr<IStream> s;
      ASSERT_EQ(S_OK, storage->OpenStream(name.c_str(), kRO, s.Out()));
      const auto bytes = ReadAll(s.Get());
      char line[64];
      snprintf(line, sizeof line, "\tstream\t%zu\t%08lx", bytes.size(),
               crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
      lines.push_back(path + line);
      // The bytes are kept only for a caller that asked for them, under the same path that the
      // dump line shows.
      if (data != nullptr) data->emplace_back(path, bytes);
    }
  }
}

std::string EngineDump(const std::string& file,
                       std::vector<std::pair<std::string, std::vector<uint8_t>>>* data = nullptr) {
  // This open is exclusive, so the caller must hold no object of the file. The root is released on
  // return, which frees the file for the next program.
  auto root = OpenFile(file, kRO);
  std::vector<std::string> lines;
  EngineWalk(root.Get(), "", lines, data);
  // Sorting the finished lines makes the comparison independent of the order in which either side
  // lists the elements.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The stream is released on return, so the caller can rename or destroy the element straight away.
void Fill(IStorage* parent, const std::u16string& name, size_t size, uint32_t seed) {
  Ptr<IStream> s;
  ASSERT_EQ(S_OK, parent->CreateStream(name.c_str(), kRW | STGM_CREATE, s.Out()));
  WriteAll(s.Get(), Pattern(size, seed));
}

TEST(CompoundInterop, EngineFilesReadByOlefileAndGsf) {
  {
    auto root = CreateFile("w.cfb");
    const size_t sizes[] = {0, 1, 4095, 4096, 4097, 70000, 9u << 20};
    for (size_t i = 0; i < std::size(sizes); ++i) Fill(root.Get(), U("s" + std::to_string(i)), sizes[i], i);
    Ptr<IStorage> many, nested, deeper;
    ASSERT_EQ(S_OK, root->CreateStorage(u"many", kRW, many.Out()));
    // Sizes rise in steps of 13, so item315 has 4095 bytes and stays in the mini stream, while
    // item316 has 4108 and takes regular sectors.
    for (int i = 0; i < 600; ++i) Fill(many.Get(), U("item" + std::to_string(i)), static_cast<size_t>(i * 13), i);
    ASSERT_EQ(S_OK, root->CreateStorage(u"N\u00e4h\u00e9 \u4e2d", kRW, nested.Out()));
    ASSERT_EQ(S_OK, nested->CreateStorage(u"deeper", kRW, deeper.Out()));
    Fill(deeper.Get(), u"leaf", 5000, 99);
    // Removals, renames and regrowth leave holes to reuse.
    for (int i = 0; i < 600; i += 3) ASSERT_EQ(S_OK, many->DestroyElement(U("item" + std::to_string(i)).c_str()));
    // item1 is still there because the loop above removed only multiples of three.
    ASSERT_EQ(S_OK, many->RenameElement(u"item1", u"renamed"));
    Fill(many.Get(), u"late", 20000, 7);
    ASSERT_EQ(S_OK, root->DestroyElement(u"s5"));
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> data;
  const std::string engine = EngineDump("w.cfb", &data);
  EXPECT_EQ(engine, Oracle("check w.cfb"));
  // gsf reads every stream's bytes alike.
  int checked = 0;
  for (const auto& [path, bytes] : data) {
    // Each check starts a process, so small streams are sampled, one in 25 by position, while
    // those of 4096 bytes or more are all compared. The counter comes first in the condition so
    // that it advances for each stream.
    if (checked++ % 25 != 0 && bytes.size() < 4096) continue;
    int status = -1;
    const std::string cat = Shell("gsf cat w.cfb '" + path + "'", &status);
    // The quotes in the command keep paths with spaces in one argument.
    ASSERT_EQ(0, status) << path;
    // Comparing inside EXPECT_TRUE keeps megabytes of binary data out of a failure message.
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == cat) << path;
  }
  const std::string list = Shell("gsf list w.cfb");
  EXPECT_NE(std::string::npos, list.find("many/renamed"));
  EXPECT_NE(std::string::npos, list.find("deeper/leaf"));
}

TEST(CompoundInterop, GsfFilesReadByTheEngine) {
  mkdir("tree", 0700);
  mkdir("tree/sub", 0700);
  mkdir("tree/sub/inner", 0700);
  const std::pair<std::string, size_t> files[] = {{"tree/empty", 0},     {"tree/a", 4095},
                                                  {"tree/b", 4096},      {"tree/c", 4097},
                                                  {"tree/sub/d", 100000}, {"tree/sub/inner/e", 3}};
  uint32_t seed = 1;
  // Seeds count up from 1 in list order, so tree/sub/d, the fifth file, gets seed 5, which the
  // last check of this test uses again.
  for (const auto& [path, size] : files) PutFileBytes(path, Pattern(size, seed++));
  int status = -1;
  Shell("gsf createole g.cfb tree 2>&1", &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ(Oracle("dump g.cfb"), EngineDump("g.cfb"));
  auto root = OpenFile("g.cfb", kRO);
  Ptr<IStorage> tree, sub;
  ASSERT_EQ(S_OK, root->OpenStorage(u"tree", kRO, tree.Out()));
  ASSERT_EQ(S_OK, tree->OpenStorage(u"sub", kRO, sub.Out()));
  Ptr<IStream> d;
  ASSERT_EQ(S_OK, sub->OpenStream(u"d", kRO, d.Out()));
  EXPECT_TRUE(ReadAll(d.Get()) == Pattern(100000, 5));
}

// Changes a file that another program laid out: x grows from 3000 to 12000 bytes, y goes away and
// z is new. The script must then accept the result and list the same contents as the engine.
TEST(CompoundInterop, GsfFilesModifiedByTheEngine) {
  mkdir("src", 0700);
  PutFileBytes("src/x", Pattern(3000, 1));
  PutFileBytes("src/y", Pattern(50000, 2));
  int status = -1;
  Shell("gsf createole m.cfb src 2>&1", &status);
  ASSERT_EQ(0, status);
  {
    auto root = OpenFile("m.cfb");
    Ptr<IStorage> src;
    ASSERT_EQ(S_OK, root->OpenStorage(u"src", kRW, src.Out()));
    Ptr<IStream> x;
    ASSERT_EQ(S_OK, src->OpenStream(u"x", kRW, x.Out()));
    ASSERT_EQ(S_OK, x->Seek(0, STREAM_SEEK_END, nullptr));
    WriteAll(x.Get(), Pattern(9000, 3));  // leaves the mini stream
    ASSERT_EQ(S_OK, src->DestroyElement(u"y"));
    Fill(src.Get(), u"z", 10, 4);
  }
  EXPECT_EQ(EngineDump("m.cfb"), Oracle("check m.cfb"));
}

TEST(CompoundInterop, OlefileWritesReadByTheEngine) {
  {
    auto root = CreateFile("o.cfb");
    Ptr<IStorage> dir;
    ASSERT_EQ(S_OK, root->CreateStorage(u"dir", kRW, dir.Out()));
    Fill(dir.Get(), u"small", 300, 1);
    Fill(dir.Get(), u"large", 12345, 2);
  }
  // The script runs after the scope above has closed the file. The stream sizes must come back
  // unchanged, with only the contents replaced.
  Oracle("overwrite o.cfb dir/small 11");
  Oracle("overwrite o.cfb dir/large 22");
  auto root = OpenFile("o.cfb", kRO);
  Ptr<IStorage> dir;
  ASSERT_EQ(S_OK, root->OpenStorage(u"dir", kRO, dir.Out()));
  for (const auto& [name, size, seed] : {std::tuple{u"small", 300, 11}, std::tuple{u"large", 12345, 22}}) {
    Ptr<IStream> s;
    ASSERT_EQ(S_OK, dir->OpenStream(name, kRO, s.Out()));
    std::vector<uint8_t> want(static_cast<size_t>(size));
    // Repeats the script's byte rule: seed 11 gives 11, 18, 25 and reaches 256, stored as 0, at
    // index 35.
    for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<uint8_t>((seed + 7 * i) % 256);
    EXPECT_TRUE(ReadAll(s.Get()) == want);
  }
}

TEST(CompoundInterop, VersionFourFilesReadAndModified) {
  Oracle("make-v4 v4.cfb");
  // The untouched file is compared first, so a reading fault shows up apart from one caused by the
  // changes below.
  EXPECT_EQ(Oracle("dump v4.cfb"), EngineDump("v4.cfb"));
  {
    auto root = OpenFile("v4.cfb");
    Ptr<IStream> big;
    ASSERT_EQ(S_OK, root->OpenStream(u"big", kRW, big.Out()));
    ASSERT_EQ(S_OK, big->Seek(0, STREAM_SEEK_END, nullptr));
    WriteAll(big.Get(), Pattern(20000, 1));
    Fill(root.Get(), u"added", 5000, 2);
    Fill(root.Get(), u"tiny", 5, 3);
  }
  EXPECT_EQ(Oracle("check v4.cfb"), EngineDump("v4.cfb"));
}

}  // namespace
