// Feeds arbitrary bytes to the registry writer's frame decoders. Whatever the
// bytes, decoding ends with a message or an error; a decoded request encodes
// again to the very same body (the format has one spelling per message).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/RegistryWriterProtocol.h"

namespace Protocol = Halden::Qm::System::Host::WriterProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (size >= Protocol::kHeaderSize) {
        (void)Protocol::BodyLength(input.first<Protocol::kHeaderSize>());
    }
    const auto request = Protocol::DecodeRequest(input);
    if (request.message) {
        const auto frame = Protocol::EncodeRequest(*request.message);
        if (!frame || frame->size() != size + Protocol::kHeaderSize ||
            !std::equal(input.begin(), input.end(), frame->begin() + Protocol::kHeaderSize)) {
            std::abort();
        }
    }
    const auto reply = Protocol::DecodeReply(input);
    if (reply.message) {
        const auto frame = Protocol::EncodeReply(*reply.message);
        if (frame.size() != size + Protocol::kHeaderSize) {
            std::abort();
        }
    }
    return 0;
}
