/*
 * Makes a fresh folder under the temporary directory for each test, points STANDARD_PREFIX at it
 * and builds the Linux environment on it, emplacing m_installed with that environment. The
 * destructor undoes these steps in reverse order: it restores the previous STANDARD_PREFIX or
 * removes it, then deletes the folder.
 */
#include "support/TestPrefix.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace Halden::Qm::Testing {

// Nothing beyond the prefix: the Linux environment keeps its registry in it.
struct TestPrefix::Isolation {};

TestPrefix::TestPrefix() {
    std::string pattern = (std::filesystem::temp_directory_path() / "standard-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern becomes the new folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
    if (const char* previous = std::getenv("STANDARD_PREFIX")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    setenv("STANDARD_PREFIX", m_path.c_str(), 1);
    m_environment = std::make_unique<TestEnvironment>(m_path);
    m_installed.emplace(*m_environment);
}

TestPrefix::~TestPrefix() {
    // m_installed refers to *m_environment, so it is reset first, and the folder is removed only
    // after both are gone.
    m_installed.reset();
    m_environment.reset();
    if (m_hadPrevious) {
        setenv("STANDARD_PREFIX", m_previous.c_str(), 1);
    } else {
        unsetenv("STANDARD_PREFIX");
    }
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ignored);
}

void TestPrefix::WriteFile(const std::filesystem::path& relative, const std::string& text) const {
    const auto file = m_path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

bool TestPrefix::UserHiveUsed() const {
    // registry/users itself is made with registry/, for every user of the machine.
    return std::filesystem::exists(m_path / "registry" / "users" / std::to_string(geteuid()));
}

} // namespace Halden::Qm::Testing
