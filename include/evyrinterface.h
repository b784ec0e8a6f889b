/**
    \file evyrinterface.h
    The interface that hosts see of the EVyrPlugin module's plugin.
    \since 1.0
*/
#ifndef EVYRINTERFACE_H
#define EVYRINTERFACE_H

#include "evyrlinkkinds.h"
#include "evyrplugin_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

/**
    The interface of the EVyrPlugin plugin: the agent data of the running application bundle
    and the agent's web addresses.

    A host loads the plugin file with QPluginLoader and casts the instance:

    \code
    QPluginLoader loader(QCoreApplication::applicationDirPath()
                         + QStringLiteral("/../PlugIns/libEVyrPlugin.dylib"));
    auto *evyr = qobject_cast<EVyrInterface *>(loader.instance());
    if (!evyr)
        return; // loader.errorString() says why
    evyr->setVersion(QStringLiteral("2.5.1"));
    evyr->setLanguageChange(QStringLiteral("en"));
    const QString buy = evyr->getLinkAddress(EVyrInterface::LinkBuy, QString());
    \endcode

    The cast asks the instance's qt_metacast() for the interface identifier
    "Plugin.PublicLibrary.Module.EVyr", so a host that only loads the plugin does not need to
    link the library: it needs this header and evyrlinkkinds.h and evyrplugin_export.h beside
    it (the host guide shows such a host). The plugin's metadata carries another identifier,
    "Plugin.PublicLibrary.Module.EVyrPlugin", and the class name "EVyrPlugin": a host that
    picks plugins by their metadata before loading them filters on those. A host that uses the
    meta-object of this class (for example QMetaEnum::fromType<EVyrInterface::LinkType>())
    links EVyr::EVyrPlugin.

    The instance belongs to Qt: every QPluginLoader of the plugin file in a process gets the
    same one, and it lives until the last of them is unloaded. Never delete it; call
    QPluginLoader::unload() only when no part of the host still uses it.

    The plugin reads the bundle the application runs from: the application directory
    (Foo.app/Contents/MacOS) followed by "/../Resources", taken when the instance is made, so
    load it after the QCoreApplication exists. A language code picks a folder of that
    directory (see setLanguageChange()), whose InfoPlist.strings file is the agent file.

    Bad input never fails loudly: a missing, unreadable or malformed agent file, an unknown
    key or link kind gives empty answers (and the defaults below), never a crash or a message.

    What each operation answers before the first language switch, and after a switch whose
    agent file is missing or holds no agent data:

    | operation | answer |
    |---|---|
    | getVersion() | "1.0.0.0" |
    | hasAgentInfo() | false |
    | setLanguageChange() | false for a missing or unreadable file; true for any file read |
    | getLinkAddress(), jumpLinkAddress() | empty; nothing opens |
    | getMainPID(), getPid(), getHomeAddressForAboutShow() | empty |
    | getChannel() | "SEO", or the channel of the last file that set one |
    | getLanguageList() | the codes whose file the bundle carries, whatever the switch |

    The answers do not depend on the agent flag: a file without "HasAgent" = "1" still gives
    its addresses and ids (the data center's differ; see EVyrDataCenter).

    Thread-safe: every operation may be called from any thread at any time. A language switch
    is atomic to every other call, which answers from the data of before it or of after it,
    never a mix; the agent file is read without holding up other threads' calls.
    jumpLinkAddress() calls QDesktopServices::openUrl() on the calling thread.

    The declaration order of the virtual operations below is the binary contract with hosts
    built elsewhere: never reorder, insert or remove one. The host guide's "Versions and
    binary compatibility" says what may be appended and what never changes.

    \since 1.0
    \sa EVyrDataCenter, EVyrLinkKinds, QPluginLoader
*/
class EVYRPLUGIN_EXPORT EVyrInterface : public QObject
{
    Q_OBJECT

public:
    /**
        The link kinds a host can ask for (the values of EVyrLinkKinds::Kind). Each kind but
        LinkOther has a key of its own in the agent file; the data center's redirect links
        name each kind by an action code (the "a" parameter). The values never change: a new
        kind is appended after LinkOther, which keeps 14 for good, with the next value (15,
        then 16, ...), and LinkCount grows by one.

        | enumerator | value | agent-file key | action code |
        |---|---|---|---|
        | LinkNone | -1 | | |
        | LinkInstalled | 0 | "InstallURL" | i |
        | LinkUpdated | 1 | "UpdateURL" | u |
        | LinkSiteHome | 2 | "HomeURL" | dh |
        | LinkProductHome | 3 | "ProductURL" | dp |
        | LinkBuy | 4 | "BuyURL" | db |
        | LinkThanksRegister | 5 | "RegisterURL" | r |
        | LinkProductGuide | 6 | "GuideURL" | g |
        | LinkSupport | 7 | "HelpOnlineURL" | do |
        | LinkCustomerCenter | 8 | "CustomerServiceURL" | ds |
        | LinkRegisterQuery | 9 | "RegisterQueryURL" | ck |
        | LinkOrderFaq | 10 | "OrderFaqURL" | tw |
        | LinkAccountCenter | 11 | "AccountCenterURL" | ac |
        | LinkTermsService | 12 | "TermsServiceURL" | tc |
        | LinkPrivacyPolicy | 13 | "PrivacyPolicyURL" | p |
        | LinkOther | 14 | the key argument: an extra key | "Custom_Link_Parameters"'s |
        | LinkCount | 15 | | |

        \sa getLinkAddress(), EVyrDataCenter::getInitVyrLink(), EVyrLinkKinds::name()
    */
    enum LinkType {
        /// No link kind; every link operation answers it with nothing.
        LinkNone = EVyrLinkKinds::None,
        /// The page after installing ("InstallURL").
        LinkInstalled = EVyrLinkKinds::Installed,
        /// The page after an update ("UpdateURL").
        LinkUpdated = EVyrLinkKinds::Updated,
        /// The maker's home page ("HomeURL").
        LinkSiteHome = EVyrLinkKinds::SiteHome,
        /// The product's home page ("ProductURL").
        LinkProductHome = EVyrLinkKinds::ProductHome,
        /// The buy page ("BuyURL").
        LinkBuy = EVyrLinkKinds::Buy,
        /// The thank-you page after registering ("RegisterURL").
        LinkThanksRegister = EVyrLinkKinds::ThanksRegister,
        /// The product guide ("GuideURL").
        LinkProductGuide = EVyrLinkKinds::ProductGuide,
        /// Online help and support ("HelpOnlineURL").
        LinkSupport = EVyrLinkKinds::Support,
        /// Customer service ("CustomerServiceURL").
        LinkCustomerCenter = EVyrLinkKinds::CustomerCenter,
        /// The registration lookup ("RegisterQueryURL").
        LinkRegisterQuery = EVyrLinkKinds::RegisterQuery,
        /// The order questions page ("OrderFaqURL").
        LinkOrderFaq = EVyrLinkKinds::OrderFaq,
        /// The account centre ("AccountCenterURL").
        LinkAccountCenter = EVyrLinkKinds::AccountCenter,
        /// The terms of service ("TermsServiceURL").
        LinkTermsService = EVyrLinkKinds::TermsService,
        /// The privacy policy ("PrivacyPolicyURL").
        LinkPrivacyPolicy = EVyrLinkKinds::PrivacyPolicy,
        /// A link named by the key argument of the link operations: an extra key of the
        /// agent file.
        LinkOther = EVyrLinkKinds::Other,
        // A new kind goes here, after LinkOther, as it does in EVyrLinkKinds::Kind.
        /// The number of link kinds, LinkInstalled to the last one appended; no kind itself.
        LinkCount = EVyrLinkKinds::Count,
    };
    Q_ENUM(LinkType)

