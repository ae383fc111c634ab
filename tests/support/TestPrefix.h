#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/Environment.h"
// Per platform, chosen by the include path: support/linux or support/windows.
#include "TestEnvironment.h"

namespace Halden::Qm::Testing {

// A fresh temporary prefix for one test, removed afterwards. For the test's
// length the library runs in a host environment of its own on that prefix
// (installed with ScopedEnvironment), and programs the test starts find the
// prefix through STANDARD_PREFIX. On Windows the test's registry roots are its
// own too (see support/windows/TestPrefix.cpp).
class TestPrefix {
public:
    TestPrefix();
    ~TestPrefix();
    TestPrefix(const TestPrefix&) = delete;
    TestPrefix& operator=(const TestPrefix&) = delete;

    const std::filesystem::path& Path() const noexcept { return m_path; }
    // The test's own host environment; a fault test wraps it.
    TestEnvironment& Environment() const noexcept { return *m_environment; }
    void WriteFile(const std::filesystem::path& relative, const std::string& text) const;
    // Whether the current user's hive was used at all: on Linux its file
    // exists, on Windows the test's HKEY_CURRENT_USER holds a key or value.
    bool UserHiveUsed() const;

private:
    std::filesystem::path m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
    std::unique_ptr<TestEnvironment> m_environment;
    // What the platform sets up around the environment (Windows: the
    // registry roots), torn down after it.
    struct Isolation;
    std::unique_ptr<Isolation> m_isolation;
    std::optional<System::Host::ScopedEnvironment> m_installed;
};

// Test fixture base that gives every test its own prefix.
class PrefixTest : public ::testing::Test {
protected:
    TestPrefix m_prefix;
};

} // namespace Halden::Qm::Testing
