/*
 * Reads JSON from a path, and in readObject() also from standard input, into an object or a
 * configuration map. Both entry points end in parseObject(), which turns the bytes into an object
 * or an error text. load() then walks the key list of EVyrHostConfiguration and runs the check
 * that fits each key's kind. A failed read or parse returns false with one message, while doubts
 * about values are appended to the findings and change neither the return value nor the map.
 */
#include "evyrhostconfig.h"
#include "evyrdesktop.h"

#include "evyrhostconfiguration.h"
#include "evyrsafefile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLatin1String>
#include <QUrl>

namespace {

using Finding = EVyrAgentLint::Finding;
using Findings = QVector<Finding>;

using Configuration = EVyrHostConfiguration;

Finding makeFinding(EVyrAgentLint::Severity severity, const QString &code, const QString &message)
{
    Finding finding;
    finding.severity = severity;
    finding.code = code;
    finding.message = message;
    return finding;
}

// notObject lets each caller word the refusal of valid JSON with another top level, such as [1,
// 2]. *object is written only on success.
bool parseObject(const QString &path, const QByteArray &bytes, QJsonObject *object,
                 const QString &notObject, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = path + QLatin1String(": invalid JSON at offset ")
            + QString::number(parseError.offset) + QLatin1String(": ") + parseError.errorString();
        return false;
    }
    if (!document.isObject()) {
        *error = path + QLatin1String(": ") + notObject;
        return false;
    }
    *object = document.object();
    return true;
}

bool readBytes(const QString &path, QByteArray *bytes, QString *error)
{
    const EVyrSafeFile::Outcome outcome = EVyrSafeFile::readBytes(path, bytes);
    if (!outcome.ok())
        *error = path + QLatin1String(": ") + EVyrSafeFile::describe(outcome);
    return outcome.ok();
}

// A configuration is read in text mode: CR LF counts as one character in an error's offset.
bool readText(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file;
    const EVyrSafeFile::Outcome outcome = EVyrSafeFile::open(path, &file);
    if (!outcome.ok()) {
        *error = path + QLatin1String(": ") + EVyrSafeFile::describe(outcome);
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// What the data center makes of a configuration value: its text.
QString centerText(const QJsonValue &value)
{
    return value.toVariant().toString();
}

QString kindName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // Covers null. A missing key would land here too, but the checks return on an undefined value
    // before they ask for its name.
    default:
        return QStringLiteral("null");
    }
}

// A value of the wrong kind: what the data center reads instead, as a finding.
Finding kindFinding(const QString &where, const QJsonValue &value, const QString &wanted,
                    const QString &reads)
{
    // For true where a string is wanted, the text goes: is a boolean, not a string: the data
    // center reads "true" for it; write a string. A null has no text, so the message then says an
    // empty value instead of showing a bare pair of quotes.
    return makeFinding(EVyrAgentLint::Warning, QStringLiteral("config-kind"),
                       where + QLatin1String(" is ") + kindName(value) + QLatin1String(", not ")
                           + wanted + QLatin1String(": the data center reads ")
                           + (reads.isEmpty() ? QStringLiteral("an empty value")
                                              : QLatin1Char('"') + reads + QLatin1Char('"'))
                           + QLatin1String(" for it; write ") + wanted);
}

void checkScalar(const QJsonObject &object, QLatin1String key, bool numbersAllowed,
                 Findings *findings)
{
    const QJsonValue value = object.value(key);
    // A missing key is undefined and passes without a finding, whereas a key written as null goes
    // on to be reported.
    if (value.isUndefined() || value.isString() || (numbersAllowed && value.isDouble()))
        return;
    findings->append(kindFinding(QLatin1Char('"') + key + QLatin1Char('"'), value,
                                 numbersAllowed ? QStringLiteral("a string or a number")
                                                : QStringLiteral("a string"),
                                 centerText(value)));
}

