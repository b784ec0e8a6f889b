/*
    The interface that hosts see of the EVyrPlugin module.

    A host loads the plugin file with QPluginLoader and casts the instance:

        QPluginLoader loader(path);
        auto *evyr = qobject_cast<EVyrInterface *>(loader.instance());

    The cast asks the instance's qt_metacast() for the interface identifier, so a host
    that only loads the plugin does not need to link the library. A host that uses the
    meta-object of this class (for example QMetaEnum::fromType<EVyrInterface::LinkType>())
    links EVyr::EVyrPlugin.

    Thread-safe: every operation may be called from any thread at any time, and every part of
    a host gets the same instance. A language switch is atomic to every other call, which
    answers from the data of before it or of after it, never a mix; the agent file is read
    without holding up other threads' calls. jumpLinkAddress() calls QDesktopServices::openUrl() on
    the calling thread.

    The declaration order of the virtual operations below is the binary contract with hosts
    built elsewhere: never reorder, insert or remove one.
*/
#ifndef EVYRINTERFACE_H
#define EVYRINTERFACE_H

#include "evyrlinkkinds.h"
#include "evyrplugin_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

class EVYRPLUGIN_EXPORT EVyrInterface : public QObject
{
    Q_OBJECT

public:
    /// The link kinds a host can ask for (the values of EVyrLinkKinds). LinkCount is the
    /// number of kinds 0 to 14.
    enum LinkType {
        LinkNone = EVyrLinkKinds::None,
        LinkInstalled = EVyrLinkKinds::Installed,
        LinkUpdated = EVyrLinkKinds::Updated,
        LinkSiteHome = EVyrLinkKinds::SiteHome,
        LinkProductHome = EVyrLinkKinds::ProductHome,
        LinkBuy = EVyrLinkKinds::Buy,
        LinkThanksRegister = EVyrLinkKinds::ThanksRegister,
        LinkProductGuide = EVyrLinkKinds::ProductGuide,
        LinkSupport = EVyrLinkKinds::Support,
        LinkCustomerCenter = EVyrLinkKinds::CustomerCenter,
        LinkRegisterQuery = EVyrLinkKinds::RegisterQuery,
        LinkOrderFaq = EVyrLinkKinds::OrderFaq,
        LinkAccountCenter = EVyrLinkKinds::AccountCenter,
        LinkTermsService = EVyrLinkKinds::TermsService,
        LinkPrivacyPolicy = EVyrLinkKinds::PrivacyPolicy,
        /// a link named by the key argument of the link operations
        LinkOther = EVyrLinkKinds::Other,
        LinkCount = EVyrLinkKinds::Count,
    };
    Q_ENUM(LinkType)

    explicit EVyrInterface(QObject *parent = nullptr)
        : QObject(parent)
    { }
    ~EVyrInterface() override = default;

    /// The module's own version, "1.0.0.0".
    virtual QString getVersion() = 0;
    /// Whether the agent file of the current language names an agent.
    virtual bool hasAgentInfo() = 0;
    /// The host application's version; appended to agent links as "&v=<version>".
    virtual void setVersion(const QString &version) = 0;
    /// Switches to a language code ("en", "cn", ...) and reads its agent file.
    /// Returns whether the file could be opened and read.
    virtual bool setLanguageChange(const QString &language) = 0;
    /// The agent's address for a link kind; empty when there is none. For LinkOther,
    /// key names the link.
    virtual QString getLinkAddress(LinkType type, const QString &key) = 0;
    /// Opens getLinkAddress(type, key) in the default browser; does nothing when empty.
    virtual void jumpLinkAddress(LinkType type, const QString &key) = 0;
    virtual QString getMainPID() = 0;
    virtual QString getPid() = 0;
    virtual QString getHomeAddressForAboutShow() = 0;
    virtual QString getChannel() = 0;
    /// The language codes whose agent file the bundle carries, in a fixed order.
    virtual QStringList getLanguageList() = 0;
};

Q_DECLARE_INTERFACE(EVyrInterface, "Plugin.PublicLibrary.Module.EVyr")

#endif // EVYRINTERFACE_H
