// Making the partners side by side: threads for --jobs and --notary-jobs, the lead partner
// that opens the batch, and the outcomes handed back as each is done.
#include "evyrstampbatch.h"

#include "evyrstampbatch_p.h"
#include "evyrstampslots.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace {

// Starts a thread that runs work, with a stack as large as a main thread's: macOS gives
// other threads 512 KiB, and Apple's reading of nested values (and libplist's) recurses up to
// 512 levels. (POSIX threads, whose start and join every tool and sanitizer sees.)
bool startThread(pthread_t *thread, const std::function<void()> *work)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    const int started = pthread_create(
        thread, &attributes,
        [](void *function) -> void * {
            (*static_cast<const std::function<void()> *>(function))();
            return nullptr;
        },
        const_cast<std::function<void()> *>(work));
    pthread_attr_destroy(&attributes);
    return started == 0;
}

// Makes each partner of indices (make(i) gives its outcome) on the first free of threads
// threads, handing each outcome to finish on this thread as it is done.
template<typename Make, typename Finish>
void onThreads(const QVector<int> &indices, int threads, const Make &make, const Finish &finish)
{
    using Outcome = decltype(make(0));
    // Each partner on the first free thread; its outcome comes back here, as it is done, in
    // the order they finish.
    std::atomic<int> next {0};
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<int, Outcome>> finished;
    const std::function<void()> worker = [&] {
        for (int k = next++; k < indices.size(); k = next++) {
            Outcome outcome = make(indices.at(k));
            const std::lock_guard<std::mutex> lock(mutex);
            finished.emplace_back(indices.at(k), std::move(outcome));
            ready.notify_one();
        }
    };
    std::vector<pthread_t> workers;
    for (int t = 0; t < threads; ++t) {
        pthread_t thread;
        if (startThread(&thread, &worker))
            workers.push_back(thread);
    }
    if (workers.empty())
        worker(); // no thread could be made: this one makes every partner
    for (int received = 0; received < indices.size(); ++received) {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return !finished.empty(); });
        const std::pair<int, Outcome> item = std::move(finished.front());
        finished.pop_front();
        lock.unlock();
        finish(item.first, item.second);
    }
    for (const pthread_t thread : workers)
        pthread_join(thread, nullptr);
}

} // namespace

void EVyrStampBatch::makeInParallel(const Settings &settings, const Job &job,
                                    const QVector<int> &indices, int count,
                                    const std::function<void(int, const Outcome &)> &finish)
{
    const int jobs = std::max(1, settings.jobs > 0 ? settings.jobs : QThread::idealThreadCount());
    const bool notarizing = !settings.shipping.profile.isEmpty();
    // While some partners wait on the notary service, others work: --jobs slots of the
    // machine, --notary-jobs of the service, a thread for each.
    EVyrStampSlots work(jobs);
    EVyrStampSlots submissions(std::max(1, settings.notaryJobs));
    const int wanted = notarizing ? jobs + std::max(1, settings.notaryJobs) : jobs;
    const int threads = std::max(1, std::min(wanted, int(indices.size())));

    // Where every partner takes the same shipping steps, one partner leads, alone until its
    // shipping is done: an identity, a notary profile, a notarization the service refuses,
    // a staple or a disk image that cannot work fails once, and stops the batch before a
    // second copy is made. A lead that fails before those steps, or whose submission the
    // service has not answered, hands the lead on.
    std::mutex leadMutex;
    std::condition_variable leadChanged;
    bool open = !settings.ships();
    bool shut = false;
    bool leading = false;
    const auto makeIndex = [&](int i) {
        bool leader = false;
        {
            std::unique_lock<std::mutex> lock(leadMutex);
            leadChanged.wait(lock, [&] { return open || shut || !leading; });
            if (shut) {
                Outcome skipped;
                skipped.kind = Outcome::Skipped;
                return skipped;
            }
            leader = !open;
            leading = leading || leader;
        }
        Job own = job;
        own.partner = &settings.partners->at(i);
        own.work = notarizing ? &work : nullptr;
        own.submissions = &submissions;
        Outcome outcome = makePartner(settings, own, i, count);
        if (leader) {
            const std::lock_guard<std::mutex> lock(leadMutex);
            if (!open && outcome.shipped && outcome.kind == Outcome::Failed && !outcome.pending)
                shut = outcome.stops = true;
            else if (outcome.shipped)
                open = true;
            leading = false;
            leadChanged.notify_all();
        }
        return outcome;
    };
    if (threads == 1) {
        for (int i : indices)
            finish(i, makeIndex(i));
        return;
    }
    onThreads(indices, threads, makeIndex, finish);
}
