#include "evyragentrecord.h"

bool EVyrAgentRecord::operator==(const EVyrAgentRecord &other) const
{
    return differenceFrom(other).isNull();
}

QString EVyrAgentRecord::differenceFrom(const EVyrAgentRecord &other) const
{
    if (read != other.read)
        return QStringLiteral("read");
    if (hasAgent != other.hasAgent)
        return QStringLiteral("hasAgent");
    for (const EVyrAgentKey &row : EVyrAgentSchema::rows) {
        const QString &mine = text(row.field);
        const QString &theirs = other.text(row.field);
        if (mine != theirs)
            return row.name + QLatin1String(": ") + mine + QLatin1String(" / ") + theirs;
    }
    if (extras.size() != other.extras.size())
        return QStringLiteral("%1 extra keys / %2").arg(extras.size()).arg(other.extras.size());
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        const auto theirs = other.extras.constFind(it.key());
        if (theirs == other.extras.cend() || *theirs != it.value())
            return QLatin1String("extra key ") + it.key();
    }
    return QString();
}
