// A partner's agent data from its JSON object, checked before anything is written.
#include "evyragentschema.h"
#include "evyrstamp.h"

#include "evyragentlint.h"
#include "evyrlanguages.h"
#include "evyrstampbatch.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

// Gives the reason as a phrase that callers put after "cannot carry ", or an empty string for text
// that fits. Keys and values go through it alike, both here, when partner data is read, and again
// in planEntries, so entries that reach a plan some other way meet the same rules.
QString EVyrStamp::uncarriable(const QString &text)
{
    if (text.contains(QLatin1Char('"')))
        return QStringLiteral("a double quote");
    // Tested ahead of the control characters below, which include both of these, so that the
    // message says "a line break" and not U+000A.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return QStringLiteral("a line break");
    if (text.contains(QLatin1Char('\\')))
        return QStringLiteral("a backslash (Apple reads it as an escape, the module as it stands)");
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Padded to four hex digits: the character 0x7 gives "7" and is shown as U+0007.
        const QString code =
            QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QLatin1String("a control character (U+") + code + QLatin1Char(')');
        // A high surrogate needs a low one right after it. A low one met here has no partner,
        // because the low half of a good pair is stepped over below. D83D DE00 passes; DE00 D83D
        // stops at its first unit, as U+DE00.
        const bool paired = c.isHighSurrogate()
            ? i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
            : !c.isLowSurrogate();
        if (!paired)
            return QLatin1String("a lone surrogate (U+") + code + QLatin1Char(')');
        if (c.isHighSurrogate())
            ++i;
    }
    return QString();
}

namespace {

// Why the entry key = value (of the object whereKey names) is no partner data to ship, or
// empty.
QString entryProblem(const QString &key, const QString &value, const QString &whereKey)
{
    // What evyr-inspect --strict would call an error or a warning is no partner data to ship.
    const QString named = whereKey + key;
    // The key goes first, so when both are at fault the message tells of the key's problem.
    for (const QString &part : {key, value}) {
        const QString problem = EVyrStamp::uncarriable(part);
        if (!problem.isEmpty()) {
            return named + QLatin1String(": the agent file cannot carry ") + problem
                + QLatin1String(" in a key or value");
        }
    }
    if (key.isEmpty()) {
        return whereKey + QLatin1String("\"\": an empty key, which no host asks for");
    }
    // Matches the exact spelling only; the key in another letter case falls through to the
    // reserved-form test below.
    if (key == EVyrAgentSchema::agentKey() && value != EVyrAgentSchema::agentValue()) {
        return named + QLatin1String(" is \"") + value
            + QLatin1String("\": only \"1\" names an agent; leave HasAgent out for a "
                            "build without one");
    }
    const QString reserved = EVyrAgentLint::reservedFormOf(key);
    if (!reserved.isEmpty() && reserved != key) {
        return named + QLatin1String(": the reserved key ") + reserved
            + QLatin1String(" in other letter case, which the module reads as an extra "
                            "key; write ")
            + reserved;
    }
    // A link the module would never open is no partner data to ship: what the lint
    // says of it, an error or a warning, fails evyr-inspect --strict.
    const QString address = EVyrAgentLint::addressProblem(key, value);
    if (!address.isEmpty()) {
        return named + QLatin1String(" is \"") + value + QLatin1String("\", ") + address;
    }
    return QString();
}

// The entries of value (an object of keys and string values, or nothing), named where, into
// out; false, with error, where they are not or one is no partner data to ship.
bool readEntries(const QJsonValue &value, const QString &where, QMap<QString, QString> *out,
                 QString *error)
{
    // Undefined means the member is absent, which is allowed and leaves out as it was. An explicit
    // JSON null is not undefined and is refused by the next test.
    if (value.isUndefined())
        return true;
    if (!value.isObject()) {
        *error = where + QLatin1String(" must be an object of keys and string values");
        return false;
    }
    const QJsonObject map = value.toObject();
    const QString whereKey = where + QLatin1String(".");
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Must come before toString(), which turns a number or a boolean into an empty string:
        // {"key": 1} would otherwise be read as an empty value.
        if (!it.value().isString()) {
            *error = where + QLatin1String(".") + it.key()
                + QLatin1String(" must be a string (the module reads text only)");
            return false;
        }
        const QString text = it.value().toString();
        const QString problem = entryProblem(it.key(), text, whereKey);
        if (!problem.isEmpty()) {
            *error = problem;
            return false;
        }
        // Entries ahead of a faulty one are already in out when false is returned, so a caller
        // must not use out after a failure.
        out->insert(it.key(), text);
    }
    return true;
}

} // namespace

