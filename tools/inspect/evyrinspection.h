/*
    What the module reads from one bundle, language by language: the dealer's answers, the data
    center's answers for a host configuration, and the findings about the agent files, the
    language folders and the configuration. The table, the gcc lines and the JSON output are
    all written from one Report (EVyrReportTable, EVyrReportJson).

    The report is plain values, made in time linear in the number of entries (the extra keys
    are sorted once): an agent file of millions of keys is reported in seconds.
*/
#ifndef EVYRINSPECTION_H
#define EVYRINSPECTION_H

#include "evyragentlint.h"
#include "evyragentrecord.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

class EVyrInspection
{
public:
    /// Keys and their texts, in the order they are shown.
    using Entries = QVector<QPair<QString, QString>>;

    /// A finding with what it is about: the agent file, the folder for a folder finding, the
    /// configuration file, or the resources directory.
    struct Finding : EVyrAgentLint::Finding
    {
        QString file;
    };
    using Findings = QVector<Finding>;

    struct DataCenterReport
    {
        bool agentApplies = false; ///< the agent file was read and names an agent
        Entries links; ///< each link kind's name (LinkInstalled, ...) and address
        Entries otherLinks; ///< LinkOther: each custom or extra key, sorted, and its address
        QString pid;
        QString homeAddressForAboutShow;
    };

    struct LanguageReport
    {
        QString code;
        QString folder; ///< "zh-Hans.lproj"
        QString file; ///< the agent file's path
        /// The dealer's answers: whether the file was read, the agent flag and the text
        /// fields (its extra entries are in extras, sorted).
        EVyrAgentRecord agent;
        /// The agent file against the bundle's signature seal: "sealed", "modified", "added",
        /// "missing" or "unsigned" (EVyrSeal)
        QString seal;
        Entries links; ///< each link kind's name, in enumeration order, and the dealer's address
        Entries otherLinks; ///< LinkOther: each extra key, sorted, and the dealer's address
        Entries extras; ///< the extra keys, sorted, and their values
        bool hasDataCenter = false;
        DataCenterReport dataCenter;
        Findings findings; ///< about the agent file, by line
    };

    struct Report
    {
        QString resources;
        QString version;
        QStringList languagesPresent;
        QVector<LanguageReport> languages;
        Findings findings; ///< about the bundle's folders and the configuration

        /// Every finding, in the order the report holds them.
        Findings allFindings() const;
        /// Whether the report holds an error or a warning (notes never count).
        bool failsStrict() const;
    };

    struct Options
    {
        QString version; ///< as a host's setVersion would set it
        bool hasConfiguration = false;
        QVariantMap configuration; ///< the host configuration map
        Findings configurationFindings; ///< what loadConfiguration found
        QStringList languages; ///< empty: the languages present
    };

    /// The resources directory of PATH: an .app bundle, its Contents folder, or a Resources
    /// folder. False, with a message, when PATH is none of them.
    static bool resolveResources(const QString &path, QString *resources, QString *error);

    /// Reads a host configuration map from a JSON file. False, with a message, when the file
    /// cannot be read or is not a JSON object. A value of the wrong kind is passed on as it is
    /// (the data center reads an empty value or its own conversion of it) and is a finding.
    static bool loadConfiguration(const QString &path, QVariantMap *configuration,
                                  Findings *findings, QString *error);

    static Report inspect(const QString &resources, const Options &options);

    /// A finding about file (an agent file, a folder, the configuration) with no line.
    static Finding makeFinding(const QString &file, EVyrAgentLint::Severity severity,
                               const QString &code, const QString &message);
    /// Lint findings, each about file.
    static Findings withFile(const QString &file, const QVector<EVyrAgentLint::Finding> &lint);
};

Q_DECLARE_TYPEINFO(EVyrInspection::Finding, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(EVyrInspection::LanguageReport, Q_MOVABLE_TYPE);

#endif // EVYRINSPECTION_H
