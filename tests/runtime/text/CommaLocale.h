// Test helper: a locale whose decimal separator is a comma, compiled with
// localedef into the test's scratch folder (no locale installed on the machine
// is relied on), and made the calling thread's locale while the object lives.
#pragma once

#include <locale.h>

#include <cstdlib>
#include <string>

// glibc's newlocale does not free the search list it builds from LOCPATH; that
// leak is the C library's, not the library's under test.
#define VEK_COMMA_LOCALE_LSAN_SUPPRESSIONS \
  extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }

class CommaLocale {
 public:
  CommaLocale() {
    if (!Built()) return;
    m_locale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (m_locale != nullptr) m_previous = uselocale(m_locale);
  }
  ~CommaLocale() {
    if (m_locale == nullptr) return;
    uselocale(m_previous);
    freelocale(m_locale);
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // False when the locale could not be built; the caller then skips.
  bool Active() const { return m_locale != nullptr; }

 private:
  static bool Built() {
    static const bool built = [] {
      const char* scratch = std::getenv("VEK_TEST_SCRATCH");
      if (scratch == nullptr) return false;
      std::string dir = std::string(scratch) + "/locales";
      // Exit status 1 means warnings only: the locale was written all the same.
      std::string cmd = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                        "/de_DE.UTF-8' >/dev/null 2>&1; [ $? -le 1 ]";
      if (std::system(cmd.c_str()) != 0) return false;
      setenv("LOCPATH", dir.c_str(), 1);
      return true;
    }();
    return built;
  }

  locale_t m_locale = nullptr;
  locale_t m_previous = nullptr;
};
