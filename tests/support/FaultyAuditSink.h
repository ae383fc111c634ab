#pragma once

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AuditSink.h"

namespace Halden::Qm::Testing {

// An audit sink over the real file that fails as a full disk or a failing
// device does while armed; ShortWrite writes half the bytes, as a disk that
// fills up does. Safe to arm from another thread than the one writing.
class FaultyAuditSink final : public Standard::RegWriter::AuditSink {
public:
    enum class Fault { None, NoSpace, ShortWrite, IoError };

    explicit FaultyAuditSink(std::unique_ptr<AuditSink> real) : m_real(std::move(real)) {}

    // truncateFailsOnce: the next cut-back after a short write fails once too.
    void Arm(Fault fault, bool truncateFailsOnce = false) {
        m_truncateFails = truncateFailsOnce;
        m_fault = fault;
    }

    std::int64_t Append(std::string_view bytes) override {
        switch (m_fault.load()) {
        case Fault::None:
            return m_real->Append(bytes);
        case Fault::NoSpace:
            return -ENOSPC;
        case Fault::IoError:
            return -EIO;
        case Fault::ShortWrite:
            return m_real->Append(bytes.substr(0, bytes.size() / 2));
        }
        return -EIO;
    }
    std::optional<std::uint64_t> Size() override { return m_real->Size(); }
    int TruncateTo(std::uint64_t size) override {
        if (m_truncateFails.exchange(false)) {
            return EIO;
        }
        return m_real->TruncateTo(size);
    }
    int Rotate() override { return m_real->Rotate(); }
    std::string Name() const override { return m_real->Name(); }

private:
    std::unique_ptr<AuditSink> m_real;
    std::atomic<Fault> m_fault{Fault::None};
    std::atomic<bool> m_truncateFails{false};
};

} // namespace Halden::Qm::Testing
