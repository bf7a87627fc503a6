// Helper process for the per-process temporary folder: makes it, fills it, and
// prints its path; the library removes it when the process ends.
//   make VICTIM    fill the folder (files, a sub-folder, a link to VICTIM)
//   fork           also fork a child that ends through exit(); print "kept"
//                  when the folder survived the child, else "gone"
//   dotfile        leave a file whose name begins with '.' inside
//   planted        only print the result code of the lookup
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "RmFolders.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  char path[4096];
  VEKERR code = RmGetProcessTemp(path, sizeof path);
  if (mode == "planted") {
    std::printf("%#x %s\n", code, path);
    return 0;
  }
  if (code != 0) return 3;
  std::string dir = path;
  std::printf("%s\n", dir.c_str());
  std::fflush(stdout);
  if (mode == "make" && argc == 3) {
    std::ofstream(dir + "file") << "x";
    ::mkdir((dir + "sub").c_str(), 0700);
    std::ofstream(dir + "sub/inner") << "y";
    if (::symlink(argv[2], (dir + "victim-link").c_str()) != 0) return 4;
  } else if (mode == "fork") {
    pid_t child = ::fork();
    if (child == 0) std::exit(0);  // runs the library's unload handlers in the child
    int status = 0;
    ::waitpid(child, &status, 0);
    struct stat st;
    std::printf("%s\n", ::stat(dir.c_str(), &st) == 0 ? "kept" : "gone");
  } else if (mode == "dotfile") {
    std::ofstream(dir + ".keep") << "z";
  } else {
    return 2;
  }
  return 0;
}
