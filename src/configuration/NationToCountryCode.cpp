#include "configuration/NationToCountryCode.h"

#include "host/NationTable.h"

namespace Halden::Qm::Standard {

System::String nationToCountryCode(std::u16string_view nation) {
    // The keys are digits only, which have no case: comparing without regard
    // to case is comparing exactly.
    for (const auto& entry : System::Host::NationTable()) {
        if (entry.number == nation) {
            return System::String(entry.country);
        }
    }
    return System::String();
}

} // namespace Halden::Qm::Standard
