#pragma once

#include "platform/observer_token.h"
#include "preferences/preferences_window.h"
#include "preferences/settings_view.h"

#include <QObject>
#include <QVariantList>

#include <memory>
#include <vector>

namespace qv {

class SettingsItem;
class UserDefaultsController;

// A generic settings pane: the settings items of Defaults.plist under an identifier prefix, shown in a
// settings view and kept in step with the user defaults (a control writes its default at once; a default
// changed elsewhere updates its control). Main thread only.
class SettingsViewPreferencesViewController : public QObject,
                                              public PreferencesViewControllerProtocol,
                                              public SettingsViewDelegate {
    Q_OBJECT
public:
    // `itemDictionaries` are the item dictionaries of Defaults.plist.
    SettingsViewPreferencesViewController(QString identifier, QString label, QIcon image, QString prefix,
        bool showsCategories, QVariantList itemDictionaries, UserDefaultsController& controller,
        QObject* parent = nullptr);
    ~SettingsViewPreferencesViewController() override;

    QString identifier() const override { return m_identifier; }
    QIcon toolbarItemImage() const override { return m_image; }
    QString toolbarItemLabel() const override { return m_label; }
    QWidget* view() override;
    void preferencesViewDidAppear() override;
    void preferencesViewWillDisappear() override;
    std::optional<QSize> minimumViewSize() const override;

    QString settingsIdentifierPrefix() const { return m_prefix; }
    bool showsCategories() const { return m_showsCategories; }
    SettingsView* settingsView();
    QList<SettingsItem*> items() const { return m_items; }

    void settingsViewDidChangeItem(SettingsView* view, SettingsItem* item) override;
    void navigateToIdentifierPrefix(const QString& prefix);

private:
    void awakeFromNib();
    void observe(SettingsItem* item);

    QString m_identifier;
    QString m_label;
    QIcon m_image;
    QString m_prefix;
    bool m_showsCategories;
    QVariantList m_itemDictionaries;
    UserDefaultsController& m_controller;
    std::unique_ptr<QWidget> m_view;
    SettingsView* m_settingsView = nullptr;
    QList<SettingsItem*> m_items;
    std::vector<ObserverToken> m_observers;
    QSize m_recentViewSize;
};

} // namespace qv
