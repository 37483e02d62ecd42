#pragma once

#include "app/app_delegate.h"
#include "app/document_layer.h"
#include "platform/user_defaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {

// The program's document layer over a throw-away folder that also holds the user defaults.
struct DocumentLayerFixture : ::testing::Test {
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("UserDefaults.plist")) };
    AppDelegate delegate { defaults };
    DocumentLayer layer { delegate };

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

} // namespace qv
