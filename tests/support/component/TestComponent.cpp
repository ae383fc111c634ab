// A tiny in-process component for the activation tests. It makes objects of
// any class with the query interface; the query answers what the environment
// variable STANDARD_TEST_COMPONENT_ANSWER says (0 = S_OK, 1 = S_FALSE, other
// text or none = E_FAIL). TestComponentLiveObjects counts objects not yet
// released, for tests that keep the module loaded themselves.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Standard/ComponentAbi.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFalse = 1;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005U);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002U);
constexpr std::string_view kQueryInterface = "{14AF8F3E-C3E4-4FE6-96D7-46B3051B7BB8}";

std::atomic<int> g_liveObjects{0};

struct Object {
    StandardUnknown unknown;
    std::atomic<uint32_t> references{1};
};

Object* self(StandardUnknown* unknown) { return reinterpret_cast<Object*>(unknown); }

int32_t queryInterface(StandardUnknown* unknown, const char* iid, void** object) {
    if (object == nullptr) {
        return kFail;
    }
    if (iid == nullptr || iid != kQueryInterface) {
        *object = nullptr;
        return kNoInterface;
    }
    self(unknown)->references.fetch_add(1);
    *object = unknown;
    return kOk;
}

uint32_t addRef(StandardUnknown* unknown) { return self(unknown)->references.fetch_add(1) + 1; }

uint32_t release(StandardUnknown* unknown) {
    const uint32_t left = self(unknown)->references.fetch_sub(1) - 1;
    if (left == 0) {
        delete self(unknown);
        g_liveObjects.fetch_sub(1);
    }
    return left;
}

int32_t query(StandardUnknown*) {
    const char* answer = std::getenv("STANDARD_TEST_COMPONENT_ANSWER");
    if (answer != nullptr && std::strcmp(answer, "0") == 0) {
        return kOk;
    }
    if (answer != nullptr && std::strcmp(answer, "1") == 0) {
        return kFalse;
    }
    return kFail;
}

const StandardQueryTable kTable{{&queryInterface, &addRef, &release}, &query};

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t
StandardCreateInstance(const char* clsid, const char* iid, void** object) {
    if (object == nullptr) {
        return kFail;
    }
    *object = nullptr;
    if (clsid == nullptr || iid == nullptr || iid != kQueryInterface) {
        return kNoInterface;
    }
    auto* made = new Object{{&kTable.unknown}};
    g_liveObjects.fetch_add(1);
    *object = &made->unknown;
    return kOk;
}

extern "C" __attribute__((visibility("default"))) int TestComponentLiveObjects() {
    return g_liveObjects.load();
}
