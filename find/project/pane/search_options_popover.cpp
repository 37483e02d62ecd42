/*
 * Builds the popup for the project search's options and answers for its state from the widgets
 * themselves. The constructor fills each field before connecting it, so opening the popover
 * reports no change; later edits go to the handler with the item's name, after which values()
 * gives the full set. The excluded folders take a further path: each edit, and each press of Make
 * Default, ends in validateMakeDefaultButton(), which compares the field with the stored user
 * default.
 */
#include "find/project/pane/search_options_popover.h"

#include "platform/user_defaults.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

SearchOptionsPopover::SearchOptionsPopover(const Values& values, QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("SearchOptionsPopover"));
    setFrameShape(QFrame::StyledPanel);
    // Closing the popup deletes it together with its child widgets, so pointers taken from
    // excludedDirectoriesField() or makeDefaultButton() must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Search Options"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const auto field = [&](const QString& label, const QString& placeholder, const QString& value, const QString& item) {
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(item);
        edit->setPlaceholderText(placeholder);
        // item is captured by value because the connection outlives this call's argument.
        // m_changed is tested at each edit, since the handler is set only after construction and
        // may be empty.
        connect(edit, &QLineEdit::textChanged, this, [this, item] {
            if (m_changed)
                m_changed(item);
        });
        form->addRow(label, edit);
        return edit;
    };
    m_extensions = field(tr("Search File Extensions"), tr("Example: txt, html"), values.searchFileExtensions,
        QStringLiteral("searchFileExtensions"));
    m_excludedExtensions = field(tr("Exclude File Extensions"), tr("Example: css, svg"), values.excludedFileExtensions,
        QStringLiteral("excludedFileExtensions"));
    // Not made with field: this edit shares its row with the button, and each change must also
    // decide whether the button shows.
    m_excludedDirectories = new QLineEdit(values.excludedDirectories, this);
    m_excludedDirectories->setObjectName(QStringLiteral("excludedDirectories"));
    m_excludedDirectories->setPlaceholderText(tr("Example: .git, vendor"));
    m_makeDefault = new QPushButton(tr("Make Default"), this);
    auto* excludeRow = new QHBoxLayout;
    excludeRow->addWidget(m_excludedDirectories, 1);
    excludeRow->addWidget(m_makeDefault);
    form->addRow(tr("Exclude Directories"), excludeRow);
    connect(m_excludedDirectories, &QLineEdit::textChanged, this, [this] {
        if (m_changed)
            m_changed(QStringLiteral("excludedDirectories"));
        validateMakeDefaultButton();
    });
    // Once the text is stored it equals the default, so the check that follows hides the button.
    connect(m_makeDefault, &QPushButton::clicked, this, [this] {
        UserDefaults::standard().setObject(m_excludedDirectories->text(), ExcludedDirectoriesDefaultsKey);
        validateMakeDefaultButton();
    });
    m_scopeSelector = field(tr("Search Scope Selector"), tr("Example: comment, variable, string"), values.scopeSelector,
        QStringLiteral("scopeSelector"));
    m_scopeSelector->setToolTip(tr("Limiting by scope may slow down a large search considerably."));
    auto* note = new QLabel(tr("Limiting by scope may slow down a large search considerably."), this);
    note->setWordWrap(true);
    form->addRow(QString(), note);
    // Unlike field, this does not add a row; the caller places the box in the form.
    const auto box = [&](const QString& label, bool value, const QString& item) {
        auto* check = new QCheckBox(label, this);
        check->setObjectName(item);
        check->setChecked(value);
        connect(check, &QCheckBox::toggled, this, [this, item] {
            if (m_changed)
                m_changed(item);
        });
        return check;
    };
    form->addRow(new QLabel(tr("Search Includes"), this));
    m_subdirectories = box(tr("Subdirectories"), values.searchSubdirectories, QStringLiteral("searchSubdirectories"));
    m_hidden = box(tr("Hidden files"), values.searchHiddenFiles, QStringLiteral("searchHiddenFiles"));
    m_binary = box(tr("Binary file contents"), values.searchBinaryFiles, QStringLiteral("searchBinaryFiles"));
    form->addRow(m_subdirectories);
    form->addRow(m_hidden);
    form->addRow(m_binary);
    form->addRow(new QLabel(tr("Replace"), this));
    // Reports itself as "overwrite", and a ticked box means asking, the opposite sense of
    // replaceOverwrite in SearchOptions.
    m_askBeforeOverwriting
        = box(tr("Ask before overwriting existing files"), values.askBeforeOverwriting, QStringLiteral("overwrite"));
    form->addRow(m_askBeforeOverwriting);
    // Gives the button its first state; both the field and the button must exist by now.
    validateMakeDefaultButton();
}

// Reads the widgets afresh on each call; the values given to the constructor are not kept.
SearchOptionsPopover::Values SearchOptionsPopover::values() const
{
    Values values;
    values.searchFileExtensions = m_extensions->text();
    values.excludedFileExtensions = m_excludedExtensions->text();
    values.excludedDirectories = m_excludedDirectories->text();
    values.scopeSelector = m_scopeSelector->text();
    values.searchSubdirectories = m_subdirectories->isChecked();
    values.searchHiddenFiles = m_hidden->isChecked();
    values.searchBinaryFiles = m_binary->isChecked();
    values.askBeforeOverwriting = m_askBeforeOverwriting->isChecked();
    return values;
}

// Compares the exact text, so "a, b" and "a,b" count as different. Qt treats a null string as
// equal to an empty one, so an empty field with a null default hides the button too.
void SearchOptionsPopover::validateMakeDefaultButton()
{
    const QString stored = UserDefaults::standard().stringForKey(ExcludedDirectoriesDefaultsKey);
    m_makeDefault->setHidden(m_excludedDirectories->text() == stored);
}

} // namespace qv
