/*
 * Tests a group of small data helpers: an MD5 digest as text, JSON cut out of surrounding noise,
 * named value transformers and a network request that blocks its caller. The request tests run a
 * local server on the same thread as the call, so they work only because the blocking call keeps
 * processing that thread's events. Failures come back as a Result that holds an error, which is
 * why the tests check the result before they read its value or error.
 */
#include "foundation/data_services.h"
#include "foundation/integer_equality_value_transformer.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

TEST(DataServices, Md5HasThirtyTwoLowerCaseDigits)
{
    EXPECT_EQ(md5({}), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5("The quick brown fox jumps over the lazy dog"), QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
}

// Runs a table of inputs through one function. The wanted kind decides which brackets count: "[1,
// 2]" gives nothing when a dictionary is asked for, while a dictionary inside an array is taken
// out and returned alone.
TEST(DataServices, JsonOfTheExpectedKindIsCutOutOfNoise)
{
    struct Case {
        const char* name;
        JSONKind kind;
        QByteArray input;
        QVariant expected; // invalid: an error is expected
    };
    // The first entry has text on both sides of the array, and the last has an opening bracket
    // that is never closed, which must give an error and not a partial list.
    const Case cases[] = {
        { "array among log lines", JSONKind::Array, "log: starting\n[1, 2]\ndone\n", QVariantList { 1, 2 } },
        { "bare dictionary", JSONKind::Dictionary, R"({"a": true})", QVariantMap { { QStringLiteral("a"), true } } },
        { "dictionary wanted, only an array", JSONKind::Dictionary, "[1, 2]", QVariant() },
        { "dictionary cut out of an array", JSONKind::Dictionary, R"([{"k": 1}])",
            QVariantMap { { QStringLiteral("k"), 1 } } },
        { "quoted text", JSONKind::String, R"("hello")", QStringLiteral("hello") },
        { "nothing at all", JSONKind::Array, "", QVariant() },
        { "no closing bracket", JSONKind::Array, "[1, 2", QVariant() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<QVariant> r = JSONObjectOfType(c.kind, c.input);
        // An invalid QVariant in the table stands for failure, so there is no value to compare.
        if (!c.expected.isValid()) {
            EXPECT_FALSE(r);
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.expected);
    }
    Result<QVariant> none = JSONObjectOfType(JSONKind::Array, "no json here");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, 3840);
    EXPECT_EQ(none.error().message, QStringLiteral("No value."));
}

TEST(DataServices, IntegerEqualityTransformers)
{
    // Comes before the look-ups because they find the transformers by name.
    IntegerEqualityValueTransformer::registerStandardTransformers();
    auto gt3 = ValueTransformer::valueTransformerForName(QStringLiteral("IntegerEqualityValueTransformerGT3"));
    auto ne0 = ValueTransformer::valueTransformerForName(QStringLiteral("IntegerEqualityValueTransformerN0"));
    auto ngt2 = ValueTransformer::valueTransformerForName(QStringLiteral("IntegerEqualityValueTransformerNGT2"));
    ASSERT_TRUE(gt3 && ne0 && ngt2);
    // The limit itself is outside: 4 is greater than 3, but 3 is not.
    EXPECT_EQ(gt3->transformedValue(4), QVariant(true));
    EXPECT_EQ(gt3->transformedValue(3), QVariant(false));
    EXPECT_EQ(ne0->transformedValue(0), QVariant(false));
    EXPECT_EQ(ne0->transformedValue(1), QVariant(true));
    // A missing value gives false, the same answer as zero.
    EXPECT_EQ(ne0->transformedValue(QVariant()), QVariant(false));
    // The negated form includes its limit: 2 is not greater than 2, so the answer is true.
    EXPECT_EQ(ngt2->transformedValue(2), QVariant(true));
}

TEST(DataServices, SynchronousRequestSendsMethodAndBodyAndTimesOut)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    bool answer = true;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        // A request may arrive in several pieces, so the bytes are gathered here across calls. The
        // buffer is shared with the handler because it must outlive this function.
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received, &answer] {
            *received += socket->readAll();
            // The header ends at the first blank line; its four bytes are skipped wherever the
            // body is read.
            const qsizetype headerEnd = received->indexOf("\r\n\r\n");
            if (!answer || headerEnd < 0)
                return;
            const QByteArray header = received->left(headerEnd);
            // Header names may come in any case, so the search runs on a lower-case copy. The name
            // with its colon has 15 characters, hence the offset below, and a request without the
            // field counts as having no body.
            const qsizetype lengthAt = header.toLower().indexOf("content-length:");
            const qsizetype length
                = lengthAt < 0 ? 0 : header.mid(lengthAt + 15).split('\r').first().trimmed().toLongLong();
            // Waits for the whole body. For "a=1&b=2" that means 7 bytes after the blank line.
            if (received->size() < headerEnd + 4 + length)
                return;
            // Echoes the method and the body.
            const QByteArray echoed = header.left(header.indexOf(' ')) + ' ' + received->mid(headerEnd + 4);
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(echoed.size())
                + "\r\nConnection: close\r\n\r\n" + echoed);
        });
    });
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
    Result<QByteArray> got = synchronousDataTask(request);
    ASSERT_TRUE(got) << got.error();
    // The echo puts a space after the method, and a GET has no body to follow it.
    EXPECT_EQ(*got, "GET ");
    Result<QByteArray> posted = synchronousDataTask(request, "POST", "a=1&b=2");
    ASSERT_TRUE(posted) << posted.error();
    EXPECT_EQ(*posted, "POST a=1&b=2");

    // A server that never answers: the time limit, or else the request's own time-out, ends the wait (the
    // limit left to the second call is longer than the test may run).
    answer = false;
    EXPECT_FALSE(synchronousDataTask(request, "GET", {}, std::chrono::milliseconds(200)));
    request.setTransferTimeout(200);
    EXPECT_FALSE(synchronousDataTask(request, "GET", {}, std::chrono::hours(1)));
}

