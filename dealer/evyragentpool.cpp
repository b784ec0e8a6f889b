#include "evyragentpool.h"

// (Never std::make_shared in the module: its type tag is a unique symbol, which keeps the
// plugin's file loaded after QPluginLoader::unload().)
std::shared_ptr<EVyrAgentData> EVyrAgentPool::take(const std::shared_ptr<EVyrAgentPool> &pool)
{
    EVyrAgentData *data = nullptr;
    {
        const std::lock_guard<std::mutex> locker(pool->lock);
        data = pool->spare ? pool->spare.release() : new EVyrAgentData;
    }
    const std::shared_ptr<EVyrAgentPool> home = pool;
    return std::shared_ptr<EVyrAgentData>(data,
                                          [home](EVyrAgentData *given) { home->give(given); });
}

void EVyrAgentPool::give(EVyrAgentData *data)
{
    std::unique_ptr<EVyrAgentData> given(data);
    const std::lock_guard<std::mutex> locker(lock);
    if (!spare && given->heldBytes() <= limit)
        spare = std::move(given);
    // (Any other is freed here, after the lock is let go.)
}

void EVyrAgentPool::setNeed(qsizetype bytes)
{
    std::unique_ptr<EVyrAgentData> dropped;
    const std::lock_guard<std::mutex> locker(lock);
    limit = 2 * bytes + 1024 * 1024;
    if (spare && spare->heldBytes() > limit)
        dropped = std::move(spare);
}

qsizetype EVyrAgentPool::heldBytes() const
{
    const std::lock_guard<std::mutex> locker(lock);
    return spare ? spare->heldBytes() : 0;
}
