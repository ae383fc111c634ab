#include "host/MachineConfig.h"

#include <toml++/toml.h>

#include <array>

#include "host/Environment.h"
#include "host/HostError.h"

namespace Halden::Qm::System::Host {

namespace {

enum class Kind { Bool, Integer, String };

// A key pattern and the one TOML value kind that it accepts.
struct SchemaEntry {
    std::string_view key; // dotted; "*" matches one segment
    Kind kind;
};

// Every key the library reads. Documented in docs/machine-toml.md; keep both in step.
constexpr std::array kSchema{
    SchemaEntry{"token.elevated", Kind::Bool},
    SchemaEntry{"account.administrator", Kind::Bool},
    SchemaEntry{"account.domain_admin", Kind::Bool},
    SchemaEntry{"os.platform", Kind::Integer},
    SchemaEntry{"os.major", Kind::Integer},
    SchemaEntry{"os.minor", Kind::Integer},
    SchemaEntry{"os.build", Kind::Integer},
    SchemaEntry{"machine.model", Kind::String},
    SchemaEntry{"power.password_on_resume", Kind::Bool},
    SchemaEntry{"user32.ShutdownBlockReasonCreate", Kind::Bool},
    SchemaEntry{"user32.ShutdownBlockReasonDestroy", Kind::Bool},
    SchemaEntry{"user32.RegisterPowerSettingNotification", Kind::Bool},
    SchemaEntry{"user32.UnregisterPowerSettingNotification", Kind::Bool},
};

// Compares one dot-separated segment at a time; a "*" segment accepts any single key segment, and
// both must run out of dots together. For pattern "token.elevated" against key "token.elevated.x",
// both segments match, but the pattern ends while the key still has a dot, so the result is false.
bool matches(std::string_view pattern, std::string_view key) {
    while (true) {
        const auto pDot = pattern.find('.');
        const auto kDot = key.find('.');
        const auto pSeg = pattern.substr(0, pDot);
        const auto kSeg = key.substr(0, kDot);
        if (pSeg != "*" && pSeg != kSeg) {
            return false;
        }
        if (pDot == std::string_view::npos || kDot == std::string_view::npos) {
            return pDot == kDot;
        }
        pattern.remove_prefix(pDot + 1);
        key.remove_prefix(kDot + 1);
    }
}

// Returns the first matching entry in array order, or null, which validate reports as an unknown
// key.
const SchemaEntry* findSchema(std::string_view key) {
    for (const auto& entry : kSchema) {
        if (matches(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Bool:
        return "a boolean";
    case Kind::Integer:
        return "an integer";
    case Kind::String:
        return "a string";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

bool hasKind(const toml::node& node, Kind kind) {
    switch (kind) {
    case Kind::Bool:
        return node.is_boolean();
    case Kind::Integer:
        return node.is_integer();
    case Kind::String:
        return node.is_string();
    }
    return false;
}

[[noreturn]] void fail(const std::filesystem::path& file, const toml::source_region& where,
                       const std::string& what) {
    throw HostError(HostErrorKind::Corrupt,
                    file.string() + ":" + std::to_string(where.begin.line) + ": " + what);
}

// Tables are descended into, not matched, so only leaf values are checked; path is the dotted
// prefix and is empty at the root. An array counts as a leaf and fails the kind check of whatever
// key it sits at.
void validate(const std::filesystem::path& file, const toml::table& table, const std::string& path) {
    for (const auto& [name, node] : table) {
        const std::string key = path.empty() ? std::string(name.str()) : path + "." + std::string(name.str());
        if (const toml::table* inner = node.as_table()) {
            validate(file, *inner, key);
            continue;
        }
        const SchemaEntry* entry = findSchema(key);
        if (entry == nullptr) {
            fail(file, node.source(), "unknown key '" + key + "'");
        }
        if (!hasKind(node, entry->kind)) {
            fail(file, node.source(), "'" + key + "' must be " + kindName(entry->kind));
        }
    }
}

} // namespace

struct MachineConfig::Data {
    std::filesystem::path file;
    toml::table table;
};

MachineConfig::MachineConfig(std::unique_ptr<Data> data) : m_data(std::move(data)) {}
MachineConfig::MachineConfig(MachineConfig&&) noexcept = default;
MachineConfig& MachineConfig::operator=(MachineConfig&&) noexcept = default;
MachineConfig::~MachineConfig() = default;

std::shared_ptr<const MachineConfig> MachineConfig::Load() {
    return Environment::Current().MachineConfiguration();
}

MachineConfig MachineConfig::LoadFile(const std::filesystem::path& file) {
    const auto text = Environment::Current().ReadFile(file, kMaxFileSize);
    // When ReadFile yields no text, the empty string is parsed instead, which gives a config with
    // no keys rather than an error.
    return Parse(text.value_or(std::string()), file);
}

MachineConfig MachineConfig::Parse(std::string_view text, const std::filesystem::path& file) {
    auto data = std::make_unique<Data>();
    data->file = file;
    try {
        data->table = toml::parse(text, file.string());
    } catch (const toml::parse_error& parseError) {
        fail(file, parseError.source(), std::string(parseError.description()));
    }
    // Runs only on a table that parsed, and stops at the first bad key in the table's iteration
    // order.
    validate(file, data->table, "");
    return MachineConfig(std::move(data));
}

std::optional<bool> MachineConfig::GetBool(std::string_view key) const {
    // Nothing when the dotted path names no value.
    return m_data->table.at_path(key).value<bool>();
}

std::optional<std::int64_t> MachineConfig::GetInteger(std::string_view key) const {
    return m_data->table.at_path(key).value<std::int64_t>();
}

std::optional<std::string> MachineConfig::GetString(std::string_view key) const {
    return m_data->table.at_path(key).value<std::string>();
}

} // namespace Halden::Qm::System::Host
