#pragma once

#include "System/Export.h"

namespace Halden::Qm::Standard {

class HALDEN_QM_EXPORT StandardTool {
public:
    StandardTool& operator=(const StandardTool&) = default;

    // A scope guard that tells whether the owner thread is inside a guarded
    // scope. The owner thread is the one that called Init last, else the first
    // thread that made a guard; guards made on other threads count for nothing.
    // Process-wide, without locks: owner and count are one atomic word, and
    // only the owner thread changes the count.
    class HALDEN_QM_EXPORT ReentrantDetection {
    public:
        ReentrantDetection();
        ~ReentrantDetection();
        ReentrantDetection(const ReentrantDetection&) = delete;
        ReentrantDetection& operator=(const ReentrantDetection&) = delete;

        // Makes the calling thread the owner thread.
        static void Init();
        // On the owner thread: whether any guard made there is alive. Elsewhere false.
        static bool IsInside();
        // Always false: a guard reports nothing itself; IsInside is the query.
        operator bool() const;
    };
};

} // namespace Halden::Qm::Standard
