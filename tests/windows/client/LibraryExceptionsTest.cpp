// A client program of Standard.dll, linked through its import library as an
// application of the suite is, run from a folder of its own that holds it,
// Standard.dll and the GCC runtime DLLs and no string table
// (tests/windows/RunInOwnFolder.cmake). It throws nothing itself: every
// exception it handles comes out of the library, and is caught here by its
// class, so the program and the library must share one unwinder and one C++
// runtime. The library's report of the exception being handled
// (CommandSupport::FailureText, the commands' failure text) must see what the
// program's handler holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>

#include <Standard/Standard.h>

#include "module/CommandSupport.h"

namespace {

namespace Standard = Halden::Qm::Standard;
namespace System = Halden::Qm::System;

std::filesystem::path programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

// The class of the handler that took the exception, most derived first.
enum class Caught {
    Nothing,
    FileNotFoundException,
    IOException,
    ArgumentException,
    UnauthorizedAccessException,
    SystemException,
    Exception,
    StandardException,
    Other
};

struct Handled {
    Caught by = Caught::Nothing;
    std::string message;     // GetMessageW, UTF-8
    std::string failureText; // what the library reports from inside the handler
    int throwLine = 0;
    const std::type_info* type = nullptr;
};

template <typename Failure> void take(Handled& handled, Caught by, const Failure& failure) {
    handled.by = by;
    handled.message = failure.GetMessageW().ToUtf8();
    handled.failureText = Standard::CommandSupport::FailureText();
    handled.throwLine = failure.GetThrowLine();
    handled.type = &typeid(failure);
}

Handled run(const std::function<void()>& operation) {
    Handled handled;
    try {
        operation();
    } catch (const System::IO::FileNotFoundException& failure) {
        take(handled, Caught::FileNotFoundException, failure);
    } catch (const System::IO::IOException& failure) {
        take(handled, Caught::IOException, failure);
    } catch (const System::ArgumentException& failure) {
        take(handled, Caught::ArgumentException, failure);
    } catch (const System::UnauthorizedAccessException& failure) {
        take(handled, Caught::UnauthorizedAccessException, failure);
    } catch (const System::SystemException& failure) {
        take(handled, Caught::SystemException, failure);
    } catch (const System::Exception& failure) {
        take(handled, Caught::Exception, failure);
    } catch (const std::exception& failure) {
        handled.by = Caught::StandardException;
        handled.message = failure.what();
        handled.failureText = Standard::CommandSupport::FailureText();
    } catch (...) {
        handled.by = Caught::Other;
        handled.failureText = Standard::CommandSupport::FailureText();
    }
    return handled;
}

// The same operation, caught only as the base class every library exception has.
Handled runAsBase(const std::function<void()>& operation) {
    Handled handled;
    try {
        operation();
    } catch (const System::Exception& failure) {
        take(handled, Caught::Exception, failure);
    }
    return handled;
}

class LibraryExceptions : public ::testing::Test {
protected:
    void SetUp() override {
        // version.txt is written beside the program, and the string table must
        // be missing: only a folder of the program's own will do.
        ASSERT_FALSE(std::filesystem::exists(m_folder / "StandardRes.dll"))
            << "run this program from a folder of its own (tests/windows/RunInOwnFolder.cmake), not "
            << m_folder.string();
    }

    const std::filesystem::path m_folder = programFolder();
};

struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> prepare;
    std::function<void(const std::filesystem::path& folder)> operation;
    Caught expected;
    const std::type_info& type;
    std::string message;
    bool positioned; // thrown by the library's own code, with its throw position
};

TEST_F(LibraryExceptions, EachClassTheLibraryThrowsIsCaughtByTypeInTheProgram) {
    namespace fs = std::filesystem;
    const auto versionOfProgram = [](const fs::path&) {
        Standard::IStandardUtility* utility = Standard::CreateStandardUtility();
        System::String version;
        struct Destroy {
            Standard::IStandardUtility*& utility;
            ~Destroy() { Standard::DestroyStandardUtility(utility); }
        } destroy{utility};
        utility->GetVersionString(version);
    };
    const Case cases[] = {
        {"version file missing", [](const fs::path& folder) { fs::remove(folder / "version.txt"); },
         versionOfProgram, Caught::FileNotFoundException, typeid(System::IO::FileNotFoundException),
         "version.txtが見つかりません", true},
        {"version file empty",
         [](const fs::path& folder) {
             std::ofstream(folder / "version.txt", std::ios::binary | std::ios::trunc);
         },
         versionOfProgram, Caught::Exception, typeid(System::Exception), "version.txtの内容が不正", true},
        {"translator without its string table", [](const fs::path&) {},
         [](const fs::path&) {
             Standard::IStandardExpressionTranslator* translator =
                 Standard::CreateStandardExpressionTranslator();
             struct Destroy {
                 Standard::IStandardExpressionTranslator*& translator;
                 ~Destroy() { Standard::DestroyStandardExpressionTranslator(translator); }
             } destroy{translator};
             translator->GetSwitchExpression(0);
         },
         Caught::IOException, typeid(System::IO::IOException), "インスタンスハンドルが設定されていない",
         true},
        {"folder below a file",
         [](const fs::path& folder) {
             std::ofstream(folder / "plain-file", std::ios::binary | std::ios::trunc);
         },
         [](const fs::path& folder) {
             const std::u16string path = (folder / "plain-file" / "below").u16string();
             System::IO::DirectoryInfo(System::String(path)).Create();
         },
         Caught::IOException, typeid(System::IO::IOException), "", false},
        {"text position out of range", [](const fs::path&) {},
         [](const fs::path&) { System::String(u"short").Substring(7); }, Caught::ArgumentException,
         typeid(System::ArgumentException), "position out of range", false},
        {"write to a read-only key", [](const fs::path&) {},
         [](const fs::path&) {
             System::Win32::RegistryKey key(HKEY_CURRENT_USER, System::String(u"Software"), false);
             key.SetValue(System::String(u"Never written"), std::uint32_t{1});
         },
         Caught::UnauthorizedAccessException, typeid(System::UnauthorizedAccessException), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(m_folder);
        const Handled handled = run([&] { c.operation(m_folder); });
        EXPECT_EQ(handled.by, c.expected);
        ASSERT_NE(handled.type, nullptr);
        EXPECT_EQ(*handled.type, c.type) << handled.type->name();
        if (!c.message.empty()) {
            EXPECT_EQ(handled.message, c.message);
        } else {
            EXPECT_FALSE(handled.message.empty());
        }
        // The library sees the exception the program's handler holds.
        EXPECT_EQ(handled.failureText, handled.message);
        if (c.positioned) {
            EXPECT_GT(handled.throwLine, 0);
        }

        // Caught again as the base class, the object is still of its own class.
        c.prepare(m_folder);
        const Handled asBase = runAsBase([&] { c.operation(m_folder); });
        EXPECT_EQ(asBase.by, Caught::Exception);
        ASSERT_NE(asBase.type, nullptr);
        EXPECT_EQ(*asBase.type, c.type);
        EXPECT_EQ(asBase.failureText, handled.message);
    }
    std::filesystem::remove(m_folder / "version.txt");
    std::filesystem::remove(m_folder / "plain-file");
}

// Outside a handler the library reports nothing; after one, nothing either.
TEST_F(LibraryExceptions, NoFailureTextOutsideAHandler) {
    EXPECT_EQ(Standard::CommandSupport::FailureText(), "");
    run([] { System::String(u"x").Substring(2); });
    EXPECT_EQ(Standard::CommandSupport::FailureText(), "");
}

} // namespace
