// Qt 6: the stream decodes UTF-8 unless told otherwise, whatever the locale.
#include "evyrqtdefaults.h"

#include <QHashSeed>

bool EVyrQtDefaults::streamDecodesUtf8()
{
    return true;
}

quint64 EVyrQtDefaults::hashSeed()
{
    return quint64(size_t(QHashSeed::globalSeed()));
}
