// Qt 5: the stream decodes with the locale's codec, which a host may change.
#include "evyrqtdefaults.h"

#include <QHash>
#include <QTextCodec>

bool EVyrQtDefaults::streamDecodesUtf8()
{
    const QTextCodec *codec = QTextCodec::codecForLocale();
    return codec && codec->mibEnum() == 106; // UTF-8
}

quint64 EVyrQtDefaults::hashSeed()
{
    return quint64(uint(qGlobalQHashSeed()));
}
