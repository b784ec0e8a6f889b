/*
    What the module reads from one bundle, language by language, as one JSON object: the
    dealer's answers, the data center's answers for a host configuration, and the findings
    about the agent files, the language folders and the configuration. The table, the gcc
    lines and the --json output are all made from it.

    Every finding is an object {file, severity, code, message} with, for a line finding, the
    line (the first line of the entry) and, where one reads an entry there, apple: {key, value}
    and module: {key, value}.
*/
#ifndef EVYRINSPECTION_H
#define EVYRINSPECTION_H

#include <QJsonArray>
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
        QJsonArray configurationFindings; ///< what loadConfiguration found
        QStringList languages; ///< empty: the languages present
    };

    /// The resources directory of PATH: an .app bundle, its Contents folder, or a Resources
    /// folder. False, with a message, when PATH is none of them.
    static bool resolveResources(const QString &path, QString *resources, QString *error);

    /// Reads a host configuration map from a JSON file. False, with a message, when the file
    /// cannot be read or is not a JSON object. A value of the wrong kind is passed on as it is
    /// (the data center reads an empty value or its own conversion of it) and is a finding.
    static bool loadConfiguration(const QString &path, QVariantMap *configuration,
                                  QJsonArray *findings, QString *error);

    static QJsonObject inspect(const QString &resources, const Options &options);

    /// Every finding of a report, in the order the report holds them.
    static QJsonArray allFindings(const QJsonObject &report);
    /// Whether a report holds an error or a warning (notes never count).
    static bool failsStrict(const QJsonObject &report);
};

#endif // EVYRINSPECTION_H
