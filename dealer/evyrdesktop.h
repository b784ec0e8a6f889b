/*
    The one place the module hands an address to the desktop, and the rule of which it hands
    (evyrdesktop.cpp). Two backends of open(), one linked into each program:
    evyrdesktop_gui.cpp (Qt Gui's QDesktopServices, in the plugin library and the tests) and
    evyrdesktop_none.cpp (the tools, which open no link and so load no Qt Gui).
*/
#ifndef EVYRDESKTOP_H
#define EVYRDESKTOP_H

class QUrl;

namespace EVyrDesktop {

/// Opens url with the desktop's handler for its scheme, on the calling thread. Whether a
/// handler took it.
bool open(const QUrl &url);

/// Whether the module hands url to the desktop: a web address (http or https, in any letter
/// case) with a host and no user or password part. The module's link queries return every
/// address as written; only such a one is opened.
bool isWebAddress(const QUrl &url);

} // namespace EVyrDesktop

#endif // EVYRDESKTOP_H
