#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace Halden::Qm::Testing {

// A fresh temporary prefix for one test: STANDARD_PREFIX points at it for the
// test's length, and it is removed afterwards.
class TestPrefix {
public:
    TestPrefix();
    ~TestPrefix();
    TestPrefix(const TestPrefix&) = delete;
    TestPrefix& operator=(const TestPrefix&) = delete;

    const std::filesystem::path& Path() const noexcept { return m_path; }
    void WriteFile(const std::filesystem::path& relative, const std::string& text) const;

private:
    std::filesystem::path m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// Test fixture base that gives every test its own prefix.
class PrefixTest : public ::testing::Test {
protected:
    TestPrefix m_prefix;
};

} // namespace Halden::Qm::Testing
