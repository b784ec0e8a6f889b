/*
    The module's front for hosts that link the library: joins the host's configuration map
    with the bundle's agent data and composes redirect links.

        EVyrDataCenter center;
        center.initData(configuration);
        center.setLanguageChange(QStringLiteral("en"));
        const QString buy = center.getLinkAddress(EVyrInterface::LinkBuy, QString());

    Where the agent file of the current language was read and names an agent, the agent's own
    addresses answer; otherwise a redirect link of the form
    <VYR_Link_Address>/go?pid=<product id>&a=<action code>&v=<ShortVersion>.

    Thread-safe: every operation may be called from any thread at any time. A language switch
    and initData() are atomic to every other call, which answers from the configuration and
    the language of before or of after, never a mix; the agent file is read without holding up
    the calls of other threads.
*/
#ifndef EVYRDATACENTER_H
#define EVYRDATACENTER_H

#include "evyrplugin_export.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class EVyrDataCenterPrivate;

class EVYRPLUGIN_EXPORT EVyrDataCenter
{
public:
    /// Reads the bundle the application runs from (its Contents/Resources folder).
    EVyrDataCenter();
    /// Reads the bundle whose resources directory is resourcesPath, taken as given.
    explicit EVyrDataCenter(const QString &resourcesPath);
    ~EVyrDataCenter();

    /// Replaces the whole configuration with the five keys "VYR_Link_Address",
    /// "ShortVersion", "AboutUrlDisplayString", "Language2Pid_ConversionTable" and
    /// "Custom_Link_Parameters". A missing key or a value of another kind gives an empty value.
    void initData(const QMap<QString, QVariant> &configuration);
    /// Switches to a language code and reads its agent file. Returns the agent flag it stores.
    bool setLanguageChange(const QString &language);
    /// Whether the agent file of the current language names an agent.
    bool hasAgentInfo();
    /// The language codes whose agent file the bundle carries.
    QStringList getLanguageList();

    /// The address for a link kind (an EVyrInterface::LinkType value); empty when none.
    QString getLinkAddress(int type, const QString &key);
    /// The redirect link for a link kind without the short version; empty for kinds without
    /// an action code.
    QString getInitVyrLink(int type, const QString &key);
    /// The redirect link of kind LinkOther for key, without the short version; empty when key
    /// is not in "Custom_Link_Parameters".
    QString getOtherLink(const QString &key);
    /// The agent's product id, or the configured one when the agent gives none (or "0").
    QString getPid();
    /// The agent's About-box address, or the configured one when the agent gives none.
    QString getHomeAddressForAboutShow();

private:
    Q_DISABLE_COPY(EVyrDataCenter)

    const std::unique_ptr<EVyrDataCenterPrivate> d;
};

#endif // EVYRDATACENTER_H
