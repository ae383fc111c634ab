#pragma once

#include <memory>

#include "frame/ResourceModuleHandle.h"

namespace Halden::Qm::Testing {

// Installs the identifier string table (every text is its own id) for the
// length of a test.
class TestStrings {
public:
    TestStrings() : m_scope(System::Host::ResourceModule::Open(TEST_STRINGS_PACKAGE, "root")) {}

private:
    Standard::Frame::ScopedResourceModule m_scope;
};

// No resource module at all, as when the package is missing beside the library.
class NoStrings {
public:
    NoStrings() : m_scope(nullptr) {}

private:
    Standard::Frame::ScopedResourceModule m_scope;
};

} // namespace Halden::Qm::Testing
