// Second process of the named-object tests: holds one mutex, one event and one
// shared memory area and works on them as its standard input commands, answering
// each command with one line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

using namespace vek::platform;

namespace {

// Reads commands line by line, carries each out and prints the outcome, so that a test can move a
// second process forward step by step. The first word selects the action and the rest are its
// arguments, split at white space. Create and open commands store a handle that the later commands
// use, so they have to come first. Wait results are turned into the words the tests compare with.
const char* Name(WaitResult r) {
  switch (r) {
    case WaitResult::kSignalled:
      return "signalled";
    case WaitResult::kAbandoned:
      return "abandoned";
    case WaitResult::kTimeout:
      return "timeout";
    case WaitResult::kFailed:
      return "failed";
  }
  return "?";
}

}  // namespace

int main() {
  NamedMutex* mutex = nullptr;
  NamedEvent* event = nullptr;
  SharedMemory* area = nullptr;
  std::string line;
  // The loop also ends when the input is closed, so the helper needs no exit command to finish.
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, name;
    in >> command;
    // Stands as the answer for commands that report no result, such as event-set and shm-write.
    std::string answer = "ok";
    if (command == "mutex-create") {
      in >> name;
      bool existed = false;
      mutex = named_mutex_create(name, &existed);
      answer = mutex != nullptr ? std::string("ok existed=") + (existed ? "1" : "0")
                                : "error " + std::to_string(errno);
    } else if (command == "mutex-wait") {
      uint32_t ms = 0;
      in >> ms;
      // Blocks the whole loop: no answer is printed and no further command is read until the wait
      // ends.
      answer = Name(named_mutex_wait(mutex, ms));
    } else if (command == "mutex-release") {
      answer = named_mutex_release(mutex) ? "ok" : "refused";
    } else if (command == "event-create") {
      int manual = 0, initial = 0;
      in >> name >> manual >> initial;
      bool existed = false;
      event = named_event_create(name, manual != 0, initial != 0, &existed);
      answer = event != nullptr ? std::string("ok existed=") + (existed ? "1" : "0")
                                : "error " + std::to_string(errno);
    } else if (command == "event-open") {
      in >> name;
      event = named_event_open(name);
      answer = event != nullptr ? "ok" : "error " + std::to_string(errno);
    } else if (command == "event-wait") {
      uint32_t ms = 0;
      in >> ms;
      answer = Name(named_event_wait(event, ms));
    } else if (command == "event-set") {
      named_event_set(event);
    } else if (command == "shm-create") {
      uint64_t size = 0;
      in >> name >> size;
      bool created = false;
      area = shared_memory_create(name, size, nullptr, nullptr, &created);
      answer = area != nullptr ? std::string("ok created=") + (created ? "1" : "0")
                               : "error " + std::to_string(errno);
    } else if (command == "shm-write") {
      size_t offset = 0;
      std::string text;
      in >> offset >> text;
      // The extra byte copies the terminating null, which shm-read relies on to find the end of
      // the text.
      std::memcpy(static_cast<char*>(shared_memory_address(area)) + offset, text.c_str(), text.size() + 1);
    } else if (command == "shm-read") {
      size_t offset = 0;
      in >> offset;
      answer = std::string("data ") + (static_cast<const char*>(shared_memory_address(area)) + offset);
    } else if (command == "exit") {
      // Leaves the loop before the output line, so exit is the one command without an answer.
      break;
    } else {
      answer = "unknown " + command;
    }
    // std::endl flushes. Without that the answer could stay in the buffer while the test waits for
    // it and the helper waits for the next command.
    std::cout << answer << std::endl;
  }
  named_mutex_close(mutex);
  named_event_close(event);
  shared_memory_close(area);
  return 0;
}
