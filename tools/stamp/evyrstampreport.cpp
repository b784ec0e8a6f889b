/*
 * Builds the JSON text by hand around values that QJsonDocument writes, so that partners can go
 * out one at a time. serialized() turns an entry into text without touching the report's stream or
 * state; addSerialized() then indents that text into the partners array. All output passes through
 * write(), which puts the document's head before the first bytes. finish() must come last and
 * once, since it closes the array and the outer object. readBack() opens the bundle on disk again,
 * so its part tells what is there, not what was planned.
 */
#include "evyrstampreport.h"

#include "evyragentschema.h"
#include "evyrbundle.h"
#include "evyrlanguages.h"
#include "evyrlinkkinds.h"
#include "evyrmacdealer.h"
#include "evyrseal.h"
#include "evyrsortedentries.h"
#include "evyrstampverify.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonValue>

QByteArray EVyrStampReport::serialized(const Entry &entry)
{
    QJsonArray files;
    for (const EVyrStamp::FilePlan &plan : entry.plans) {
        // The digest is taken of the bytes the plan holds, not of the file on disk. changes() is
        // asked first below, so a plan that changes nothing is "unchanged" even where its file
        // exists.
        const QByteArray bytes = plan.file.bytes();
        files.append(QJsonObject {
            {QStringLiteral("path"), plan.path},
            {QStringLiteral("change"),
             !EVyrStamp::changes(plan) ? QStringLiteral("unchanged")
                 : plan.deletes        ? QStringLiteral("removed")
                 : plan.exists         ? QStringLiteral("written")
                                       : QStringLiteral("created")},
            {QStringLiteral("sha256"),
             plan.deletes
                 ? QJsonValue()
                 : QJsonValue(QString::fromLatin1(
                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()))},
        });
    }
    // Stays null where no signing command was given. A negative status becomes a null exitStatus,
    // so -1 cannot be taken for a status of codesign's own.
    QJsonValue signedValue;
    if (!entry.signCommand.isEmpty())
        signedValue =
            QJsonObject {{QStringLiteral("command"), entry.signCommand},
                         {QStringLiteral("exitStatus"),
                          entry.signStatus < 0 ? QJsonValue() : QJsonValue(entry.signStatus)}};
    // A failed entry gets an empty "read" array, but its seal is still looked up below: a bundle
    // stamped and then not signed shows there what state it was left in.
    const bool built = !entry.output.isEmpty() && entry.status != QLatin1String("failed");
    // The seal of what was made: "sealed", "broken" (with the files that break it) or
    // "unsigned".
    QJsonValue seal;
    QString resources;
    QString error;
    if (!entry.output.isEmpty()
        && EVyrBundle::locate(entry.output, EVyrBundle::AnyFolder, &resources, &error)) {
        const EVyrSeal bundleSeal = EVyrSeal::ofResources(resources);
        const auto broken = bundleSeal.brokenAgentFiles(resources);
        QJsonArray brokenFiles;
        for (const auto &file : broken)
            brokenFiles.append(
                QJsonObject {{QStringLiteral("path"), file.first},
                             {QStringLiteral("state"), EVyrSeal::stateName(file.second)}});
        // isSigned() is asked first, so a bundle without a signature is "unsigned" whatever the
        // broken list holds.
        seal = QJsonObject {{QStringLiteral("state"),
                             !bundleSeal.isSigned() ? QStringLiteral("unsigned")
                                 : broken.isEmpty() ? QStringLiteral("sealed")
                                                    : QStringLiteral("broken")},
                            {QStringLiteral("files"), brokenFiles}};
    }
    return QJsonDocument(
               QJsonObject {
                   {QStringLiteral("name"), entry.name},
                   {QStringLiteral("output"),
                    entry.output.isEmpty() ? QJsonValue() : QJsonValue(entry.output)},
                   {QStringLiteral("status"), entry.status},
                   {QStringLiteral("files"), files},
                   {QStringLiteral("read"), built ? readBack(entry.output) : QJsonArray()},
                   {QStringLiteral("signed"), signedValue},
                   {QStringLiteral("seal"), seal},
                   {QStringLiteral("record"),
                    entry.record.isEmpty() ? QJsonValue() : QJsonValue(entry.record)},
                   {QStringLiteral("differences"), entry.differences},
                   {QStringLiteral("message"), entry.message},
               })
        .toJson(QJsonDocument::Indented);
}

