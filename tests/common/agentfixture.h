/*
    Writes agent files (InfoPlist.strings) into the language folders of a resources
    directory, for tests that read them back through the module.
*/
#ifndef AGENTFIXTURE_H
#define AGENTFIXTURE_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace AgentFixture {

inline QString agentFile(const QString &resources, const QString &folder)
{
    // No folder: the file outside the language folders, Resources/InfoPlist.strings.
    return folder.isEmpty()
        ? resources + QLatin1String("/InfoPlist.strings")
        : resources + QLatin1Char('/') + folder + QLatin1String(".lproj/InfoPlist.strings");
}

/// Writes content as the agent file of the folder (a folder language name such as "en" or
/// "zh-Hans"); returns whether it was written whole.
inline bool write(const QString &resources, const QString &folder, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(agentFile(resources, folder)).absolutePath()))
        return false;
    QFile file(agentFile(resources, folder));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

} // namespace AgentFixture

#endif // AGENTFIXTURE_H
