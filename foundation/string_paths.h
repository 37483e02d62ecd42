#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Strings that hold file-system paths or web addresses. Paths use "/" as separator; an absolute path's
// first component is "/". Nothing here raises: missing files fall back to comparing the strings.
namespace qv {

// The path's components: "/a/b/" gives "/", "a", "b", "/".
QStringList pathComponents(const QString& path);

// The same file or folder, seen through symbolic links; for paths that do not exist, the same string
// once a trailing "/" is dropped and the symbolic links of its existing part are resolved. A null
// `other` is never equal.
bool isEqualToPath(const QString& path, const QString& other);
// The path lies in `parent` or is `parent` itself: /a/b and /a are in /a (or /a/), /ab is not.
bool isSubPathOfPath(const QString& path, const QString& parent);
// The leading components that both share: /a/b/c and /a/b/d give /a/b; an absolute and a relative path
// give "".
QString commonPathWithPath(const QString& path, const QString& other);
// Steps up from one path and down to the other; 0 for equal paths.
int distanceFromPath(const QString& path, const QString& other);
// The path with every symbolic link of its existing part resolved and "." and ".." removed; the part
// that does not exist is kept as written.
QString stringByReallyResolvingSymlinksInPath(const QString& path);

// Every "$(NAME)" of a known folder replaced by that folder, then doubled "/" collapsed. Names ignore
// case, a trailing "_DIR" and "_": $(HOME), $(home_dir), $(TMP), $(QV_TMPDIR), $(Desktop), $(DOCUMENTS),
// $(DOWNLOADS), $(MUSIC), $(PICTURES), $(MOVIES), $(SHARED_PUBLIC), $(CACHES), $(APPLICATION_SUPPORT),
// $(LIBRARY), $(TRASH) and $(QVDEVELOPER). An unknown name, a folder this system does not have and a "$("
// without ")" stay as written; a text without placeholders comes back as the same string. Results are
// cached; any thread may call it.
QString pathByResolvingDirectoryPlaceholders(const QString& path);

// The lower-cased scheme before the first ":", or nullopt when there is no ":" or no valid scheme.
std::optional<QString> urlScheme(const QString& text);
// The text itself when it has a scheme, else "https://" in front of it.
QString stringByAddingMissingURLScheme(const QString& text);

} // namespace qv
