/*
    The agent data no reader holds any longer, kept for the next language switch to fill, so
    that a switch allocates little: at most one, and none that holds far more memory than the
    data published last needs. It outlives its dealer while a reader still holds data of it.
*/
#ifndef EVYRAGENTPOOL_H
#define EVYRAGENTPOOL_H

#include "evyragentdata.h"

#include <memory>
#include <mutex>

class EVyrAgentPool
{
public:
    /// Agent data to fill: the kept one, or a new one. It comes back to pool when its last
    /// holder lets it go, on whatever thread that is.
    static std::shared_ptr<EVyrAgentData> take(const std::shared_ptr<EVyrAgentPool> &pool);
    /// What the data published now needs: a kept one may hold a small multiple of it.
    void setNeed(qsizetype bytes);
    /// The bytes the kept data holds.
    qsizetype heldBytes() const;

private:
    void give(EVyrAgentData *data);

    mutable std::mutex lock;
    std::unique_ptr<EVyrAgentData> spare;
    qsizetype limit = 1024 * 1024;
};

#endif // EVYRAGENTPOOL_H
