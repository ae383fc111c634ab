#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Halden::Qm::Standard::RegWriter::Windows {

// What the program is asked to do.
enum class ServerMode {
    Register,   // /RegServer: register the class, its AppID and the type library
    Unregister, // /UnregServer
    Serve,      // -Embedding: started by COM as a local server
    Service,    // -Service: started by the service control manager
    Help,
    Version,
};

// The command line: one mode and the options that set the server's policy.
// Modes take "/" or "-" and any case, as COM and the service control manager
// pass them; options are "--allow KEY" (repeatable), "--audit FILE" ("-" for
// standard error) and "--idle-seconds N" (1 to 3600).
struct ServerOptions {
    ServerMode mode = ServerMode::Help;
    // With /RegServer: install the server as a Windows service too, started by
    // COM through the AppID's LocalService.
    bool asService = false;
    std::vector<std::string> allow;
    std::optional<std::filesystem::path> audit;
    std::chrono::seconds idle{10};
    // The policy options as given, which registration keeps in the command
    // line COM starts the server with.
    std::vector<std::wstring> policyArguments;

    // Throws std::invalid_argument with a message for the user.
    static ServerOptions Parse(const std::vector<std::wstring>& arguments);
};

// This process's arguments after its program's name, as CommandLineToArgvW
// reads its command line, and its program's file.
std::vector<std::wstring> ProcessArguments();
std::filesystem::path OwnProgram();

// One command line for CreateProcess and the registry: the program and each
// argument quoted as CommandLineToArgvW reads it back.
std::wstring CommandLine(const std::filesystem::path& program, const std::vector<std::wstring>& arguments);

} // namespace Halden::Qm::Standard::RegWriter::Windows