void checkTable(const QJsonObject &object, QLatin1String key, bool numbersAllowed,
                Findings *findings)
{
    const QJsonValue table = object.value(key);
    if (table.isUndefined())
        return;
    // Without an object there are no entries to look at, so one finding stands for the whole
    // value. The empty text passed as reads makes the message say that an empty value is read.
    if (!table.isObject()) {
        findings->append(kindFinding(QLatin1Char('"') + key + QLatin1Char('"'), table,
                                     QStringLiteral("an object"), QString()));
        return;
    }
    const QJsonObject entries = table.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Entries are judged one by one: a table with two bad values gives two findings, each
        // naming its entry.
        if (it.value().isString() || (numbersAllowed && it.value().isDouble()))
            continue;
        findings->append(kindFinding(
            QLatin1Char('"') + key + QLatin1String("\" entry \"") + it.key() + QLatin1Char('"'),
            it.value(),
            numbersAllowed ? QStringLiteral("a string or a number") : QStringLiteral("a string"),
            centerText(it.value())));
    }
}

// The base of every redirect link, which must be a web address as jumpLinkAddress takes one:
// a host that opens the links it is given opens a script or a file otherwise.
void checkLinkAddress(const QJsonObject &object, Findings *findings)
{
    const QLatin1String linkAddressKey = Configuration::name(Configuration::LinkAddress);
    const QJsonValue value = object.value(linkAddressKey);
    // A missing or non-string value is left to the kind check that load() runs before this one.
    if (!value.isString() || EVyrDesktop::isWebAddress(QUrl(value.toString(), QUrl::TolerantMode)))
        return;
    findings->append(makeFinding(
        EVyrAgentLint::Error, QStringLiteral("config-link"),
        QLatin1Char('"') + linkAddressKey + QLatin1String("\" is \"") + value.toString()
            + QLatin1String("\", not a web address (http or https, with a host and no user or "
                            "password part): every redirect link the data center composes "
                            "starts with it; give the redirect service's https:// address")));
}

} // namespace

bool EVyrHostConfig::readObject(const QString &path, QJsonObject *object, QString *error)
{
    QByteArray bytes;
    if (path == QLatin1String("-")) {
        // Read as a file is: no more than the module reads of one, whatever the pipe holds.
        const QString name = QStringLiteral("standard input");
        QFile in;
        in.open(stdin, QIODevice::ReadOnly);
        // The total is checked before a part is added, so bytes never grows past
        // EVyrSafeFile::maxSize and an endless pipe is given up at the first part that would
        // exceed it. Input of exactly maxSize bytes still passes.
        for (;;) {
            const QByteArray part = in.read(64 * 1024);
            if (part.isEmpty())
                break;
            if (bytes.size() + part.size() > EVyrSafeFile::maxSize) {
                *error = name
                    + QStringLiteral(": too large: more than the %1 MiB the module reads")
                          .arg(EVyrSafeFile::maxSize / (1024 * 1024));
                return false;
            }
            bytes += part;
        }
        return parseObject(name, bytes, object, QStringLiteral("not a JSON object"), error);
    }
    // When the read fails, parsing is skipped, so the read's message stays in *error.
    return readBytes(path, &bytes, error)
        && parseObject(path, bytes, object, QStringLiteral("not a JSON object"), error);
}

bool EVyrHostConfig::load(const QString &path, QVariantMap *configuration, Findings *findings,
                          QString *error)
{
    QByteArray bytes;
    QJsonObject object;
    // A failure here returns before the checks and the assignment below, so the caller's map and
    // findings stay untouched.
    if (!readText(path, &bytes, error)
        || !parseObject(path, bytes, &object,
                        QStringLiteral("not a JSON object (the configuration is one object of "
                                       "the five keys)"),
                        error))
        return false;
    // Findings come in the order of keys(), after whatever the caller's list already held. A key
    // of the file that is not in that list draws no finding and still reaches the map.
    for (const Configuration::KeyInfo &key : Configuration::keys()) {
        if (Configuration::isTable(key.kind))
            checkTable(object, key.name, Configuration::takesNumbers(key.kind), findings);
        else
            checkScalar(object, key.name, Configuration::takesNumbers(key.kind), findings);
        if (key.key == Configuration::LinkAddress)
            checkLinkAddress(object, findings);
    }
    *configuration = object.toVariantMap();
    // True even when a finding of severity Error was added, so the caller has to look at the
    // findings as well.
    return true;
}
