/*
 * Accepts an address by its parsed scheme, host and user part; QUrl gives an empty host for
 * addresses like mailto.
 */
#include "evyrdesktop.h"

#include <QLatin1String>
#include <QUrl>

bool EVyrDesktop::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty()
        && (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            || scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
}
