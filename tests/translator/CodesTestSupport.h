#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "Standard/IStandardExpressionTranslator.h"
#include "System/Exception.h"
#include "frame/ResourceModuleHandle.h"
#include "host/ModulePath.h"
#include "host/RegistryHive.h"
#include "host/ResourceModule.h"

namespace Halden::Qm::System {

// Texts in test failures as UTF-8 rather than bytes.
inline void PrintTo(const String& text, std::ostream* out) { *out << '"' << text.ToUtf8() << '"'; }

} // namespace Halden::Qm::System

namespace Halden::Qm::Testing {

// A translator from the factory, given back at the end of the scope.
class TranslatorObject {
public:
    TranslatorObject() : m_translator(Standard::CreateStandardExpressionTranslator()) {}
    ~TranslatorObject() { Standard::DestroyStandardExpressionTranslator(m_translator); }
    TranslatorObject(const TranslatorObject&) = delete;
    TranslatorObject& operator=(const TranslatorObject&) = delete;
    Standard::IStandardExpressionTranslator* operator->() const noexcept { return m_translator; }
    Standard::IStandardExpressionTranslator& operator*() const noexcept { return *m_translator; }

private:
    Standard::IStandardExpressionTranslator* m_translator;
};

// The shipped string table in one language, installed as the resource module
// for the scope; Text reads the same table.
class ShippedStrings {
public:
    explicit ShippedStrings(const char* language)
        : m_texts(System::Host::ResourceModule::Open(package(), language)),
          m_scope(System::Host::ResourceModule::Open(package(), language)) {}

    // The text of id, empty when the table lacks it.
    std::u16string Text(std::uint32_t id) const {
        const auto found = m_texts ? m_texts->Find(id) : std::nullopt;
        return found ? std::u16string(*found) : std::u16string();
    }
    bool Loaded() const noexcept { return m_texts != nullptr; }

private:
    static std::filesystem::path package() {
        return System::Host::OwnModuleFile().parent_path() / "StandardRes";
    }

    std::unique_ptr<System::Host::ResourceModule> m_texts;
    Standard::Frame::ScopedResourceModule m_scope;
};

// The configuration key whose numbers the translator asks for.
inline constexpr std::u16string_view kConfigurationKey =
    u"Software\\Halden Corporation\\Lumen Entertainment\\1.0\\System\\StandardConfiguration";

// Writes a configured number into the machine hive of the test's prefix.
inline void SetConfigurationNumber(std::u16string_view name, std::uint32_t value) {
    System::Host::RegistryHive::OpenMachine(true)->SetValue(kConfigurationKey, name, value);
}

// The exception the call throws, or a failure when it throws none.
template <typename Exception> Exception ThrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& error) {
        return error;
    }
    ADD_FAILURE() << "no exception";
    return Exception();
}

} // namespace Halden::Qm::Testing
