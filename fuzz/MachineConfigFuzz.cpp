// Feeds arbitrary text to the machine.toml reader. Whatever the text, reading
// ends with pins or a HostError naming the file and line; any other exception
// is a finding, as is a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/HostError.h"
#include "host/MachineConfig.h"

namespace Host = Halden::Qm::System::Host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto config = Host::MachineConfig::Parse(text, "machine.toml");
        // The accessors answer for any key, pinned or not.
        (void)config.GetBool("token.elevated");
        (void)config.GetInteger("os.major");
        (void)config.GetString("machine.model");
    } catch (const Host::HostError& error) {
        if (std::string_view(error.what()).rfind("machine.toml:", 0) != 0) {
            std::abort(); // every error of the text names the file and the line
        }
    } catch (...) {
        std::abort();
    }
    return 0;
}
