#include <string>
#include <vector>

#include "System/Exception.h"
#include "System/String.h"
#include "host/DriveService.h"
#include "host/Environment.h"
#include "utility/DriveClasses.h"
#include "utility/FolderPreparation.h"

namespace Halden::Qm::Standard {

namespace {

using System::Host::DriveService;
using System::Host::DriveType;
using System::Host::StorageBus;

DriveService& drives() { return System::Host::Environment::Current().Drives(); }

// The answer of a drive query, or fallback when the host cannot give one: the
// tests answer and never throw.
template <typename Query> auto orElse(Query&& query, decltype(query()) fallback) {
    try {
        return query();
    } catch (...) {
        return fallback;
    }
}

} // namespace

bool isFixedDrive(char16_t letter) {
    return orElse([&] { return drives().GetDriveType(letter) == DriveType::Fixed; }, false);
}

bool isExternalBusDrive(char16_t letter) {
    // A device whose bus cannot be learned counts as external, never internal.
    return orElse(
        [&] {
            const auto bus = drives().BusType(letter);
            return !bus || *bus == StorageBus::Ieee1394 || *bus == StorageBus::Usb;
        },
        true);
}

bool isInternalFixedDrive(char16_t letter) { return isFixedDrive(letter) && !isExternalBusDrive(letter); }

bool isNtfsVolume(char16_t letter) {
    return orElse(
        [&] {
            auto name = drives().FileSystemName(letter);
            // The volume's name buffer holds 31 characters; a longer name fails the query.
            if (!name || name->size() > 31) {
                return false;
            }
            for (char16_t& c : *name) {
                if (c >= u'A' && c <= u'Z') {
                    c = static_cast<char16_t>(c - u'A' + u'a');
                }
            }
            return *name == u"ntfs";
        },
        false);
}

std::vector<char16_t> logicalDrives() noexcept {
    return orElse([] { return drives().LogicalDrives(); }, std::vector<char16_t>());
}

char16_t findFirstInternalFixedDrive() {
    for (const char16_t letter : logicalDrives()) {
        if (isInternalFixedDrive(letter)) {
            return letter;
        }
    }
    return u'\0';
}

char16_t findLastInternalFixedNtfsDrive() {
    char16_t found = u'\0';
    for (const char16_t letter : logicalDrives()) {
        if (isInternalFixedDrive(letter) && isNtfsVolume(letter)) {
            found = letter;
        }
    }
    return found;
}

} // namespace Halden::Qm::Standard
