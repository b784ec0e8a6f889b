// Reading a stamped bundle back through the module's own dealer (and data center), against
// what the plan asked for.
#include "evyrstamp.h"

#include "evyrdatacenter.h"
#include "evyrlinkkinds.h"
#include "evyrmacdealer.h"

QStringList EVyrStamp::readBack(const QString &resources, const FilePlan &plan,
                                const Options &options)
{
    QStringList problems;
    EVyrMacDealer dealer(resources);
    if (!dealer.setLanguageChange(plan.code))
        return {plan.path + QLatin1String(": the module cannot read it back")};
    const QLatin1String hasAgentKey = EVyrMacDealer::hasAgentKey();
    const QLatin1String hasAgentValue = EVyrMacDealer::hasAgentValue();
    for (auto it = plan.entries.cbegin(); it != plan.entries.cend(); ++it) {
        // Any other HasAgent value names no agent: the dealer then holds nothing for it.
        const QString wanted =
            it.key() == hasAgentKey && it.value() != hasAgentValue ? QString() : it.value();
        const QString got = dealer.valueOf(it.key());
        if (got != wanted
            || (!EVyrMacDealer::isReservedKey(it.key()) && !dealer.hasExtraEntry(it.key())))
            problems << plan.path + QLatin1String(": the module reads ") + it.key()
                    + QLatin1String(" as \"") + got + QLatin1String("\", not \"") + wanted
                    + QLatin1Char('"');
    }
    for (const QString &key : plan.removed) {
        const QString got = dealer.valueOf(key);
        const bool gone = EVyrMacDealer::isReservedKey(key)
            ? (key == EVyrMacDealer::channelKey() ? got == EVyrMacDealer::defaultChannel()
                                                  : got.isEmpty())
            : !dealer.hasExtraEntry(key);
        if (!gone)
            problems << plan.path + QLatin1String(": the module still reads ") + key;
    }
    if (options.hasConfiguration && plan.entries.value(hasAgentKey) == hasAgentValue) {
        // The data center answers with the agent's own data where the agent applies.
        EVyrDataCenter center(resources);
        center.initData(options.configuration);
        center.setLanguageChange(plan.code);
        for (const QString &key : EVyrMacDealer::reservedKeys()) {
            const int kind = EVyrMacDealer::linkKindOf(key);
            if (kind == EVyrLinkKinds::None || !plan.entries.contains(key))
                continue;
            const QString answer = center.getLinkAddress(kind, QString());
            if (answer != plan.entries.value(key))
                problems << plan.path + QLatin1String(": the data center answers ") + key
                        + QLatin1String(" with \"") + answer + QLatin1Char('"');
        }
    }
    return problems;
}
