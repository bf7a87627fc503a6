// Linked into a test program to run it on the compact list layout: chooses it
// before the library's load-time code or any test makes a list operation.
#include <cstdio>
#include <cstdlib>

#include "runtime/RmSListOps.h"

namespace {

[[gnu::constructor(101)]] void ChooseCompactLayout() {
  if (!vek::slist_select_layout(vek::slist_layout::compact)) {
    std::fputs("the list layout was chosen before the test could choose it\n", stderr);
    std::abort();
  }
}

}  // namespace
