#pragma once

#include <QWebEngineUrlScheme>

namespace qv {

// The schemes whose pages the program makes itself ("qvdocs": the documentation panel's manual pages
// and pydoc text). The web engine takes schemes only before its first profile exists, so each module
// that makes a profile registers them first, whichever comes first. Local: a web page can neither load
// nor link to them.
inline void registerLocalWebSchemes()
{
    const QByteArray name = QByteArrayLiteral("qvdocs");
    if (!QWebEngineUrlScheme::schemeByName(name).name().isEmpty())
        return;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

} // namespace qv
