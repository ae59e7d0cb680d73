// What the editor's window tests do to widgets: find one by its name, double
// click a line as a user does.
#pragma once

#include <QListWidget>
#include <QObject>
#include <QPoint>
#include <QtTest>

namespace hd::testing {

template <typename T>
T* child(const QObject& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

// A user's double click on the text of line row, as the system reports it:
// a click, then the double click's press and its release.
inline void doubleClick(QListWidget* list, int row) {
    const QPoint at = list->visualItemRect(list->item(row)).center() + QPoint(20, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace hd::testing
