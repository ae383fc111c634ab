// A registry key opened and one value read through the library against the
// same three system calls made directly: what the key adds to the registry's
// own cost. The key lives under a scratch key of the current user, removed at
// exit.

#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "BenchRatios.h"
#include "System/String.h"
#include "System/Win32/RegistryKey.h"

namespace {

using namespace Halden::Qm;

constexpr const wchar_t* kValue = L"value42";

// A key of 100 DWORD values, one of them value42 = 42, beneath a scratch key
// of this process's own.
class BenchKey {
public:
    static const BenchKey& Get() {
        static const BenchKey key;
        return key;
    }

    const std::wstring& Path() const { return m_path; }

    BenchKey(const BenchKey&) = delete;
    BenchKey& operator=(const BenchKey&) = delete;

private:
    BenchKey()
        : m_scratch(L"Software\\Halden Standard Bench\\" + std::to_wstring(GetCurrentProcessId())),
          m_path(m_scratch + L"\\Software\\Halden Corporation\\Recorder") {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            throw std::runtime_error("the benchmark's key could not be made");
        }
        for (DWORD index = 0; index < 100; ++index) {
            const std::wstring name = L"value" + std::to_wstring(index);
            RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index),
                           sizeof(index));
        }
        RegCloseKey(key);
    }
    ~BenchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, m_scratch.c_str()); }

    std::wstring m_scratch;
    std::wstring m_path;
};

// The floor: open, query and close, as a program of the suite would without
// the library.
void RawRegistryRead(benchmark::State& state) {
    const std::wstring& path = BenchKey::Get().Path();
    for (auto _ : state) {
        HKEY key = nullptr;
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof(value);
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS ||
            RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS) {
            state.SkipWithError("the raw read failed");
            break;
        }
        RegCloseKey(key);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(RawRegistryRead);

// A key opened read-only and one value read, as the registry key classes do.
void RegistryKeyOpenAndGetValue(benchmark::State& state) {
    const System::String path(std::u16string(BenchKey::Get().Path().begin(), BenchKey::Get().Path().end()));
    const System::String name(u"value42");
    for (auto _ : state) {
        const System::Win32::RegistryKey key(HKEY_CURRENT_USER, path, false);
        std::uint32_t value = 0;
        if (!key.GetValue(name, value) || value != 42) {
            state.SkipWithError("the key did not read the value");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(RegistryKeyOpenAndGetValue);
const Bench::Compare registryKeyOpenAndGetValue("RegistryKeyOpenAndGetValue", "RawRegistryRead", 2);

} // namespace
