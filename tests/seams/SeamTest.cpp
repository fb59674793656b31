// The pattern every platform seam follows: the real side until a handler is installed, the previous
// handler handed back on every change, and the scoped handler of the tests put back on leaving.
#include "platform/MessageBoxSeam.h"
#include "platform/Seam.h"

#include <QTest>

namespace {

using platform::Seam;
using GreetingSeam = Seam<QString(const QString &, int)>;

// A seam of its own, with a setter shaped like those of the platform seams.
constinit GreetingSeam greeting;

GreetingSeam::Handler SetGreetingHandler(GreetingSeam::Handler handler)
{
    return greeting.SetHandler(std::move(handler));
}

int realCalls = 0;

QString realGreeting(const QString &name, int times)
{
    ++realCalls;
    return QStringLiteral("real %1 x%2").arg(name).arg(times);
}

QString greet()
{
    return greeting.Call(&realGreeting, QStringLiteral("Ann"), 2);
}

GreetingSeam::Handler answering(const QString &prefix)
{
    return
        [prefix](const QString &name, int times) { return QStringLiteral("%1 %2 x%3").arg(prefix, name).arg(times); };
}

} // namespace

class SeamTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        greeting.SetHandler({});
        realCalls = 0;
    }

    void realSideUntilAHandlerIsInstalled()
    {
        QVERIFY(!greeting.HasHandler());
        QCOMPARE(greet(), QStringLiteral("real Ann x2"));
        QCOMPARE(realCalls, 1);
    }

    void handlerAnswersWithTheSameArguments()
    {
        QVERIFY(!greeting.SetHandler(answering(QStringLiteral("first"))));
        QVERIFY(greeting.HasHandler());
        QCOMPARE(greet(), QStringLiteral("first Ann x2"));
        QCOMPARE(realCalls, 0);
    }

    void everyChangeHandsBackThePreviousHandler()
    {
        greeting.SetHandler(answering(QStringLiteral("first")));
        const auto first = greeting.SetHandler(answering(QStringLiteral("second")));
        QVERIFY(first);
        QCOMPARE(first(QStringLiteral("Bo"), 1), QStringLiteral("first Bo x1"));
        QCOMPARE(greet(), QStringLiteral("second Ann x2"));

        // An empty handler brings the real side back and hands over the last one.
        const auto second = greeting.SetHandler({});
        QVERIFY(second);
        QCOMPARE(second(QStringLiteral("Bo"), 1), QStringLiteral("second Bo x1"));
        QVERIFY(!greeting.HasHandler());
        QCOMPARE(greet(), QStringLiteral("real Ann x2"));

        // Putting back what was handed over restores it.
        greeting.SetHandler(first);
        QCOMPARE(greet(), QStringLiteral("first Ann x2"));
        QCOMPARE(realCalls, 1);
    }

    void voidSeamRunsTheHandlerInsteadOfTheRealSide()
    {
        Seam<void(int)> ending;
        QList<int> handled;
        QList<int> real;
        ending.Call([&](int code) { real.append(code); }, 3);
        ending.SetHandler([&](int code) { handled.append(code); });
        ending.Call([&](int code) { real.append(code); }, 4);
        QCOMPARE(real, QList<int>{3});
        QCOMPARE(handled, QList<int>{4});
    }

    // Scoped handlers unwind in order, also when the scope is left early.
    void scopedHandlerPutsThePreviousBack()
    {
        {
            platform::ScopedSeamHandler outer(SetGreetingHandler, answering(QStringLiteral("outer")));
            QCOMPARE(greet(), QStringLiteral("outer Ann x2"));
            [] {
                platform::ScopedSeamHandler inner(SetGreetingHandler, answering(QStringLiteral("inner")));
                if (greet() == QStringLiteral("inner Ann x2"))
                    return; // leaves early, as a failed check does
                QFAIL("the inner handler did not answer");
            }();
            QCOMPARE(greet(), QStringLiteral("outer Ann x2"));
        }
        QVERIFY(!greeting.HasHandler());
        QCOMPARE(greet(), QStringLiteral("real Ann x2"));
    }

    // A platform seam takes a scoped handler through its own setter; the box reaches no one.
    void platformSeamTakesAScopedHandler()
    {
        QList<platform::MessageBoxCall> boxes;
        {
            platform::ScopedSeamHandler answer(platform::SetMessageBoxHandler,
                                               [&](const platform::MessageBoxCall &call) {
                                                   boxes.append(call);
                                                   return platform::MbAnswerCancel;
                                               });
            QCOMPARE(platform::ShowMessageBox({QStringLiteral("Go on?"), QString(), platform::MbOkCancel}),
                     platform::MbAnswerCancel);
        }
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Go on?"));
        QCOMPARE(boxes[0].buttons, platform::MbOkCancel);
        // The scope put back the empty handler it found: real boxes again.
        QVERIFY(!platform::SetMessageBoxHandler({}));
    }
};

QTEST_MAIN(SeamTest)
#include "SeamTest.moc"
