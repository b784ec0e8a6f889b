/*
    What differs between the Qt versions the module builds with, each in a file of its own
    (evyrqtdefaults_qt5.cpp, evyrqtdefaults_qt6.cpp).
*/
#ifndef EVYRQTDEFAULTS_H
#define EVYRQTDEFAULTS_H

#include <QtGlobal>

class EVyrQtDefaults
{
public:
    /// Whether a QTextStream with no codec set decodes a file without a byte-order mark as
    /// UTF-8: always under Qt 6; under Qt 5 when the locale's codec is UTF-8 (on macOS it is).
    static bool streamDecodesUtf8();
    /// Qt's global hash seed: random per process, or what QT_HASH_SEED sets.
    static quint64 hashSeed();
};

#endif // EVYRQTDEFAULTS_H
