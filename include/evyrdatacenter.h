/**
    \file evyrdatacenter.h
    The EVyrPlugin module's front for hosts that link the library.
    \since 1.0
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

/**
    The module's front for hosts that link the library (EVyr::EVyrPlugin): joins the host's
    configuration map with the bundle's agent data and composes redirect links.

    \code
    #include <evyrdatacenter.h>
    #include <evyrinterface.h> // the LinkType values

    EVyrDataCenter center; // after the QCoreApplication
    center.initData(configuration);
    center.setLanguageChange(QStringLiteral("en"));
    const QString buy = center.getLinkAddress(EVyrInterface::LinkBuy, QString());
    \endcode

    An agent applies where the agent file of the current language was read and names an agent
    (its "HasAgent" entry is "1"): then the agent's own values answer. Otherwise the answers
    come from the configuration, and a link is a redirect link, every part copied verbatim
    (a "%" in a value stays as it is), where pid is the product id:

    | call | link |
    |---|---|
    | getLinkAddress() | `<VYR_Link_Address>/go?pid=<pid>&a=<action code>&v=<ShortVersion>` |
    | getInitVyrLink(), getOtherLink() | `<VYR_Link_Address>/go?pid=<pid>&a=<action code>&v=` |

    Both end in `&v=`, also where "ShortVersion" is empty or missing. The action code is the
    link kind's (the table of EVyrInterface::LinkType: "db" for LinkBuy, ...), for LinkOther
    the value "Custom_Link_Parameters" gives the key. The product id is the configuration's for
    the language code as last given to setLanguageChange(), exactly as given; a code that
    "Language2Pid_ConversionTable" lacks leaves it empty, and the link is still made:
    `https://go.example.com/go?pid=&a=db&v=2.5`. A missing "VYR_Link_Address" leaves the base
    empty (`/go?pid=...`). Before the first initData() every link is empty.

    What each operation answers where no agent applies (no file for the language, a file that
    could not be read, or one without "HasAgent" = "1"), and before the first language switch:

    | operation | answer |
    |---|---|
    | hasAgentInfo(), setLanguageChange() | false |
    | getLinkAddress() | the redirect link above, with "ShortVersion" |
    | getInitVyrLink(), getOtherLink() | the redirect link above (as with an agent) |
    | getPid() | the configured product id for the language code, else empty |
    | getHomeAddressForAboutShow() | "AboutUrlDisplayString"'s for the language code, else empty |
    | getLanguageList() | the codes whose file the bundle carries |

    Before the first switch the language code is empty: only a configuration entry under ""
    answers.

    The language codes, the agent file and its keys are those of EVyrInterface; the data
    center differs from the plugin in three ways: setLanguageChange() returns the agent flag,
    not whether the file could be read; an agent's address is returned without `&v=...`
    (the data center has no setVersion()); and without an agent the links are redirect
    links, where the plugin answers nothing.

    Bad input never fails loudly: a missing configuration key or a value of another kind,
    a missing or malformed agent file, an unknown link kind or key gives empty answers.

    Thread-safe: every operation may be called from any thread at any time. A language switch
    and initData() are atomic to every other call, which answers from the configuration and
    the language of before or of after, never a mix; the agent file is read without holding up
    the calls of other threads. An object is not copied; the host owns it.

    \since 1.0
    \sa EVyrInterface, EVyrLinkKinds
*/
class EVYRPLUGIN_EXPORT EVyrDataCenter
{
public:
    /// Reads the bundle the application runs from: the application directory
    /// (Foo.app/Contents/MacOS) followed by "/../Resources", taken now. Make it after the
    /// QCoreApplication: made before, it looks in "/../Resources" (the root's Resources folder)
    /// and normally reads nothing, silently.
    /// \sa QCoreApplication::applicationDirPath()
    EVyrDataCenter();
    /// Reads the bundle whose resources directory (Foo.app/Contents/Resources) is
    /// resourcesPath, taken as given.
    explicit EVyrDataCenter(const QString &resourcesPath);
    /// Lets go of the data; no other thread may call it then.
    ~EVyrDataCenter();

    /// Replaces the whole configuration with the values of five keys: "VYR_Link_Address"
    /// (the redirect links' base address, text), "ShortVersion" (text, appended to redirect
    /// links by getLinkAddress()), "AboutUrlDisplayString" (a map from language code to the
    /// About box's address), "Language2Pid_ConversionTable" (a map from language code to
    /// product id, numbers or text) and "Custom_Link_Parameters" (a map from a LinkOther key
    /// to its action code). A missing key or a value of another kind gives an empty value;
    /// other keys are passed over. Before the first call, every value is empty.
    /// \sa getLinkAddress(), getInitVyrLink(), getPid(), getHomeAddressForAboutShow()
    void initData(const QMap<QString, QVariant> &configuration);
    /// Switches to a language code and reads its agent file anew, as
    /// EVyrInterface::setLanguageChange() does (an unknown code reads the English folder).
    /// \return the agent flag after the switch, as hasAgentInfo() answers it.
    /// \sa EVyrInterface::setLanguageChange(), getLanguageList()
    bool setLanguageChange(const QString &language);
    /// Whether the agent file the last switch read names an agent; false before the first
    /// switch.
    /// \sa setLanguageChange()
    bool hasAgentInfo();
    /// The language codes whose agent file the bundle carries, in a fixed order, as
    /// EVyrInterface::getLanguageList().
    /// \sa setLanguageChange()
    QStringList getLanguageList();

    /// The address for a link kind (an EVyrInterface::LinkType value). Where an agent applies,
    /// the agent's address as the file writes it (for LinkOther, the value of the extra key
    /// key), empty when it has none. Otherwise getInitVyrLink(type, key) followed by
    /// "ShortVersion", or empty where that is empty. An agent's address is returned without
    /// `&v=`.
    /// \sa getInitVyrLink(), EVyrInterface::getLinkAddress()
    QString getLinkAddress(int type, const QString &key);
    /// The redirect link for a link kind, ending in `&v=` with no short version after it,
    /// whether or not an agent applies: for LinkInstalled to LinkPrivacyPolicy with the
    /// kind's action code, for LinkOther getOtherLink(key); empty for any other value.
    /// \sa getLinkAddress(), getOtherLink()
    QString getInitVyrLink(int type, const QString &key);
    /// The redirect link of kind LinkOther for key, with the action code
    /// "Custom_Link_Parameters" gives key, ending in `&v=` with no short version after it;
    /// empty when key is not in "Custom_Link_Parameters".
    /// \sa getInitVyrLink()
    QString getOtherLink(const QString &key);
    /// The agent's product id (its "pid" entry) where an agent applies and gives one other
    /// than "0"; otherwise the configured one for the current language code; empty when
    /// neither has one.
    /// \sa EVyrInterface::getPid()
    QString getPid();
    /// The agent's About-box address (its "HomeString" entry) where an agent applies and
    /// gives one; otherwise "AboutUrlDisplayString"'s for the current language code, or empty.
    /// \sa EVyrInterface::getHomeAddressForAboutShow()
    QString getHomeAddressForAboutShow();

private:
    Q_DISABLE_COPY(EVyrDataCenter)

    const std::unique_ptr<EVyrDataCenterPrivate> d;
};

#endif // EVYRDATACENTER_H
