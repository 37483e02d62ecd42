/*
 * Builds a settings pane on first request and keeps its items in step with the user defaults. The
 * dictionaries under the prefix become items, which are given their stored values and observed
 * before the form receives them. An edit in the form comes back through the delegate call and is
 * written under "values." plus the item's key, while a change from elsewhere reaches the item
 * through its observer. The items belong to this controller, and both the observers and the form
 * hold plain pointers to them.
 */
#include "preferences/settings_view_preferences_view_controller.h"

#include "platform/user_defaults.h"
#include "platform/user_defaults_controller.h"
#include "preferences/settings_item.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace qv {

namespace {

// The slash keeps whole path components together: "editor/font" lies under "editor", but
// "editorial" does not.
bool liesUnderPrefix(const QString& identifier, const QString& prefix)
{
    return identifier == prefix || identifier.startsWith(prefix + u'/');
}

} // namespace

SettingsViewPreferencesViewController::SettingsViewPreferencesViewController(QString identifier, QString label,
    QIcon image, QString prefix, bool showsCategories, QVariantList itemDictionaries,
    UserDefaultsController& controller, QObject* parent)
    : QObject(parent)
    , m_identifier(std::move(identifier))
    , m_label(std::move(label))
    , m_image(std::move(image))
    , m_prefix(std::move(prefix))
    , m_showsCategories(showsCategories)
    , m_itemDictionaries(std::move(itemDictionaries))
    , m_controller(controller)
{
}

SettingsViewPreferencesViewController::~SettingsViewPreferencesViewController()
{
    // The observer callbacks capture raw item pointers, so they go before the items do.
    m_observers.clear();
    m_view.reset(); // the controls go before the items they are bound to
    qDeleteAll(m_items);
}

QWidget* SettingsViewPreferencesViewController::view()
{
    if (!m_view)
        awakeFromNib();
    return m_view.get();
}

SettingsView* SettingsViewPreferencesViewController::settingsView()
{
    // Called for its side effect: m_settingsView stays null until the view has been built.
    view();
    return m_settingsView;
}

void SettingsViewPreferencesViewController::awakeFromNib()
{
    m_view = std::make_unique<QWidget>();
    m_view->setObjectName(m_identifier);
    auto* layout = new QVBoxLayout(m_view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_settingsView = new SettingsView(m_view.get());
    m_settingsView->setDelegate(this);
    // The form fills the pane and scrolls in it; its own layout keeps it centred at the top.
    layout->addWidget(m_settingsView, 1);

    for (const QVariant& dictionary : m_itemDictionaries) {
        const QVariantMap map = dictionary.toMap();
        if (liesUnderPrefix(map.value(QStringLiteral("identifier")).toString(), m_prefix))
            m_items.append(new SettingsItem(map));
    }
    // Observing also loads the stored values, so it comes before setItems and the controls are
    // made from current values.
    for (SettingsItem* item : m_items)
        observe(item);
    m_settingsView->setShowsCategories(m_showsCategories);
    m_settingsView->setItems(m_items);
}

void SettingsViewPreferencesViewController::observe(SettingsItem* item)
{
    const QString key = item->key();
    if (!key.isEmpty()) {
        const QString keyPath = QStringLiteral("values.%1").arg(key);
        const QVariant current = m_controller.valueForKeyPath(keyPath);
        // With no stored value the item keeps the one it was created with.
        if (current.isValid())
            item->setValue(current);
        m_observers.push_back(m_controller.observeKeyPath(keyPath, [this, item, keyPath] {
            const QVariant value = m_controller.valueForKeyPath(keyPath);
            // After an edit in the form the item already holds the value just written, so it is
            // not set a second time.
            if (value != item->value())
                item->setValue(value);
            if (m_settingsView)
                m_settingsView->reflectUpdatedItem(item);
        }));
    }
    // Children are visited even when the parent has no key of its own.
    for (SettingsItem* child : item->children())
        observe(child);
}

void SettingsViewPreferencesViewController::settingsViewDidChangeItem(SettingsView*, SettingsItem* item)
{
    const QString key = item->key();
    if (!key.isEmpty())
        m_controller.setValueForKeyPath(item->value(), QStringLiteral("values.%1").arg(key));
}

void SettingsViewPreferencesViewController::navigateToIdentifierPrefix(const QString& prefix)
{
    settingsView()->navigateToIdentifierPrefix(prefix);
}

void SettingsViewPreferencesViewController::preferencesViewDidAppear()
{
    if (QWidget* focused = m_view ? m_view->window()->focusWidget() : nullptr)
        focused->clearFocus();
}

void SettingsViewPreferencesViewController::preferencesViewWillDisappear()
{
    if (m_view)
        m_recentViewSize = m_view->size();
}

std::optional<QSize> SettingsViewPreferencesViewController::minimumViewSize() const
{
    // The size the pane last had wins over the fixed ones below. A default QSize is -1 by -1 and
    // fails this test.
    if (m_recentViewSize.width() > 0 && m_recentViewSize.height() > 0)
        return m_recentViewSize;
    if (m_identifier == QLatin1String("General"))
        return QSize(560, 692);
    if (m_identifier == QLatin1String("Text Editing"))
        return QSize(627, 649);
    if (m_identifier == QLatin1String("Advanced"))
        return QSize(696, 538);
    // Other panes get about two thirds of the available screen, rounded down: 1920 by 1080 gives
    // 1278 by 719.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize visible = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    return QSize(int(visible.width() * 0.666), int(visible.height() * 0.666));
}

} // namespace qv
