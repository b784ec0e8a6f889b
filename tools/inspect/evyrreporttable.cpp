#include "evyrreporttable.h"

#include <QJsonArray>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <utility>

namespace {

const QString none = QStringLiteral("-");

QString orNone(const QString &text)
{
    return text.isEmpty() ? none : text;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Rows of cells, each column as wide as its widest cell.
QString table(const QVector<QStringList> &rows, const QString &indent)
{
    QVector<qsizetype> widths;
    for (const QStringList &row : rows) {
        widths.resize(std::max<qsizetype>(widths.size(), row.size()));
        for (int i = 0; i < row.size(); ++i)
            widths[i] = std::max<qsizetype>(widths[i], row.at(i).size());
    }
    QString out;
    for (const QStringList &row : rows) {
        QString line = indent;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row.at(i).leftJustified(widths[i] + 2) : row.at(i);
        out += line + QLatin1Char('\n');
    }
    return out;
}

QString findingLine(const QJsonObject &finding, const QString &where)
{
    return QLatin1String("  ") + where + QLatin1String(": ")
        + finding.value(QLatin1String("message")).toString() + QLatin1String(" [")
        + finding.value(QLatin1String("code")).toString() + QLatin1String("]\n");
}

} // namespace

QString EVyrReportTable::render(const QJsonObject &report)
{
    QString out;
    QStringList present;
    for (const QJsonValue &code : report.value(QLatin1String("languagesPresent")).toArray())
        present << code.toString();
    out += QLatin1String("Resources:          ")
        + report.value(QLatin1String("resources")).toString() + QLatin1Char('\n');
    out += QLatin1String("Version:            ")
        + orNone(report.value(QLatin1String("version")).toString()) + QLatin1Char('\n');
    out += QLatin1String("Languages present:  ")
        + (present.isEmpty() ? none : present.join(QLatin1String(", "))) + QLatin1Char('\n');

    for (const QJsonValue &value : report.value(QLatin1String("languages")).toArray()) {
        const QJsonObject language = value.toObject();
        const auto text = [&language](const char *key) {
            return language.value(QLatin1String(key)).toString();
        };
        const QJsonObject center = language.value(QLatin1String("dataCenter")).toObject();
        const bool withCenter = !center.isEmpty();

        out += QLatin1Char('\n') + text("code") + QLatin1String("  (") + text("file")
            + QLatin1String(")\n");
        out += table(
            {{QStringLiteral("agent file read"),
              yesNo(language.value(QLatin1String("read")).toBool())},
             {QStringLiteral("agent"), yesNo(language.value(QLatin1String("hasAgent")).toBool())},
             {QStringLiteral("channel"), orNone(text("channel"))},
             {QStringLiteral("main product id"), orNone(text("mainPid"))},
             {QStringLiteral("product id"), orNone(text("pid"))},
             {QStringLiteral("home string"), orNone(text("homeString"))}},
            QStringLiteral("  "));

        QVector<QStringList> links;
        links.append(withCenter
                         ? QStringList {QStringLiteral("link kind"), QStringLiteral("dealer"),
                                        QStringLiteral("data center")}
                         : QStringList {QStringLiteral("link kind"), QStringLiteral("dealer")});
        const QJsonObject dealerLinks = language.value(QLatin1String("links")).toObject();
        const QJsonObject centerLinks = center.value(QLatin1String("links")).toObject();
        // The kinds in their enumeration order, not the JSON object's alphabetical one.
        static const char *const kinds[] = {
            "LinkInstalled",     "LinkUpdated",      "LinkSiteHome",
            "LinkProductHome",   "LinkBuy",          "LinkThanksRegister",
            "LinkProductGuide",  "LinkSupport",      "LinkCustomerCenter",
            "LinkRegisterQuery", "LinkOrderFaq",     "LinkAccountCenter",
            "LinkTermsService",  "LinkPrivacyPolicy"};
        for (const char *kind : kinds) {
            QStringList row {QLatin1String(kind),
                             orNone(dealerLinks.value(QLatin1String(kind)).toString())};
            if (withCenter)
                row << orNone(centerLinks.value(QLatin1String(kind)).toString());
            links.append(row);
        }
        const QJsonObject dealerOther = language.value(QLatin1String("otherLinks")).toObject();
        const QJsonObject centerOther = center.value(QLatin1String("otherLinks")).toObject();
        QStringList otherKeys = dealerOther.keys() + centerOther.keys();
        std::sort(otherKeys.begin(), otherKeys.end());
        otherKeys.erase(std::unique(otherKeys.begin(), otherKeys.end()), otherKeys.end());
        for (const QString &key : std::as_const(otherKeys)) {
            QStringList row {QLatin1String("LinkOther ") + key,
                             orNone(dealerOther.value(key).toString())};
            if (withCenter)
                row << orNone(centerOther.value(key).toString());
            links.append(row);
        }
        out += QLatin1Char('\n') + table(links, QStringLiteral("  "));

        const QJsonObject extras = language.value(QLatin1String("extras")).toObject();
        if (!extras.isEmpty()) {
            out += QLatin1String("\n  extra keys\n");
            QVector<QStringList> rows;
            for (auto it = extras.begin(); it != extras.end(); ++it)
                rows.append({QLatin1Char('"') + it.key() + QLatin1Char('"'),
                             QLatin1Char('"') + it.value().toString() + QLatin1Char('"')});
            out += table(rows, QStringLiteral("    "));
        }
        if (withCenter) {
            out +=
                QLatin1Char('\n')
                + table(
                    {{QStringLiteral("data center: agent applies"),
                      yesNo(center.value(QLatin1String("agentApplies")).toBool())},
                     {QStringLiteral("data center: product id"),
                      orNone(center.value(QLatin1String("pid")).toString())},
                     {QStringLiteral("data center: About address"),
                      orNone(center.value(QLatin1String("homeAddressForAboutShow")).toString())}},
                    QStringLiteral("  "));
        }
        const QJsonArray findings = language.value(QLatin1String("findings")).toArray();
        if (!findings.isEmpty()) {
            out += QLatin1String("\n  findings\n");
            for (const QJsonValue &finding : findings) {
                const int line = finding.toObject().value(QLatin1String("line")).toInt();
                out += QLatin1String("  ")
                    + findingLine(finding.toObject(),
                                  line > 0 ? QLatin1String("line ") + QString::number(line)
                                           : QStringLiteral("file"));
            }
        }
    }

    const QJsonArray bundleFindings = report.value(QLatin1String("findings")).toArray();
    if (!bundleFindings.isEmpty()) {
        out += QLatin1String("\nBundle findings\n");
        for (const QJsonValue &finding : bundleFindings)
            out += findingLine(finding.toObject(),
                               finding.toObject().value(QLatin1String("folder")).toString());
    }
    return out;
}
