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
    return text.isEmpty() ? none : EVyrReportTable::escaped(text);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

bool isWide(uint c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E)
        || (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Rows of cells, each column as wide as its widest cell on the screen.
QString table(const QVector<QStringList> &rows, const QString &indent)
{
    QVector<int> widths;
    for (const QStringList &row : rows) {
        widths.resize(std::max<int>(widths.size(), int(row.size())));
        for (int i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], EVyrReportTable::displayWidth(row.at(i)));
    }
    QString out;
    for (const QStringList &row : rows) {
        QString line = indent;
        for (int i = 0; i < row.size(); ++i) {
            line += row.at(i);
            if (i + 1 < row.size())
                line += QString(widths[i] + 2 - EVyrReportTable::displayWidth(row.at(i)),
                                QLatin1Char(' '));
        }
        out += line + QLatin1Char('\n');
    }
    return out;
}

QString severityOf(const QJsonObject &finding)
{
    return finding.value(QLatin1String("severity")).toString();
}

QString findingLine(const QJsonObject &finding, const QString &where)
{
    return QLatin1String("  ") + where + QLatin1String(": ") + severityOf(finding)
        + QLatin1String(": ")
        + EVyrReportTable::escaped(finding.value(QLatin1String("message")).toString())
        + QLatin1String(" [") + finding.value(QLatin1String("code")).toString()
        + QLatin1String("]\n");
}

} // namespace

QString EVyrReportTable::render(const QJsonObject &report)
{
    QString out;
    QStringList present;
    for (const QJsonValue &code : report.value(QLatin1String("languagesPresent")).toArray())
        present << code.toString();
    out += QLatin1String("Resources:          ")
        + EVyrReportTable::escaped(report.value(QLatin1String("resources")).toString())
        + QLatin1Char('\n');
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

        out += QLatin1Char('\n') + text("code") + QLatin1String("  (")
            + EVyrReportTable::escaped(text("file")) + QLatin1String(")\n");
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
            QStringList row {QLatin1String("LinkOther ") + EVyrReportTable::escaped(key),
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
                rows.append(
                    {QLatin1Char('"') + EVyrReportTable::escaped(it.key()) + QLatin1Char('"'),
                     QLatin1Char('"') + EVyrReportTable::escaped(it.value().toString())
                         + QLatin1Char('"')});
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
                               EVyrReportTable::escaped(
                                   finding.toObject().value(QLatin1String("file")).toString()));
    }
    return out;
}

QString EVyrReportTable::renderGcc(const QJsonObject &report)
{
    QString out;
    const auto print = [&out](const QJsonObject &finding) {
        const int line = finding.value(QLatin1String("line")).toInt();
        out += escaped(finding.value(QLatin1String("file")).toString());
        if (line > 0)
            out += QLatin1Char(':') + QString::number(line);
        out += QLatin1String(": ") + severityOf(finding) + QLatin1String(": ")
            + escaped(finding.value(QLatin1String("message")).toString()) + QLatin1String(" [")
            + finding.value(QLatin1String("code")).toString() + QLatin1String("]\n");
    };
    for (const QJsonValue &language : report.value(QLatin1String("languages")).toArray()) {
        for (const QJsonValue &finding :
             language.toObject().value(QLatin1String("findings")).toArray())
            print(finding.toObject());
    }
    for (const QJsonValue &finding : report.value(QLatin1String("findings")).toArray())
        print(finding.toObject());
    return out;
}

QString EVyrReportTable::escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029
            || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (u == u'\\') {
            out += QLatin1String("\\\\"); // so that an escape shown stands for one character
        } else if (!control) {
            out += c;
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else {
            out += QLatin1String("\\u{") + QString::number(u, 16) + QLatin1Char('}');
        }
    }
    return out;
}

int EVyrReportTable::displayWidth(const QString &text)
{
    int width = 0;
    const QVector<uint> points = text.toUcs4();
    for (const uint c : points) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || c == 0x200B)
            continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}
