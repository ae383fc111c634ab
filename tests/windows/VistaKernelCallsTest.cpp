// The Vista calls the library looks up, and the Windows XP ways it takes where
// a system lacks them: on one system (Wine has both), each way comes to the
// same result.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/windows/Handles.h"
#include "host/windows/VistaKernelCalls.h"
#include "support/TestPrefix.h"

namespace {

namespace Windows = Halden::Qm::System::Host::Windows;
using Windows::KernelWay;
using Windows::UniqueFile;
using Windows::UniqueHandle;

constexpr KernelWay kWays[] = {KernelWay::Newest, KernelWay::WindowsXp};

const char* nameOf(KernelWay way) { return way == KernelWay::Newest ? "newest" : "Windows XP"; }

TEST(VistaKernelCalls, LocaleNamesOfIdsAgree) {
    const struct {
        LCID lcid;
        const wchar_t* name;
    } cases[] = {
        {0x0409, L"en-US"}, {0x0809, L"en-GB"}, {0x0411, L"ja-JP"}, {0x0407, L"de-DE"},
        {0x040C, L"fr-FR"}, {0x0804, L"zh-CN"}, {0x0416, L"pt-BR"}, {0x0412, L"ko-KR"},
    };
    for (const auto& c : cases) {
        for (const KernelWay way : kWays) {
            SCOPED_TRACE(nameOf(way));
            EXPECT_EQ(Windows::LocaleNameOfLcid(c.lcid, way), c.name) << std::hex << c.lcid;
        }
    }
    EXPECT_EQ(Windows::UserDefaultLocaleName(KernelWay::WindowsXp), Windows::UserDefaultLocaleName());
    EXPECT_FALSE(Windows::UserDefaultLocaleName().empty());
}

TEST(VistaKernelCalls, IdsOfLocaleNamesAgree) {
    const struct {
        const wchar_t* name;
        LANGID language; // 0: a name of no language the system knows
    } cases[] = {
        {L"en-US", 0x0409}, {L"ja-JP", 0x0411}, {L"ja", 0x0011}, {L"de", 0x0007},       {L"zh-CN", 0x0804},
        {L"pt-BR", 0x0416}, {L"EN-gb", 0x0809}, {L"xx-YY", 0},   {L"", LANG_INVARIANT},
    };
    for (const auto& c : cases) {
        for (const KernelWay way : kWays) {
            SCOPED_TRACE(nameOf(way));
            const LANGID language = LANGIDFROMLCID(Windows::LcidOfLocaleName(c.name, way));
            // Unknown names: 0 before Vista, a custom id of no language after.
            EXPECT_EQ(PRIMARYLANGID(language) == LANG_NEUTRAL ? LANGID{0} : language, c.language)
                << "\"" << std::filesystem::path(c.name).string() << "\"";
        }
    }
}

// Both ways open one object, and report an existing one as such.
TEST(VistaKernelCalls, NamedMutexesAgree) {
    const std::wstring name = L"Halden.VistaKernelCallsTest." + std::to_wstring(GetCurrentProcessId());
    for (const KernelWay first : kWays) {
        for (const KernelWay second : kWays) {
            SCOPED_TRACE(std::string(nameOf(first)) + " then " + nameOf(second));
            UniqueHandle made(Windows::CreateNamedMutex(name.c_str(), first));
            ASSERT_TRUE(made);
            EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
            UniqueHandle again(Windows::CreateNamedMutex(name.c_str(), second));
            ASSERT_TRUE(again);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
            // Owned through one handle, it is owned for the other.
            ASSERT_EQ(WaitForSingleObject(made.Get(), 0), WAIT_OBJECT_0);
            EXPECT_TRUE(ReleaseMutex(made.Get()));
            EXPECT_EQ(WaitForSingleObject(again.Get(), 0), WAIT_OBJECT_0);
            EXPECT_TRUE(ReleaseMutex(again.Get()));
        }
    }
}

// A file marked goes at its last close; a mark taken back keeps it.
TEST(VistaKernelCalls, DeletionMarksAgree) {
    Halden::Qm::Testing::TestPrefix prefix;
    int made = 0;
    for (const KernelWay way : kWays) {
        for (const bool takenBack : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(way)) + (takenBack ? ", taken back" : ", kept"));
            const std::filesystem::path file = prefix.Path() / ("marked" + std::to_string(++made));
            UniqueFile opened(CreateFileW(file.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(opened);
            ASSERT_TRUE(Windows::MarkForDeletion(opened.Get(), true, way));
            if (takenBack) {
                ASSERT_TRUE(Windows::MarkForDeletion(opened.Get(), false, way));
            }
            opened.reset();
            EXPECT_EQ(std::filesystem::exists(file), takenBack);
        }
    }
    // A handle without the right to delete is refused either way.
    const std::filesystem::path file = prefix.Path() / "unmarkable";
    UniqueFile opened(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(opened);
    for (const KernelWay way : kWays) {
        SCOPED_TRACE(nameOf(way));
        EXPECT_FALSE(Windows::MarkForDeletion(opened.Get(), true, way));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
}

} // namespace
