#include "evyragentrecord.h"

const std::array<EVyrAgentRecord::TextField, 4> &EVyrAgentRecord::textFields()
{
    static const std::array<TextField, 4> fields {{
        {evyrLatin1("channel"), evyrLatin1("channel"), &EVyrAgentRecord::channel},
        {evyrLatin1("mainPid"), evyrLatin1("main product id"), &EVyrAgentRecord::mainPid},
        {evyrLatin1("pid"), evyrLatin1("product id"), &EVyrAgentRecord::pid},
        {evyrLatin1("homeString"), evyrLatin1("home string"), &EVyrAgentRecord::homeString},
    }};
    return fields;
}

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
    for (const TextField &field : textFields()) {
        if (this->*field.member != other.*field.member)
            return field.name + QLatin1String(": ") + this->*field.member + QLatin1String(" / ")
                + other.*field.member;
    }
    for (int kind = 0; kind < int(links.size()); ++kind) {
        if (links.at(size_t(kind)) != other.links.at(size_t(kind)))
            return QString::fromLatin1(EVyrLinkKinds::name(kind)) + QLatin1String(": ")
                + links.at(size_t(kind)) + QLatin1String(" / ") + other.links.at(size_t(kind));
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
