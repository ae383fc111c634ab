#include "host/linux/HiveCache.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>

#include "host/linux/SqliteHive.h"

namespace Halden::Qm::System::Host {

namespace {

// Held shared by every thread inside hive work and exclusively across fork().
// Writers go first, so a stream of readers cannot hold a fork off; HiveWork
// keeps a thread from taking it twice.
pthread_rwlock_t g_forkGate = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
std::atomic<std::uint64_t> g_generation{0};
thread_local int t_depth = 0;
bool g_heldForFork = false; // touched by the forking thread only

void beforeFork() {
    // A fork from inside hive work (a storage callback) cannot wait for itself.
    if (t_depth == 0) {
        pthread_rwlock_wrlock(&g_forkGate);
        g_heldForFork = true;
    }
}

void afterForkInParent() {
    if (g_heldForFork) {
        g_heldForFork = false;
        pthread_rwlock_unlock(&g_forkGate);
    }
}

void afterForkInChild() {
    // The child has one thread and no reader; the gate starts afresh rather
    // than being unlocked under another thread id.
    g_heldForFork = false;
    g_generation.fetch_add(1, std::memory_order_relaxed);
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&g_forkGate, &attributes);
    pthread_rwlockattr_destroy(&attributes);
}

void watchForks() {
    static const int registered = pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    static_cast<void>(registered);
}

// Identity of a hive file: another file at the path, or the same one with
// another owner or mode (which decide the right to write it), is opened anew.
bool sameFile(const FileStatus& known, const FileStatus& now) {
    return known.type == now.type && known.volume == now.volume && known.fileId == now.fileId &&
           known.owner == now.owner && known.mode == now.mode;
}

} // namespace

HiveWork::HiveWork() noexcept : m_entered(t_depth++ == 0), m_generation(0) {
    if (m_entered) {
        watchForks();
        pthread_rwlock_rdlock(&g_forkGate);
        m_generation = g_generation.load(std::memory_order_relaxed);
    }
}

HiveWork::~HiveWork() {
    --t_depth;
    // A scope the process forked inside of holds nothing in the child.
    if (m_entered && m_generation == g_generation.load(std::memory_order_relaxed)) {
        pthread_rwlock_unlock(&g_forkGate);
    }
}

std::uint64_t ForkGeneration() noexcept { return g_generation.load(std::memory_order_relaxed); }

void KeepForever(std::shared_ptr<void> leftover) {
    // Never destroyed, not even at exit: destroying would close the leftovers.
    union Kept {
        Kept() : list() {}
        ~Kept() {}
        std::vector<std::shared_ptr<void>> list;
    };
    static std::mutex mutex; // taken inside hive work only, so never held at a fork
    static Kept kept;
    const std::lock_guard lock(mutex);
    kept.list.push_back(std::move(leftover));
}

HiveCache::HiveCache() = default;

HiveCache::~HiveCache() {
    const HiveWork work;
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
}

std::shared_ptr<RegistryHive> HiveCache::Open(const std::filesystem::path& file, bool writable,
                                              const std::function<void()>& prepare, bool published) {
    const HiveWork work;
    Environment& environment = Environment::Current();
    const std::lock_guard lock(m_mutex);
    FileStatus status = environment.Status(file, false);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.writable == writable && entry.published == published &&
               entry.file.native() == file.native();
    });
    if (found != m_entries.end()) {
        if (found->generation == ForkGeneration() && sameFile(found->identity, status) &&
            (status.Exists() || !writable)) {
            return found->hive;
        }
        // Replaced, or a parent's: its holders keep it, the cache lets it go.
        m_entries.erase(found);
    }
    if (prepare) {
        prepare();
        status = environment.Status(file, false);
    }
    // A reader's check runs again whenever its hive opens the file, so a file
    // that appears after this call is checked too.
    auto hive =
        std::make_shared<SqliteHive>(file, writable, writable ? std::function<void()>() : prepare, published);
    m_entries.push_back(Entry{file, writable, published, status, ForkGeneration(), hive});
    return hive;
}

} // namespace Halden::Qm::System::Host
