#pragma once

#include "languages/language_definition.h"

#include <QString>

class QWidget;

namespace qv {

class LanguageController;
struct LanguageImportSummary;

// The questions around language bundles: what an outside bundle would run, the panels that choose a
// bundle to import or a place to export to, and the confirmations of resets. Each shows a window-modal
// dialog on `parent` and then asks the store.

// The text that lists what the bundle would run, for the import confirmation.
QString importSummaryText(const LanguageImportSummary& summary);
// Shows the summary; true when the user chooses to import.
bool confirmLanguageImport(const LanguageImportSummary& summary, QWidget* parent);

// Opens a bundle that the user chose (or opened from the desktop), after the user's confirmation.
LanguageRef importLanguageBundle(LanguageController& controller, const QString& path, QWidget* parent);
// The import panel, then importLanguageBundle().
void importLanguage(LanguageController& controller, QWidget* parent);
// The save panel, then the export.
void exportLanguage(LanguageController& controller, const LanguageRef& language, QWidget* parent);
void resetLanguage(LanguageController& controller, const LanguageRef& language, QWidget* parent);
void resetAllLanguages(LanguageController& controller, QWidget* parent);

} // namespace qv
