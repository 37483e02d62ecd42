#include "foundation/data_services.h"
#include "foundation/integer_equality_value_transformer.h"

#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DataServices, Md5HasThirtyTwoLowerCaseDigits)
{
    EXPECT_EQ(md5({}), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5("The quick brown fox jumps over the lazy dog"), QStringLiteral("9e107d9d372bb6826bd81d3542a419d6"));
}

TEST(DataServices, JsonOfTheExpectedKindIsCutOutOfNoise)
{
    struct Case {
        const char* name;
        JSONKind kind;
        QByteArray input;
        QVariant expected; // invalid: an error is expected
    };
    const Case cases[] = {
        {"array among log lines", JSONKind::Array, "log: starting\n[1, 2]\ndone\n", QVariantList{1, 2}},
        {"bare dictionary", JSONKind::Dictionary, R"({"a": true})", QVariantMap{{QStringLiteral("a"), true}}},
        {"dictionary wanted, only an array", JSONKind::Dictionary, "[1, 2]", QVariant()},
        {"dictionary cut out of an array", JSONKind::Dictionary, R"([{"k": 1}])", QVariantMap{{QStringLiteral("k"), 1}}},
        {"quoted text", JSONKind::String, R"("hello")", QStringLiteral("hello")},
        {"nothing at all", JSONKind::Array, "", QVariant()},
        {"no closing bracket", JSONKind::Array, "[1, 2", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<QVariant> r = JSONObjectOfType(c.kind, c.input);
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
    IntegerEqualityValueTransformer::registerStandardTransformers();
    auto gt3 = ValueTransformer::valueTransformerForName(QStringLiteral("IntegerEqualityValueTransformerGT3"));
    auto ne0 = ValueTransformer::valueTransformerForName(QStringLiteral("IntegerEqualityValueTransformerN0"));
    auto ngt2 = ValueTransformer::valueTransformerForName(QStringLiteral("IntegerEqualityValueTransformerNGT2"));
    ASSERT_TRUE(gt3 && ne0 && ngt2);
    EXPECT_EQ(gt3->transformedValue(4), QVariant(true));
    EXPECT_EQ(gt3->transformedValue(3), QVariant(false));
    EXPECT_EQ(ne0->transformedValue(0), QVariant(false));
    EXPECT_EQ(ne0->transformedValue(1), QVariant(true));
    EXPECT_EQ(ne0->transformedValue(QVariant()), QVariant(false));
    EXPECT_EQ(ngt2->transformedValue(2), QVariant(true));
}

TEST(DataServices, SynchronousRequestReturnsBodyOrTimesOut)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    bool answer = true;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &answer] {
            socket->readAll();
            if (answer)
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
        });
    });
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
    Result<QByteArray> body = synchronousDataTask(request);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, "hello");

    answer = false;
    request.setTransferTimeout(200);
    Result<QByteArray> late = synchronousDataTask(request);
    EXPECT_FALSE(late);
}

} // namespace
} // namespace qv
