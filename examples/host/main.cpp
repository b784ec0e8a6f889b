// How a host uses EVyrPlugin: the plugin through QPluginLoader, and the data center linked
// directly. Usage: evyr-example-host [LANGUAGE]
#include <evyrdatacenter.h>
#include <evyrinterface.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString language = arguments.size() > 1 ? arguments.at(1) : QStringLiteral("en");
    QTextStream out(stdout);

    // 1. The plugin front: load the file, cast through the interface identifier.
    QPluginLoader loader(QStringLiteral(EVYR_PLUGIN_FILE));
    EVyrInterface *evyr = qobject_cast<EVyrInterface *>(loader.instance());
    if (!evyr) {
        QTextStream(stderr) << "cannot load the plugin: " << loader.errorString() << '\n';
        return 1;
    }
    evyr->setVersion(QStringLiteral("2.5.1")); // appended to the agent's links as &v=2.5.1
    const bool read = evyr->setLanguageChange(language);
    out << "plugin " << evyr->getVersion() << ", languages "
        << evyr->getLanguageList().join(QLatin1String(", ")) << '\n';
    out << "  agent file read: " << (read ? "yes" : "no")
        << ", agent: " << (evyr->hasAgentInfo() ? "yes" : "no")
        << ", channel: " << evyr->getChannel() << ", pid: " << evyr->getPid() << '\n';
    out << "  buy page: " << evyr->getLinkAddress(EVyrInterface::LinkBuy, QString()) << '\n';
    // A GUI host opens a link with evyr->jumpLinkAddress(EVyrInterface::LinkBuy, QString()).

    // 2. The data center: the host's configuration map joined with the agent data.
    QFile file(QStringLiteral(EVYR_SAMPLE_CONFIG));
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "cannot read " << file.fileName() << '\n';
        return 1;
    }
    EVyrDataCenter center;
    center.initData(QJsonDocument::fromJson(file.readAll()).object().toVariantMap());
    center.setLanguageChange(language);
    out << "data center\n";
    out << "  buy page: " << center.getLinkAddress(EVyrInterface::LinkBuy, QString()) << '\n';
    out << "  support:  " << center.getLinkAddress(EVyrInterface::LinkSupport, QString()) << '\n';
    out << "  news:     " << center.getLinkAddress(EVyrInterface::LinkOther, QStringLiteral("news"))
        << '\n';
    out << "  pid: " << center.getPid() << ", About: " << center.getHomeAddressForAboutShow()
        << '\n';

    delete loader.instance(); // the host owns the instance
    return 0;
}
