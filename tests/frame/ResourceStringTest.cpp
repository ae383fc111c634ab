/*
 * Tests loadResourceString against the installed test string tables, and the resource module
 * lookup by UI language. The TestStrings or NoStrings object set up in each test decides whether a
 * module is available. loadFailure turns an expected IOException into a value, so that its
 * message, code, context and throw site can be checked. The limit tests show long texts cut at
 * 4094 UTF-16 units.
 */
#include <gtest/gtest.h>

#include "System/Exception.h"
#include "frame/LoadResourceString.h"
#include "host/ModulePath.h"
#include "support/TestStrings.h"

namespace {

using namespace Halden::Qm;
using Standard::loadResourceString;
using System::IO::IOException;

// Returns the thrown IOException; if the call succeeds it records a failure and returns a default
// exception so the checks that follow still run.
IOException loadFailure(unsigned int id) {
    try {
        loadResourceString(id);
    } catch (const IOException& error) {
        return error;
    }
    ADD_FAILURE() << "string " << id << " loaded";
    return IOException();
}

TEST(LoadResourceString, ReadsTheInstalledTable) {
    Testing::TestStrings strings;
    EXPECT_EQ(loadResourceString(10004), u"10004");
    EXPECT_EQ(loadResourceString(30003), u"テスト");
}

TEST(LoadResourceString, CutsLongTextsAt4094Characters) {
    Testing::TestStrings strings;
    EXPECT_EQ(loadResourceString(30000).GetLength(), 4094);
    // A surrogate pair across the limit is dropped whole.
    const System::String cut = loadResourceString(30002);
    // The cut would split a surrogate pair, so both halves go and the text ends one unit early, on
    // the 'b' at index 4092.
    EXPECT_EQ(cut.GetLength(), 4093);
    EXPECT_EQ(cut.GetChars(4092).GetValue(), u'b');
}

TEST(LoadResourceString, MissingOrEmptyStringThrowsResourceNotFound) {
    Testing::TestStrings strings;
    // Covers id 0 and ids whose entry is missing or empty; each must raise the same not-found
    // error, thrown from StandardUtility.cpp.
    for (const unsigned int id : {0U, 30001U, 99999U}) {
        const IOException error = loadFailure(id);
        EXPECT_EQ(error.GetMessageW(), u"指定されたリソースが見つからない") << id;
        EXPECT_EQ(error.GetCode(), 0);
        EXPECT_EQ(error.GetContext(), 0);
        EXPECT_EQ(System::Exception::GetRegisteredFileName(error.GetThrowFileNo()),
                  u".\\StandardUtility.cpp");
        EXPECT_GT(error.GetThrowLine(), 0);
    }
}

TEST(LoadResourceString, NoModuleThrowsInstanceHandleNotSet) {
    Testing::NoStrings none;
    const IOException error = loadFailure(10004);
    EXPECT_EQ(error.GetMessageW(), u"インスタンスハンドルが設定されていない");
    EXPECT_EQ(error.GetCode(), 0);
    EXPECT_EQ(error.GetContext(), 0);
    // Without a module the error is raised from registered file number 3, not from the file named
    // in the previous test.
    EXPECT_EQ(error.GetThrowFileNo(), 3);
}

TEST(ResourceModule, ShippedTablesFollowTheUiLanguageWithFallback) {
    const auto package = System::Host::OwnModuleFile().parent_path() / "StandardRes";
    const auto english = System::Host::ResourceModule::Open(package, "root");
    const auto japanese = System::Host::ResourceModule::Open(package, "ja_JP");
    const auto french = System::Host::ResourceModule::Open(package, "fr_FR");
    ASSERT_TRUE(english && japanese && french);
    // The Japanese table answers differently from the root one, while French gets the root's entry
    // as its fallback.
    EXPECT_NE(english->Find(10004), japanese->Find(10004));
    EXPECT_EQ(french->Find(10004), english->Find(10004));
    // A package path that does not exist gives an empty result rather than throwing.
    EXPECT_FALSE(System::Host::ResourceModule::Open("/nonexistent/NoSuchStrings", "root"));
}

} // namespace
