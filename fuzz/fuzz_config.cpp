// The JSON files the tools read: a host configuration map (then handed to the data center,
// as a host would) and a partner list. Whatever the bytes, no crash, no message; a file
// that is read gives findings with messages, and the data center answers every link kind.
#include "evyrdatacenter.h"
#include "evyrdesktop.h"
#include "evyrhostconfig.h"
#include "evyrlinkkinds.h"
#include "evyrstamp.h"

#include "fuzztarget.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>

namespace {

QTemporaryDir *folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzTarget::install();
    folder = FuzzTarget::runFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using FuzzTarget::check;
    const QString path = folder->filePath(QStringLiteral("input.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            FuzzTarget::fail("cannot write the input");
    }
    QVariantMap configuration;
    QVector<EVyrAgentLint::Finding> findings;
    QString error;
    if (EVyrHostConfig::load(path, &configuration, &findings, &error)) {
        // A value of the wrong kind, or a link address that is no web address, which every
        // redirect link then starts with.
        const QVariant link = configuration.value(QStringLiteral("VYR_Link_Address"));
        const bool notWeb = link.userType() == QMetaType::QString
            && !EVyrDesktop::isWebAddress(QUrl(link.toString(), QUrl::TolerantMode));
        int linkFindings = 0;
        for (const EVyrAgentLint::Finding &finding : std::as_const(findings)) {
            linkFindings += finding.code == QLatin1String("config-link");
            check((finding.code == QLatin1String("config-kind")
                   || finding.code == QLatin1String("config-link"))
                      && !finding.message.isEmpty(),
                  "a configuration finding names what is wrong");
        }
        check(linkFindings == (notWeb ? 1 : 0), "a link address that is no web address said once");
        EVyrDataCenter center(folder->path());
        center.initData(configuration);
        center.setLanguageChange(QStringLiteral("en"));
        for (int kind = EVyrLinkKinds::None; kind <= EVyrLinkKinds::Count; ++kind)
            center.getLinkAddress(kind, QStringLiteral("news"));
        center.getPid();
        center.getHomeAddressForAboutShow();
    } else {
        check(error.startsWith(path), "an error names the file");
    }

    QJsonObject object;
    if (EVyrHostConfig::readObject(path, &object, &error)) {
        QVector<EVyrStamp::Partner> partners;
        if (EVyrStamp::parsePartners(object, &partners, &error)) {
            for (const EVyrStamp::Partner &partner : std::as_const(partners)) {
                // A partner accepted has a name of one path component.
                check(!partner.problem.isEmpty()
                          || (!partner.name.isEmpty() && !partner.name.contains(QLatin1Char('/'))
                              && partner.name != QLatin1String("..")),
                      "an accepted partner's name is one path component");
            }
        }
        EVyrStamp::Agent agent;
        if (EVyrStamp::parseAgent(object, &agent, &error)) {
            for (auto it = agent.all.cbegin(); it != agent.all.cend(); ++it)
                check(!it.key().isEmpty(), "an accepted key is not empty");
        }
    }
    return 0;
}
