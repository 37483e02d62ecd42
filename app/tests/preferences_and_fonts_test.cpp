#include "app/app_delegate.h"
#include "platform/user_defaults.h"
#include "preferences/binding_value_transformers.h"
#include "testsupport/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

class FakePreferencesWindow : public PreferencesWindow {
public:
    explicit FakePreferencesWindow(QStringList* log)
        : m_log(log)
    {
    }
    void showWindow() override { m_log->append(QStringLiteral("show")); }
    void selectPane(int index) override { m_log->append(QStringLiteral("select %1").arg(index)); }
    void navigateToIdentifierPrefix(int index, const QString& identifier) override
    {
        m_log->append(QStringLiteral("navigate %1 %2").arg(index).arg(identifier));
    }

private:
    QStringList* m_log;
};

struct DelegateFixture : ::testing::Test {
    DelegateFixture()
    {
        delegate.setPreferencesWindowFactory([this](const QList<PreferencesWindow::Pane>& panes) {
            ++windowsMade;
            paneCount = int(panes.size());
            return std::make_unique<FakePreferencesWindow>(&log);
        });
    }
    QFont storedFont() const
    {
        return FontFromDataValueTransformer()
            .transformedValue(defaults.objectForKey(QStringLiteral("Font")))
            .value<QFont>();
    }
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    AppDelegate delegate { defaults };
    QStringList log;
    int windowsMade = 0;
    int paneCount = 0;
};

TEST_F(DelegateFixture, PreferencesOpenOnAPaneByIdentifierOrBySettingsPath)
{
    struct Case {
        const char* identifier;
        int pane;
        QStringList log;
    };
    for (const Case& c : {
             Case { "Themes", 3, { "show", "select 3" } },
             Case { "text/diagnostics", 1, { "show", "select 1", "navigate 1 text/diagnostics" } },
             Case { "Key Bindings", 4, { "show", "select 4" } },
             Case { "advanced", 6, { "show", "select 6", "navigate 6 advanced" } },
             Case { "unknown/x", -1, { "show" } },
             Case { "", -1, { "show" } },
         }) {
        log.clear();
        EXPECT_EQ(delegate.showPreferencesViewControllerWithIdentifier(QString::fromUtf8(c.identifier)), c.pane)
            << c.identifier;
        EXPECT_EQ(log, c.log) << c.identifier;
    }
    // One window for the life of the process, made with the seven panes.
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(paneCount, 7);
}

TEST_F(DelegateFixture, FontSizeCommandsStepByOnePointAndStopAtOne)
{
    QFont font = storedFont();
    font.setPointSizeF(12);
    delegate.changeFont(font);
    for (int i = 0; i < 3; ++i)
        delegate.increaseFontSize();
    EXPECT_EQ(storedFont().pointSizeF(), 15.0);
    EXPECT_EQ(delegate.editorFont().pointSizeF(), 15.0);
    EXPECT_EQ(storedFont().family(), font.family());

    font.setPointSizeF(2);
    delegate.changeFont(font);
    for (int i = 0; i < 3; ++i)
        delegate.decreaseFontSize();
    EXPECT_EQ(storedFont().pointSizeF(), 1.0);
}

TEST(SupportDirectory, NamesTheFolderWithoutCreatingIt)
{
    const QString path = AppDelegate::supportDirectory();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Quorvel")));
    QDir(path).removeRecursively();
    EXPECT_EQ(AppDelegate::supportDirectory(), path);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
} // namespace qv
