// Shows one editor on a real screen for a while, for looking at it (skipped
// unless ONDREL_SHOW_EDITOR names a catalogue key; ONDREL_SHOW_SECONDS sets
// how long, default 6).
#include "variant_test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

TEST(ShowEditor, OnScreen) {
    const QByteArray key = qgetenv("ONDREL_SHOW_EDITOR");
    if (key.isEmpty()) GTEST_SKIP() << "ONDREL_SHOW_EDITOR not set";
    auto editor = variant_test::make(key.constData());
    ASSERT_TRUE(editor);
    editor->move(0, 0);
    editor->show();
    const int seconds =
        qEnvironmentVariableIsSet("ONDREL_SHOW_SECONDS") ? qEnvironmentVariableIntValue("ONDREL_SHOW_SECONDS") : 6;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) QTest::qWait(50);
}