// Fills agent without clearing it first, so it expects a fresh one. It stops at the first fault,
// with error set and agent perhaps partly filled.
bool EVyrStamp::parseAgent(const QJsonObject &object, Agent *agent, QString *error)
{
    const QStringList &table = EVyrLanguages::codes();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // "name" is let through because parsePartners hands over the partner's whole object; its
        // value is not read here.
        if (it.key() != QLatin1String("all") && it.key() != QLatin1String("languages")
            && it.key() != QLatin1String("name")) {
            *error = QLatin1String("unknown member \"") + it.key()
                + QLatin1String("\" (give \"all\" and \"languages\")");
            return false;
        }
    }
    if (!readEntries(object.value(QLatin1String("all")), QStringLiteral("all"), &agent->all, error))
        return false;
    const QJsonValue languages = object.value(QLatin1String("languages"));
    if (!languages.isUndefined() && !languages.isObject()) {
        *error = QStringLiteral("languages must be an object of language codes");
        return false;
    }
    const QJsonObject perLanguage = languages.toObject();
    for (auto it = perLanguage.begin(); it != perLanguage.end(); ++it) {
        // The comparison is case-sensitive: "zh-Hans" is a code, "zh-hans" is refused.
        if (!table.contains(it.key())) {
            *error = QLatin1String("languages.") + it.key()
                + QLatin1String(": not a language code; the codes are ")
                + table.join(QLatin1String(", "));
            return false;
        }
        // The [] creates the language's map before anything is read, so a language given as {}
        // still counts as one the partner covers, with no entries of its own.
        if (!readEntries(it.value(), QLatin1String("languages.") + it.key(),
                         &agent->languages[it.key()], error))
            return false;
    }
    return true;
}

namespace {

// The pattern admits dots, so "." and ".." would match it and are ruled out by the comparisons. An
// empty name fails on the +.
bool validPartnerName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return form.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

// Why a name cannot be a partner's folder beside the others; empty when it can.
QString nameFault(const QString &name, const QString &bundleName)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("names the output folder or the one above it");
    if (name.startsWith(EVyrStampBatch::workMark()))
        return QStringLiteral("starts like the batch's work folders, which a later run removes");
    // Letter case is ignored because a Mac's volume would take the two for one folder.
    if (name.compare(bundleName, Qt::CaseInsensitive) == 0)
        return QStringLiteral("is the bundle's own name");
    return QString();
}

} // namespace

// Returns false only when the list is missing, not an array or empty. A fault in a single partner
// is stored in its problem and the partner is appended all the same, so a caller must look at
// problem even after true.
bool EVyrStamp::parsePartners(const QJsonObject &document, QVector<Partner> *partners,
                              QString *error)
{
    const QJsonValue list = document.value(QLatin1String("partners"));
    if (!list.isArray()) {
        *error = QStringLiteral("give {\"partners\": [{\"name\": ...}, ...]}");
        return false;
    }
    if (list.toArray().isEmpty()) {
        // A run over no partner makes and checks nothing: never a success to report.
        *error = QStringLiteral("the partners list is empty: give at least one partner");
        return false;
    }
    QSet<QString> names;
    for (const QJsonValue &value : list.toArray()) {
        Partner partner;
        // An element that is no object becomes an empty one here; its name is then empty and fails
        // the form check.
        const QJsonObject object = value.toObject();
        partner.name = object.value(QLatin1String("name")).toString();
        if (!validPartnerName(partner.name))
            partner.problem = QLatin1String("the name \"") + partner.name
                + QLatin1String("\" is not one path component of letters, digits, '-', '_' "
                                "and '.'");
        else if (names.contains(partner.name))
            partner.problem = QStringLiteral("the name is given twice");
        // Set before parseAgent can write to problem, so it marks faults of the name alone.
        // checkNames relies on this: a partner with only bad data passes there.
        partner.nameProblem = !partner.problem.isEmpty();
        if (!partner.nameProblem && !parseAgent(object, &partner.agent, &partner.problem))
            partner.problem.prepend(QLatin1String("its data: "));
        // Names are kept as spelled, even those of faulty partners. A second "acme" is caught
        // here, while "Acme" beside "acme" is left to checkNames.
        names.insert(partner.name);
        partners->append(partner);
    }
    return true;
}

// Checks the names against each other and against the bundle's name, which parsePartners does not
// know. Unlike parsePartners it stops at the first fault, and refuses the whole list.
bool EVyrStamp::checkNames(const QVector<Partner> &partners, const QString &bundleName,
                           QString *error)
{
    QHash<QString, QString> folded;
    for (int i = 0; i < partners.size(); ++i) {
        const EVyrStamp::Partner &partner = partners.at(i);
        const QString named = QStringLiteral("partner %1 (\"%2\")").arg(i + 1).arg(partner.name);
        const QString fault = nameFault(partner.name, bundleName);
        // nameFault's reason wins over the stored problem, so ".." is reported as naming a folder
        // above and not as badly formed.
        if (!fault.isEmpty() || partner.nameProblem) {
            *error = named
                + (fault.isEmpty() ? QLatin1String(": ") + partner.problem
                                   : QLatin1Char(' ') + fault)
                + QLatin1String(": give every partner a name of its own, one folder name");
            return false;
        }
        // Names that differ only in letter case are one folder on a Mac's volume.
        const QString key = partner.name.toCaseFolded();
        // A name parsePartners saw twice has nameProblem set and was refused above; the
        // equal-spelling message serves lists built another way. With "Acme" and then "ACME", both
        // fold to "acme" and the second message names the two.
        if (folded.contains(key)) {
            *error = folded.value(key) == partner.name ? named
                    + QLatin1String(": the name is given twice: give every partner a name "
                                    "of its own")
                                                       : QLatin1String("the partner names \"")
                    + folded.value(key) + QLatin1String("\" and \"") + partner.name
                    + QLatin1String("\" differ only in letter case, and a Mac's volume takes "
                                    "them for one folder: rename one of them");
            return false;
        }
        // The folded form is the key and the original spelling the value, so the message can quote
        // the earlier name as it was given.
        folded.insert(key, partner.name);
    }
    return true;
}
