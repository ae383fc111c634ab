/*
 * Creates the library's standard utility, configuration and expression translator behind their
 * interfaces, and destroys them again. Each Create returns a new concrete object that the caller
 * owns until it hands the pointer back to the matching Destroy.
 */
#include "Standard/IStandardConfiguration.h"
#include "Standard/IStandardExpressionTranslator.h"
#include "Standard/IStandardUtility.h"
#include "configuration/StandardConfiguration.h"
#include "translator/StandardExpressionTranslator2.h"
#include "utility/StandardUtility.h"

namespace Halden::Qm::Standard {

// Each Destroy deletes only what its Create made (found by a checked down-cast)
// and clears the caller's pointer in every case.

IStandardUtility* CreateStandardUtility() { return new StandardUtility(); }

void DestroyStandardUtility(IStandardUtility*& utility) {
    // A pointer of any other concrete type casts to null, and deleting null does nothing, so such
    // an object is not freed here.
    delete dynamic_cast<StandardUtility*>(utility);
    utility = nullptr;
}

IStandardConfiguration* CreateStandardConfiguration() { return new StandardConfiguration(); }

void DestroyStandardConfiguration(IStandardConfiguration*& configuration) {
    delete dynamic_cast<StandardConfiguration*>(configuration);
    configuration = nullptr;
}

IStandardExpressionTranslator* CreateStandardExpressionTranslator() {
    return new StandardExpressionTranslator2();
}

void DestroyStandardExpressionTranslator(IStandardExpressionTranslator*& translator) {
    delete dynamic_cast<StandardExpressionTranslator2*>(translator);
    translator = nullptr;
}

// The translator interface's destructor is defined here as defaulted, and the concrete
// translator's destruction in DestroyStandardExpressionTranslator runs it last.
IStandardExpressionTranslator::~IStandardExpressionTranslator() = default;

} // namespace Halden::Qm::Standard
