/*
    The plugin object that QPluginLoader hands to the host. It forwards every operation but
    getVersion() to a dealer of its own, which reads the running application's bundle.
*/
#ifndef EVYRPLUGIN_H
#define EVYRPLUGIN_H

#include "evyrinterface.h"

#include <memory>

class EVyrDealer;

class EVyrPlugin : public EVyrInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Plugin.PublicLibrary.Module.EVyrPlugin" FILE "evyrplugin.json")
    Q_INTERFACES(EVyrInterface)

public:
    EVyrPlugin();
    ~EVyrPlugin() override;

    QString getVersion() override;
    bool hasAgentInfo() override;
    void setVersion(const QString &version) override;
    bool setLanguageChange(const QString &language) override;
    QString getLinkAddress(LinkType type, const QString &key) override;
    void jumpLinkAddress(LinkType type, const QString &key) override;
    QString getMainPID() override;
    QString getPid() override;
    QString getHomeAddressForAboutShow() override;
    QString getChannel() override;
    QStringList getLanguageList() override;

private:
    const std::unique_ptr<EVyrDealer> dealer;
};

#endif // EVYRPLUGIN_H
