/*
 * Compares a finished build with the partner's data, language by language, without writing to it.
 * For each language the expected entries are put together, read through a new dealer and compared,
 * then handed to the data center check shared with EVyrStamp::readBack(), and last the agent file
 * is held against the seal. No earlier state is needed, only the partner's data. Problems add up
 * over all languages instead of ending the run.
 */
#include "evyrstampverify.h"

#include "evyrbundle.h"
#include "evyrlanguages.h"
#include "evyrmacdealer.h"
#include "evyrseal.h"

QStringList EVyrStampVerify::differences(const QString &resources, const EVyrStamp::Agent &agent,
                                         const EVyrStamp::Options &options)
{
    QStringList problems;
    const QStringList codes =
        options.languages.isEmpty() ? EVyrBundle::codesWithFolder(resources) : options.languages;
    // Reported as a problem because the loop below would otherwise run no check and the empty
    // result would pass for a match.
    if (codes.isEmpty())
        return {resources + QLatin1String(": no language folder of the module's table")};
    const EVyrSeal seal = EVyrSeal::ofResources(resources);
    for (const QString &code : codes) {
        const QString path = EVyrLanguages::agentFilePath(resources, code);
        // The language's own entries are laid over the common ones, and insert() replaces. With a
        // key "a" in all and "b" under "de", German expects "b" and a language without entries of
        // its own expects "a".
        QMap<QString, QString> expected = agent.all;
        const QMap<QString, QString> own = agent.languages.value(code);
        for (auto it = own.cbegin(); it != own.cend(); ++it)
            expected.insert(it.key(), it.value());
        EVyrMacDealer dealer(resources);
        // Only this language is given up, its seal check included; the others are still examined.
        if (!dealer.setLanguageChange(code)) {
            problems << path + QLatin1String(": the module cannot read it");
            continue;
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString got = dealer.valueOf(it.key());
            if (got != it.value()
                || (!EVyrMacDealer::isReservedKey(it.key()) && !dealer.hasExtraEntry(it.key())))
                problems << path + QLatin1String(": the module reads ") + it.key()
                        + QLatin1String(" as \"") + got + QLatin1String("\", not \"") + it.value()
                        + QLatin1Char('"');
        }
        // Nothing of another partner's: a reserved key the partner does not give holds
        // nothing (the channel its default).
        for (const QString &key : EVyrMacDealer::reservedKeys()) {
            // Keys the partner does give were compared in the loop above.
            if (expected.contains(key))
                continue;
            const QString got = dealer.valueOf(key);
            const bool empty = key == EVyrMacDealer::channelKey()
                ? got == EVyrMacDealer::defaultChannel()
                : got.isEmpty();
            if (!empty)
                problems << path + QLatin1String(": the module reads ") + key
                        + QLatin1String(" as \"") + got
                        + QLatin1String("\", which the partner does not give");
        }
        problems += EVyrStamp::dataCenterDifferences(resources, code, path, expected, options);
        // An unsigned build has no seal to break, so the state matters only when the bundle is
        // signed; then anything but Sealed is a problem.
        const EVyrSeal::State state = seal.stateOf(path);
        if (seal.isSigned() && state != EVyrSeal::Sealed)
            problems << path + QLatin1String(": ") + EVyrSeal::stateName(state)
                    + QLatin1String(" against the signature seal: sign the build again");
    }
    return problems;
}
