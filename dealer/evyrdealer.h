/*
    The source of a bundle's agent (distribution partner) data.

    Both fronts of the module (the plugin and the data center) hold one dealer through this
    class, inside the library: the binary contract with hosts is EVyrInterface's, not this
    class's.
*/
#ifndef EVYRDEALER_H
#define EVYRDEALER_H

#include "evyragentschema.h"

#include <QString>
#include <QStringList>

class EVyrDealer
{
public:
    EVyrDealer();
    virtual ~EVyrDealer();

    /// Whether the agent file loaded last names an agent.
    virtual bool hasAgentInfo() = 0;
    /// Stores the host's version; it is appended to agent link addresses.
    virtual void setVersion(const QString &version);
    /// Drops the agent data held so far (the channel excepted) and loads that of the given
    /// language code. Returns whether its agent file could be opened and read.
    virtual bool setLanguageChange(const QString &language) = 0;
    /// The agent's address for a link kind (an EVyrInterface::LinkType value); for LinkOther,
    /// the address of the extra key named by key. Empty when there is none.
    virtual QString getLinkAddress(int type, const QString &key) = 0;
    /// Hands getLinkAddress(type, key) to the desktop's URL handler.
    virtual void jumpLinkAddress(int type, const QString &key) = 0;
    virtual QString getMainPID() = 0;
    virtual QString getPID() = 0;
    virtual QString getHomeAddressForAboutShow() = 0;
    virtual QString getChannel() = 0;
    /// The language codes whose agent file the bundle carries.
    virtual QStringList getLanguageList() = 0;
    /// What the agent file loaded last gives a text field of the schema (the channel always,
    /// the others where the file set them): a host getter of a text field forwards here, so a
    /// reserved text key hosts read is a schema row and a getter of the interface.
    virtual QString text(EVyrAgentField field) const = 0;

protected:
    QString version;
    /// The product's language codes, in the language table's order.
    QStringList languageList;

private:
    Q_DISABLE_COPY(EVyrDealer)
};

#endif // EVYRDEALER_H
