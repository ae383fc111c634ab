#include <gtest/gtest.h>

#include <cstdlib>

#include "host/ResourceModule.h"

namespace {

using namespace Halden::Qm;

// The Linux host's user interface locale: the message catalogue's variables,
// read as gettext reads them.
TEST(UserUiLocale, ComesFromTheFirstSetVariable) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    };
    for (const Case& c : {Case{"", "", "ja_JP.UTF-8", "ja_JP"}, Case{"", "de_DE@euro", "ja_JP", "de_DE"},
                          Case{"C", "ja", "ja", "root"}, Case{"", "", "", "root"}}) {
        setenv("LC_ALL", c.all, 1);
        setenv("LC_MESSAGES", c.messages, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(System::Host::UserUiLocale(), c.expected);
    }
}

} // namespace