// A server that sends a byte now and then never falls silent: the limit still ends the call in time, and
// the caller is told it timed out, not that it was cancelled.
TEST(DataServices, TheTimeLimitBoundsTheWholeCallAgainstATricklingServer)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTimer trickle;
    QList<QTcpSocket*> sockets;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        // Promises 100000 bytes, which at one byte each 100 ms would take almost three hours, so
        // the reply cannot finish within the test.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        sockets << socket;
    });
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        // The first round's socket stays in the list during the second. as_const keeps the loop
        // from detaching the shared list.
        for (QTcpSocket* socket : std::as_const(sockets))
            socket->write("x");
    });
    trickle.start(100);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
    // The second round gives the request a time-out of its own as well. That one measures silence,
    // and a byte every 100 ms never leaves it 1000 ms of it, so the call's limit must do the work
    // in both rounds.
    for (const bool ownTimeout : { false, true }) {
        SCOPED_TRACE(ownTimeout ? "the request's own time-out" : "the call's limit");
        QNetworkRequest limited = request;
        if (ownTimeout)
            limited.setTransferTimeout(1000);
        QElapsedTimer clock;
        clock.start();
        const Result<QByteArray> got = synchronousDataTask(limited, "GET", {}, std::chrono::milliseconds(1000));
        const qint64 elapsed = clock.elapsed();
        ASSERT_FALSE(got);
        // The code must be the one for a time-out, so that callers can tell it from a request they
        // cancelled themselves.
        EXPECT_EQ(got.error().code, int(QNetworkReply::TimeoutError)) << got.error();
        EXPECT_TRUE(got.error().message.contains(QLatin1String("timed out"))) << got.error();
        // The lower bound leaves room for timers that fire slightly early; the upper one is wide
        // so that a slow machine does not fail the test.
        EXPECT_GE(elapsed, 900);
        EXPECT_LT(elapsed, 30000) << "the trickle held the call";
    }
}

} // namespace
} // namespace qv
