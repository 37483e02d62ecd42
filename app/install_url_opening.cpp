#include "app/app_services.h"
#include "app/url_handler.h"
#include "controls/url_opening.h"

#include <QDir>
#include <QUrl>

namespace qv {

// Links and files opened from inside, from the desktop and from later starts.
void installUrlOpening(AppServices& services)
{
    AppDelegate& delegate = services.delegate;
    UrlOpening::setLocalOpener([&delegate](const QUrl& url) {
        if (url.scheme() == ApplicationUrlScheme)
            delegate.handleUrl(url, UrlHandler::Source::Inside);
        else if (url.isLocalFile())
            delegate.openArguments({ url.toString(QUrl::FullyEncoded) }, QDir::currentPath());
        else
            return false;
        return true;
    });
    UrlOpening::installSchemeHandler();
}

} // namespace qv