namespace {

// A value as a member of the document, indented by depth levels of four spaces.
QByteArray indented(QByteArray json, int depth)
{
    // Left in place, the final line break would be indented as well and leave a line of spaces
    // after the value.
    if (json.endsWith('\n'))
        json.chop(1);
    const QByteArray indent(4 * depth, ' ');
    return indent + json.replace("\n", "\n" + indent);
}

QByteArray member(const char *name, const QJsonValue &value)
{
    // A value as QJsonDocument writes it, whatever its kind, as the only element of an array:
    // "[\n    VALUE\n]\n", the value indented as a member of the document is.
    const QByteArray json = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Indented);
    // Cuts the 6 characters before the value and the 3 after it. For the number 3 the array's text
    // is 10 characters long, so mid(6, 1) leaves "3".
    return "    \"" + QByteArray(name) + "\": " + json.mid(6, json.size() - 6 - 3);
}

} // namespace

void EVyrStampReport::write(const QByteArray &bytes)
{
    if (!m_begun) {
        // Set before the nested call, which would otherwise start the head again without end. The
        // head stops right after "[", so that finish() can close an empty list as "[]".
        m_begun = true;
        write(QByteArray("{\n") + member("command", m_command) + ",\n    \"partners\": [");
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
}

void EVyrStampReport::addSerialized(const QByteArray &partner)
{
    // The first partner needs only a line break after the "[", later ones a comma before it.
    // finish() reads the same count to close the array. Depth 2 gives the eight spaces of an
    // element in a member's array.
    write((m_written++ ? ",\n" : "\n") + indented(partner, 2));
    std::fflush(m_stream);
}

void EVyrStampReport::finish(int exitStatus)
{
    write((m_written ? QByteArray("\n    ],\n") : QByteArray("],\n"))
          + member("error", m_error.isEmpty() ? QJsonValue() : QJsonValue(m_error)) + ",\n"
          + member("exitStatus", exitStatus) + "\n}\n");
    std::fflush(m_stream);
}

QJsonArray EVyrStampReport::readBack(const QString &bundle)
{
    QJsonArray languages;
    QString resources;
    QString error;
    if (!EVyrBundle::locate(bundle, EVyrBundle::AnyFolder, &resources, &error))
        return languages;
    const EVyrSeal seal = EVyrSeal::ofResources(resources);
    // Asked for the list of languages alone; each language is then read by a new dealer, so that
    // nothing held for one carries over into the next.
    EVyrMacDealer present(resources);
    for (const QString &code : present.getLanguageList()) {
        // As a host that starts in the language sees it.
        EVyrMacDealer dealer(resources);
        dealer.setLanguageChange(code);
        const EVyrAgentRecord agent = dealer.record(false);
        QJsonObject links;
        for (const EVyrAgentField field : EVyrAgentSchema::links)
            links.insert(EVyrAgentSchema::row(field).name, agent.text(field));
        QJsonObject extras;
        const auto sorted = EVyrSortedEntries::of(dealer);
        for (const auto &extra : sorted)
            extras.insert(extra.first, extra.second);
        const QString file = EVyrLanguages::agentFilePath(resources, code);
        QJsonObject language {
            {QStringLiteral("code"), code},
            {QStringLiteral("file"), file},
            {QStringLiteral("read"), agent.read},
            {EVyrAgentSchema::row(EVyrAgentField::HasAgent).name, agent.hasAgent},
            {QStringLiteral("seal"), EVyrSeal::stateName(seal.stateOf(file))},
            {QStringLiteral("links"), links},
            {QStringLiteral("extras"), extras},
        };
        for (const EVyrAgentField field : EVyrAgentSchema::texts)
            language.insert(EVyrAgentSchema::row(field).name, agent.text(field));
        languages.append(language);
    }
    return languages;
}
