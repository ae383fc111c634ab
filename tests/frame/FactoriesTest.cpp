/*
 * Checks the create and destroy factory functions of the three standard interfaces. checkPair runs
 * each pair through a destroy of a null pointer, two creations and two destructions. It expects
 * distinct non-null objects, with each pointer reset to null through its reference parameter. A
 * second test hands DestroyStandardConfiguration an object made on the stack, not by the factory,
 * and expects the pointer cleared while the object's destructor does not run.
 */
#include <gtest/gtest.h>

#include "Standard/IStandardConfiguration.h"
#include "Standard/IStandardExpressionTranslator.h"
#include "Standard/IStandardUtility.h"

namespace {

using namespace Halden::Qm::Standard;
using Halden::Qm::System::String;

// A configuration made outside the library: Destroy must leave it alone.
class ForeignConfiguration final : public IStandardConfiguration {
public:
    explicit ForeignConfiguration(bool& destroyed) : m_destroyed(destroyed) {}
    // Sets the caller's flag, so a destroy that deleted this object would show up as true in the
    // test.
    ~ForeignConfiguration() { m_destroyed = true; }
    bool IsFeatureEnabled(const String&) override { return false; }
    std::uint32_t GetSettingValue(const String&) override { return 0; }
    std::uint32_t GetSettingNumber(const String&) override { return 0; }
    String GetUserCountryCode() override { return String(); }
    String GetUserLanguageCode() override { return String(); }

private:
    bool& m_destroyed;
};

// Holds one interface's factory pair; destroy takes the pointer by reference so that it can null
// it.
template <typename Interface> struct FactoryPair {
    Interface* (*create)();
    void (*destroy)(Interface*&);
};

template <typename Interface> void checkPair(FactoryPair<Interface> pair) {
    Interface* none = nullptr;
    // Destroying a null pointer must do nothing and leave the pointer null.
    pair.destroy(none);
    EXPECT_EQ(none, nullptr);
    Interface* first = pair.create();
    Interface* second = pair.create();
    ASSERT_NE(first, nullptr);
    // Two creations must give separate objects, not one shared instance.
    EXPECT_NE(first, second);
    pair.destroy(first); // deleted (the sanitizer build sees a leak otherwise)
    pair.destroy(second);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
}

TEST(Factories, CreateAndDestroyEachInterface) {
    checkPair(FactoryPair<IStandardUtility>{CreateStandardUtility, DestroyStandardUtility});
    checkPair(FactoryPair<IStandardConfiguration>{CreateStandardConfiguration, DestroyStandardConfiguration});
    checkPair(FactoryPair<IStandardExpressionTranslator>{CreateStandardExpressionTranslator,
                                                         DestroyStandardExpressionTranslator});
}

TEST(Factories, DestroyLeavesAForeignObjectAloneAndClearsThePointer) {
    bool destroyed = false;
    ForeignConfiguration foreign(destroyed);
    IStandardConfiguration* pointer = &foreign;
    DestroyStandardConfiguration(pointer);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_FALSE(destroyed);
}

} // namespace
