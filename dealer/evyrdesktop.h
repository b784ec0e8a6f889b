/*
    The one place the module hands an address to the desktop. Two backends, one linked into
    each program: evyrdesktop_gui.cpp (Qt Gui's QDesktopServices, in the plugin library and
    the tests) and evyrdesktop_none.cpp (the tools, which open no link and so load no Qt Gui).
*/
#ifndef EVYRDESKTOP_H
#define EVYRDESKTOP_H

class QUrl;

namespace EVyrDesktop {

/// Opens url with the desktop's handler for its scheme, on the calling thread. Whether a
/// handler took it.
bool open(const QUrl &url);

} // namespace EVyrDesktop

#endif // EVYRDESKTOP_H
