/*
    A count of slots that threads take and give back (a counting semaphore on std::mutex, whose
    hand-over ThreadSanitizer sees): the batch's work on the machine and its submissions to the
    notary service are each bounded by one.
*/
#ifndef EVYRSTAMPSLOTS_H
#define EVYRSTAMPSLOTS_H

#include <condition_variable>
#include <mutex>

class EVyrStampSlots
{
public:
    explicit EVyrStampSlots(int count)
        : m_free(count)
    { }
    EVyrStampSlots(const EVyrStampSlots &) = delete;
    EVyrStampSlots &operator=(const EVyrStampSlots &) = delete;

    /// Takes a slot, waiting until one is free.
    void take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_given.wait(lock, [this] { return m_free > 0; });
        --m_free;
    }
    void giveBack()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_free;
        m_given.notify_one();
    }

    /// One slot of from (where given) held for the scope, or given back and taken again.
    /// (Not "slots": Qt defines that word away.)
    class Held
    {
    public:
        explicit Held(EVyrStampSlots *from)
            : m_slots(from)
        {
            take();
        }
        ~Held() { giveBack(); }
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        void take()
        {
            if (m_slots && !m_held)
                m_slots->take();
            m_held = true;
        }
        void giveBack()
        {
            if (m_slots && m_held)
                m_slots->giveBack();
            m_held = false;
        }

    private:
        EVyrStampSlots *m_slots;
        bool m_held = false;
    };

private:
    std::mutex m_mutex;
    std::condition_variable m_given;
    int m_free;
};

#endif // EVYRSTAMPSLOTS_H
