/*
    What the volume under a folder does with letter case: macOS volumes (APFS, HFS+) are
    case-insensitive by default, so opening "en.lproj" there finds a folder named "EN.lproj".
    Tests whose answer depends on it ask the volume at run time.
*/
#ifndef VOLUME_H
#define VOLUME_H

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryFile>

namespace Volume {

/// Whether names that differ only in letter case name one file in folder.
inline bool caseInsensitive(const QString &folder)
{
    QTemporaryFile probe(folder + QLatin1String("/evyr-case-probe-XXXXXX"));
    if (!probe.open())
        return false;
    const QFileInfo lower(probe.fileName());
    return QFileInfo::exists(lower.absolutePath() + QLatin1Char('/') + lower.fileName().toUpper());
}

} // namespace Volume

#endif // VOLUME_H
