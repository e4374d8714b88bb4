// The program's own localeconv(): the C library's answer for the locale in force, in every
// thread, taken again after the locale changes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Answer = struct lconv* (*)();

Answer libraryAnswer() { return reinterpret_cast<Answer>(::dlsym(RTLD_NEXT, "localeconv")); }

// Every field of the two records equal (the strings by their characters).
void expectSame(const struct lconv& a, const struct lconv& b) {
  for (auto field : {&lconv::decimal_point, &lconv::thousands_sep, &lconv::grouping, &lconv::int_curr_symbol,
                     &lconv::currency_symbol, &lconv::mon_decimal_point, &lconv::mon_thousands_sep, &lconv::mon_grouping,
                     &lconv::positive_sign, &lconv::negative_sign})
    EXPECT_STREQ(a.*field, b.*field);
  for (auto field : {&lconv::int_frac_digits, &lconv::frac_digits, &lconv::p_cs_precedes, &lconv::p_sep_by_space,
                     &lconv::n_cs_precedes, &lconv::n_sep_by_space, &lconv::p_sign_posn, &lconv::n_sign_posn})
    EXPECT_EQ(a.*field, b.*field);
}

TEST(ThreadLocale, EveryThreadHasTheLibrarysAnswerForTheLocaleInForce) {
  const Answer library = libraryAnswer();
  ASSERT_NE(library, nullptr);
  // The program's answer is the one this test calls.
  ASSERT_NE(reinterpret_cast<void*>(&::localeconv), reinterpret_cast<void*>(library));
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"C", "C.utf8", "POSIX", "C"}) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    // The decimal point is the locale's own data, not a copy from the locale before.
    EXPECT_EQ(::localeconv()->decimal_point, ::nl_langinfo(RADIXCHAR)) << name;
    const struct lconv expected = *library();
    expectSame(*::localeconv(), expected);
    std::vector<std::thread> threads;
    std::vector<struct lconv> seen(6);
    for (size_t k = 0; k < seen.size(); ++k)
      threads.emplace_back([&, k] {
        for (int n = 0; n < 1000; ++n) seen[k] = *::localeconv();
      });
    for (std::thread& t : threads) t.join();
    for (const struct lconv& s : seen) {
      expectSame(s, expected);
      EXPECT_EQ(s.decimal_point, ::nl_langinfo(RADIXCHAR)) << name;
    }
  }
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
