/*
 * Checks writing, reading, listing and removing extended attributes on a real file, and how their
 * names map to the system's. Each fixture test gets a temporary folder with one empty file, and a
 * probe attribute first finds out whether the file system keeps user attributes. Failures come
 * back as results whose error tells a missing attribute from a missing file.
 */
#include "platform/extended_attributes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace qv {
namespace {

// tmpfs refuses user attributes, so the file lies on the disk, under the build folder.
class ExtendedAttributes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("file.txt");
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        auto probe = setExtendedAttribute(QStringLiteral("Quorvel:Probe"), "1", m_path);
        // Only the unsupported error skips the test; any other failure of the probe is a real one
        // and is asserted below.
        if (!probe && isUnsupportedAttribute(probe.error()))
            GTEST_SKIP() << "the file system under " << QV_TEST_BINARY_DIR << " keeps no user attributes";
        ASSERT_TRUE(probe) << probe.error();
        // The probe must go again, because the listing test expects exactly the names it wrote
        // itself.
        ASSERT_TRUE(removeExtendedAttribute(QStringLiteral("Quorvel:Probe"), m_path));
    }

    QTemporaryDir m_dir{QStringLiteral(QV_TEST_BINARY_DIR "/xattr-XXXXXX")};
    QString m_path;
};

TEST_F(ExtendedAttributes, RoundTripListAndRemove)
{
    // The length is given because the value holds a zero byte: 7 for the braces part, 1 for the
    // zero, 6 for "binary" and 1 for the last byte make 15. Without it the array would end after
    // 7.
    const QByteArray value("{12, 0}\0binary\xff", 15);
    ASSERT_TRUE(setExtendedAttribute(QStringLiteral("Quorvel:Selection"), value, m_path));
    ASSERT_TRUE(setExtendedAttribute(QStringLiteral("Quorvel:Language"), "A1B2", m_path));
    ASSERT_TRUE(setExtendedAttribute(QStringLiteral("Quorvel:Language"), "C3", m_path)); // replaces

    auto read = extendedAttribute(QStringLiteral("Quorvel:Selection"), m_path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, value);
    EXPECT_EQ(*extendedAttribute(QStringLiteral("Quorvel:Language"), m_path), QByteArray("C3"));
    // The system sees them in the user namespace.
    EXPECT_EQ(*extendedAttribute(QStringLiteral("user.Quorvel:Language"), m_path), QByteArray("C3"));

    auto names = extendedAttributeNames(m_path);
    ASSERT_TRUE(names) << names.error();
    // The system promises no order for the names, so they are sorted before comparing.
    names->sort();
    EXPECT_EQ(*names, QStringList({"Quorvel:Language", "Quorvel:Selection"}));

    ASSERT_TRUE(removeExtendedAttribute(QStringLiteral("Quorvel:Selection"), m_path));
    auto again = removeExtendedAttribute(QStringLiteral("Quorvel:Selection"), m_path);
    ASSERT_FALSE(again);
    EXPECT_TRUE(isMissingAttribute(again.error()));
    auto gone = extendedAttribute(QStringLiteral("Quorvel:Selection"), m_path);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(isMissingAttribute(gone.error()));

    // An empty value is still a value: reading it succeeds, unlike reading a removed attribute.
    ASSERT_TRUE(setExtendedAttribute(QStringLiteral("Quorvel:Empty"), QByteArray(), m_path));
    auto empty = extendedAttribute(QStringLiteral("Quorvel:Empty"), m_path);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(ExtendedAttributes, MissingFilesAreAnswersNotExceptions)
{
    const QString missing = m_dir.filePath("missing.txt");
    auto read = extendedAttribute(QStringLiteral("Quorvel:Language"), missing);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ENOENT);
    // A missing file must not pass for a file that merely lacks the attribute.
    EXPECT_FALSE(isMissingAttribute(read.error()));
    EXPECT_FALSE(setExtendedAttribute(QStringLiteral("Quorvel:Language"), "x", missing));
    EXPECT_FALSE(extendedAttributeNames(missing));
}

TEST(ExtendedAttributeNames, MapToTheUserNamespace)
{
    // The prefix is added only where no namespace is given; a second "user." or one before
    // "security." would name another attribute.
    EXPECT_EQ(systemAttributeName(QStringLiteral("Quorvel:Language")), "user.Quorvel:Language");
    EXPECT_EQ(systemAttributeName(QStringLiteral("user.other")), "user.other");
    EXPECT_EQ(systemAttributeName(QStringLiteral("security.selinux")), "security.selinux");
}

} // namespace
} // namespace qv
