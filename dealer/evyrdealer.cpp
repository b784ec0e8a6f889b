#include "evyrdealer.h"

EVyrDealer::EVyrDealer()
    : languageList({QStringLiteral("cn"), QStringLiteral("tw"), QStringLiteral("en"),
                    QStringLiteral("ar"), QStringLiteral("fr"), QStringLiteral("es"),
                    QStringLiteral("br"), QStringLiteral("kr"), QStringLiteral("it"),
                    QStringLiteral("ru"), QStringLiteral("jp"), QStringLiteral("de"),
                    QStringLiteral("tr"), QStringLiteral("nl"), QStringLiteral("id"),
                    QStringLiteral("hi"), QStringLiteral("th"), QStringLiteral("my"),
                    QStringLiteral("se"), QStringLiteral("cz"), QStringLiteral("vi")})
{ }

EVyrDealer::~EVyrDealer() = default;

void EVyrDealer::setVersion(const QString &version)
{
    this->version = version;
}
