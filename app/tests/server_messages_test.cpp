/*
 * Runs ServerMessages against an HTTPS server on this machine and checks which replies are shown,
 * which links are opened and when the beta check asks again. The fixture replaces the presenter,
 * URL opener, clock and scheduler with its own functions, so a test sees each call and decides
 * what time it is. Settings are kept in a file in a temporary folder and carry over from step to
 * step within a test, which the show-once and beta rules depend on.
 */
#include "app/message_service.h"
#include "app/server_messages.h"
#include "loopback_https_server.h"
#include "platform/user_defaults.h"
#include "testsupport/wait_until.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

class ServerMessagesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body, so the tests can rely on a working server.
        if (!server.isReady())
            GTEST_SKIP() << "no TLS server: the openssl tool or Qt's TLS backend is missing";
        defaults.setObject(server.baseUrl(), MessageService::UrlKey);
        service.setSslConfiguration(server.clientConfiguration());
        // The returned number is the index of the pressed button; 0 is the first one shown.
        messages.setPresenter([this](const ServerMessages::Message& message) {
            shown.append(message);
            return choice;
        });
        messages.setUrlOpener([this](const QUrl& url) { opened.append(url); });
        messages.setClock([this] { return clock; });
        // Nothing is run here. The delay in milliseconds and the action are stored, and the test
        // calls the action itself when the time is meant to be up.
        messages.setScheduler([this](qint64 delay, std::function<void()> action) {
            delays.append(delay);
            scheduled.append(std::move(action));
        });
    }
    // Sends one request with the given launch count and returns once it has finished, so the
    // caller can check the effects at once.
    void receive(const char* json, qint64 launches)
    {
        server.setResponse(json);
        int finished = 0;
        const QMetaObject::Connection connection
            = QObject::connect(&messages, &ServerMessages::messageRequestFinished, [&] { ++finished; });
        messages.requestMessage(launches);
        EXPECT_TRUE(waitUntil([&] { return finished == 1; }, 30000));
        // The slot refers to the local counter, so it must not outlive this call.
        QObject::disconnect(connection);
    }

    LoopbackHttpsServer server;
    QTemporaryDir folder;
    // The order of these members matters: the defaults need the folder, the service needs the
    // defaults, and the messages need both. They are built from top to bottom and destroyed in
    // reverse.
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    MessageService service { defaults };
    ServerMessages messages { defaults, service, QStringLiteral("1234") };
    QList<ServerMessages::Message> shown;
    QList<QUrl> opened;
    int choice = 0;
    // A fixed time makes the date checks exact, whatever day the tests run on.
    QDateTime clock = QDateTime(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);
    QList<qint64> delays;
    QList<std::function<void()>> scheduled;
};

TEST_F(ServerMessagesFixture, AMessageWaitsForItsLaunchCountAndIsShownOnce)
{
    const char* json = R"({"id": 7, "title": "News", "message": "Text", "min_launches": 10,
        "button1": {"title": "Read", "url": "https://example.org/news"}, "dismiss": "Later"})";
    receive(json, 5);
    EXPECT_EQ(server.requests().last().target, "/api.php?action=message");
    EXPECT_TRUE(shown.isEmpty());
    // A message held back is not marked as displayed; otherwise it could not appear at the tenth
    // launch.
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("MessageDisplayed 7")));
    receive(json, 10);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, QStringLiteral("News"));
    // The dismiss title comes after the link button. With choice 0 "Read" is pressed, so its
    // address is opened.
    EXPECT_EQ(shown[0].buttons, QStringList({ QStringLiteral("Read"), QStringLiteral("Later") }));
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/news")) });
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("MessageDisplayed 7")));
    // Eleven launches are enough, but the mark stored for id 7 keeps the message from coming back.
    receive(json, 11);
    EXPECT_EQ(shown.size(), 1);
}

// Message A has no button1, so its button2 is the first one shown and index 0 must lead to the
// address of button2. B and C are shown too, but their http and file addresses open nothing. The
// fourth message has no title and is not shown, which makes three.
TEST_F(ServerMessagesFixture, LinkButtonsOpenTheirOwnHttpsAddressesOnly)
{
    // Without id: shown every time.
    messages.handleMessage(
        QJsonDocument::fromJson(R"({"title": "A", "button2": {"title": "Two", "url": "https://example.org/2"}})")
            .object(),
        3);
    messages.handleMessage(
        QJsonDocument::fromJson(R"({"title": "B", "button1": {"title": "One", "url": "http://example.org/1"}})")
            .object(),
        3);
    messages.handleMessage(
        QJsonDocument::fromJson(R"({"title": "C", "button1": {"title": "One", "url": "file:///etc/passwd"}})").object(),
        3);
    messages.handleMessage(QJsonDocument::fromJson(R"({"message": "no title"})").object(), 3);
    EXPECT_EQ(shown.size(), 3);
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/2")) });
}

TEST_F(ServerMessagesFixture, BetaChecksShareOneRequestAndFollowTheSevenAndThreeDayRules)
{
    server.setResponse(R"({"beta": 1})");
    QList<int> answers;
    messages.checkIfIsBetaRelease(10000, [&](int beta) { answers.append(beta); });
    // Multiplying by ten tells the callbacks apart: 1 and 10 show that both were called, in the
    // order they were added.
    messages.checkIfIsBetaRelease(10000, [&](int beta) { answers.append(beta * 10); });
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }, 30000));
    EXPECT_EQ(answers, QList<int>({ 1, 10 }));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, "/api.php?action=betacheck&version=1234");
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("LastBetaCheckVersion")), QStringLiteral("1234"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("LastBetaCheckVersionFirstSeenDate")).toDateTime(), clock);

    // Cached: answered at once; after three days forgotten.
    messages.checkIfIsBetaRelease(2000, [&](int beta) { answers.append(beta); });
    // There is no wait here: the callback has run before the call returns.
    EXPECT_EQ(answers.last(), 1);
    ASSERT_EQ(delays, QList<qint64> { qint64(3) * 24 * 3600 * 1000 });
    // Runs the stored action by hand in place of waiting three days; it drops the cached answer.
    scheduled.takeFirst()();
    EXPECT_FALSE(messages.cachedBetaCheck());

    // A build known as not a beta for more than a week is trusted without asking.
    defaults.setInteger(0, QStringLiteral("LastBetaCheck"));
    // Eight days is past the limit of seven, so the stored 0 is the answer and the server's count
    // stays at one request.
    defaults.setObject(clock.addDays(-8), QStringLiteral("LastBetaCheckVersionFirstSeenDate"));
    messages.checkIfIsBetaRelease(2000, [&](int beta) { answers.append(beta); });
    EXPECT_EQ(answers.last(), 0);
    EXPECT_EQ(server.requests().size(), 1);

    // Within the week it asks again.
    ServerMessages fresh(defaults, service, QStringLiteral("1234"));
    fresh.setClock([this] { return clock; });
    defaults.setObject(clock.addDays(-3), QStringLiteral("LastBetaCheckVersionFirstSeenDate"));
    server.setResponse(R"({"beta": 0})");
    bool answered = false;
    fresh.checkIfIsBetaRelease(10000, [&](int beta) {
        answered = true;
        EXPECT_EQ(beta, 0);
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 30000));
    EXPECT_EQ(server.requests().size(), 2);
}

} // namespace
} // namespace qv
