/*
 * Edits a font in two ways: family and size stay in the widgets until Apply sends them through
 * fontChosen, while each rendering box writes its setting to the user defaults as it is toggled.
 * Close sends nothing.
 */
#include "app/font_panel.h"

#include "platform/user_defaults.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

FontPanel::FontPanel(UserDefaults& defaults, QWidget* parent)
    : QDialog(parent)
    , m_family(new QFontComboBox(this))
    , m_size(new QDoubleSpinBox(this))
{
    setWindowTitle(QStringLiteral("Fonts"));
    m_size->setRange(1, 288);
    m_size->setDecimals(1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Family:"), m_family);
    form->addRow(QStringLiteral("Size:"), m_size);

    auto* options = new QHBoxLayout;
    for (const auto& [title, key] : { std::pair { "Ligatures", "FontLigatures" },
             std::pair { "Antialiasing", "FontAntialiasing" }, std::pair { "Smoothing", "FontSmoothing" } }) {
        auto* box = new QCheckBox(QString::fromLatin1(title), this);
        const QString defaultsKey = QString::fromLatin1(key);
        // The stored value is set before the signal is connected, so opening the panel writes
        // nothing back. The handler keeps a reference to the defaults, which must outlive the
        // panel.
        box->setChecked(defaults.boolForKey(defaultsKey));
        connect(
            box, &QCheckBox::toggled, this, [&defaults, defaultsKey](bool on) { defaults.setBool(on, defaultsKey); });
        options->addWidget(box);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Close, this);
    // Apply has a role that does not emit accepted, so its own click is connected; the panel stays
    // open.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
        [this] { Q_EMIT fontChosen(panelFont()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(options);
    layout->addWidget(buttons);
}

void FontPanel::setPanelFont(const QFont& font)
{
    m_family->setCurrentFont(font);
    // The size box rounds to one decimal and keeps to its range: 12.34 becomes 12.3 and 300
    // becomes 288.
    m_size->setValue(font.pointSizeF());
}

QFont FontPanel::panelFont() const
{
    QFont font = m_family->currentFont();
    font.setPointSizeF(m_size->value());
    return font;
}

} // namespace qv