    /// Made by the plugin; a host never makes one.
    explicit EVyrInterface(QObject *parent = nullptr)
        : QObject(parent)
    { }
    /// Destroyed by Qt when the plugin is unloaded.
    ~EVyrInterface() override = default;

    /// The interface's version, "1.0.0.0", always: fixed by the binary contract, whatever the
    /// release (the CMake package's version, 1.0.0 for this one), and not the host's version
    /// that setVersion() sets.
    /// \sa setVersion()
    virtual QString getVersion() = 0;
    /// Whether the agent file the last language switch read names an agent: its "HasAgent"
    /// entry is "1". False before the first switch, and after a switch to a language whose
    /// agent file is missing or says otherwise.
    /// \sa setLanguageChange(), EVyrDataCenter::hasAgentInfo()
    virtual bool hasAgentInfo() = 0;
    /// Sets the host application's version, which getLinkAddress() appends to every address
    /// as `&v=<version>`; an empty version appends nothing. It stays across language switches.
    /// \sa getLinkAddress(), getVersion()
    virtual void setVersion(const QString &version) = 0;
    /// Switches to a language code and reads its agent file anew. The codes are those of
    /// getLanguageList()'s table ("cn" reads zh-Hans.lproj, "en" en.lproj, "jp" ja.lproj, ...);
    /// any other code (an unknown one, "", or a known one in other letter case, such as "EN")
    /// reads the English folder. The switch replaces all agent data with the file's, except
    /// the channel, which stays as it was when the file sets none.
    /// \return whether the agent file could be opened and read, whatever it holds (the data
    /// center's EVyrDataCenter::setLanguageChange() returns the agent flag instead).
    /// \sa getLanguageList(), hasAgentInfo()
    virtual bool setLanguageChange(const QString &language) = 0;
    /// The agent file's address for a link kind, followed by `&v=<version>` when setVersion()
    /// set one; empty when the file gives the kind none, and for LinkNone and values that are
    /// no kind. For LinkOther, key names an extra key of the file, compared exactly; key is
    /// unused for the other kinds. The address is returned as the file writes it, whatever
    /// its scheme, and whether or not the file names an agent; `&v=` is appended as it is,
    /// also to an address without a query: "https://p.example/buy" with version "2.5.1" gives
    /// "https://p.example/buy&v=2.5.1".
    ///
    /// The extra keys are the file's entries whose key is none of the reserved ones (the
    /// link kinds' keys of the LinkType table, "HasAgent", "ChannelString", "MainPid", "pid",
    /// "HomeString"); the interface has no call that lists them: a host asks for the keys it
    /// knows (the host guide says how to see a bundle's).
    /// \sa jumpLinkAddress(), setVersion(), EVyrDataCenter::getLinkAddress()
    virtual QString getLinkAddress(LinkType type, const QString &key) = 0;
    /// Opens getLinkAddress(type, key) in the default browser with QDesktopServices::openUrl(),
    /// on the calling thread; it needs a QGuiApplication. Only a web address opens: scheme
    /// "http" or "https" (in any letter case), a host, and no user or password part. An empty
    /// address or any other (a file, a bare path, "javascript:", "mailto:", a custom scheme,
    /// "https://name@host/") opens nothing, silently.
    /// \sa getLinkAddress(), QDesktopServices::openUrl()
    virtual void jumpLinkAddress(LinkType type, const QString &key) = 0;
    /// The agent's main product id, the agent file's "MainPid" entry; empty when it has none.
    /// \sa getPid()
    virtual QString getMainPID() = 0;
    /// The agent's product id, the agent file's "pid" entry; empty when it has none (the
    /// data center's EVyrDataCenter::getPid() falls back on the configuration).
    /// \sa getMainPID()
    virtual QString getPid() = 0;
    /// The address the About box shows, the agent file's "HomeString" entry; empty when it
    /// has none.
    /// \sa EVyrDataCenter::getHomeAddressForAboutShow()
    virtual QString getHomeAddressForAboutShow() = 0;
    /// The distribution channel, the "ChannelString" entry of the last agent file that set
    /// one; "SEO" until a file sets it.
    /// \sa setLanguageChange()
    virtual QString getChannel() = 0;
    /// The language codes whose agent file the bundle carries, in the table's fixed order
    /// ("cn", "tw", "en", "ar", ...); the files are only looked for, not read. Empty for a
    /// bundle without agent files.
    /// \sa setLanguageChange()
    virtual QStringList getLanguageList() = 0;
};

Q_DECLARE_INTERFACE(EVyrInterface, "Plugin.PublicLibrary.Module.EVyr")

#endif // EVYRINTERFACE_H
