/*
    What the module reads from one bundle, language by language, as one JSON object: the
    dealer's answers, the data center's answers for a host configuration, and the lint
    findings of the agent files. The table and the --json output are both made from it.
*/
#ifndef EVYRINSPECTION_H
#define EVYRINSPECTION_H

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class EVyrInspection
{
public:
    struct Options
    {
        QString version; ///< as a host's setVersion would set it
        bool hasConfiguration = false;
        QVariantMap configuration; ///< the host configuration map
        QStringList languages; ///< empty: the languages present
    };

    /// The resources directory of PATH: an .app bundle, its Contents folder, or a Resources
    /// folder. False, with a message, when PATH is none of them.
    static bool resolveResources(const QString &path, QString *resources, QString *error);

    /// Reads a host configuration map from a JSON file. False, with a message, when the file
    /// cannot be read, is not a JSON object, or gives one of the five keys a value of the
    /// wrong kind.
    static bool loadConfiguration(const QString &path, QVariantMap *configuration, QString *error);

    static QJsonObject inspect(const QString &resources, const Options &options);

    /// How many findings a report holds.
    static int findingCount(const QJsonObject &report);
};

#endif // EVYRINSPECTION_H
