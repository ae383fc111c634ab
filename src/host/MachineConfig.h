#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Halden::Qm::System::Host {

// The pins of <prefix>/machine.toml: host facts that a machine cannot show or a
// test must control. The file is optional; every key is optional. A file that is
// not valid TOML, a key this library does not know, a value of the wrong type or
// out of its range is an error (HostError of kind Corrupt naming the file and line), never a
// silent default. The schema is documented in docs/machine-toml.md.
class MachineConfig {
public:
    // A pins file is a few lines; a larger file is not one.
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;

    // The pins of this machine: the environment's machine.toml, read again only
    // when the file changed. Defined with the cache (MachineConfigCache.cpp), so
    // that parsing alone needs no environment (the fuzzer links it by itself).
    static std::shared_ptr<const MachineConfig> Load();
    // The pins in text, read from file (named in errors). Throws only HostError.
    static MachineConfig Parse(std::string_view text, const std::filesystem::path& file);

    MachineConfig(MachineConfig&&) noexcept;
    MachineConfig& operator=(MachineConfig&&) noexcept;
    ~MachineConfig();

    // key is "table.name" (e.g. "token.elevated").
    std::optional<bool> GetBool(std::string_view key) const;
    std::optional<std::int64_t> GetInteger(std::string_view key) const;
    std::optional<std::string> GetString(std::string_view key) const;

private:
    struct Data;
    explicit MachineConfig(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

} // namespace Halden::Qm::System::Host
