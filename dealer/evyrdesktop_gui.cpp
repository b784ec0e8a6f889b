/*
 * Backend of open() that returns the answer of QDesktopServices unchanged.
 */
#include "evyrdesktop.h"

#include <QDesktopServices>
#include <QUrl>

bool EVyrDesktop::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
