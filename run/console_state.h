#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qv {

// How a tab's console was left: its output filters, the parts of its split views that were collapsed or
// hidden, its type, the live-console switch and the web-resource set-up. Stored per tab by the window
// restoration as a property-list dictionary; every key may be missing, and a missing key changes nothing
// when the state is applied.
struct ConsoleState {
    struct WebResource {
        int mode = 0; // 0 to 3; 3 shows an open HTML document
        QString url;
        QString customHTML; // empty: none
        QString document; // identifier of the chosen HTML document; empty: none
        bool injectScriptsAtStart = false;

        // Mode 3 needs its document: without one that is open, the console falls back to mode 0.
        int effectiveMode(bool documentIsOpen) const { return mode == 3 && !documentIsOpen ? 0 : mode; }
        bool operator==(const WebResource&) const = default;
    };

    std::optional<QString> scopeSelector; // "" when there is none
    std::optional<QString> filter;
    std::optional<bool> debuggerViewCollapsed;
    std::optional<bool> debuggerViewSuppressed;
    std::optional<bool> consoleViewCollapsed;
    std::optional<bool> consoleViewSuppressed;
    std::optional<int> consoleType; // the type the user wants, not one forced for the moment
    std::optional<bool> liveConsole;
    std::optional<WebResource> webResource;

    QVariantMap toDictionary() const;
    // Values of the wrong kind count as missing.
    static ConsoleState fromDictionary(const QVariantMap& dictionary);

    // The console type to set when applying the state: none when it equals the wanted one or when the
    // document does not allow switching.
    std::optional<int> consoleTypeToApply(int wantedType, bool switchable) const;

    bool operator==(const ConsoleState&) const = default;
};

} // namespace qv
