#pragma once

#include <QStringView>

namespace qv {

// Unit by unit ignoring case, runs of digits by their value ("file2" before "file10", "Thread 9" before
// "Thread 10"); not by the locale's collation. Negative, 0 or positive.
int compareIgnoringCaseNumerically(QStringView a, QStringView b);

} // namespace qv
