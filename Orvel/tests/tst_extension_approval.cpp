/*
 * Drives the approval panel over a real window and checks what it shows, what its two actions do
 * and how it looks. A scripted manager plays the system, so a test decides when approval is asked
 * for and when a request ends. The activator turns those answers into states, and the panel
 * follows the states and passes a cancel on to a fake model. Showing and hiding take time, so the
 * checks on visibility after a state change poll. The fixture is built anew for each test and each
 * data row, and has to be torn down from the window backwards.
 */
#include <QtTest>

#include "MacTheme.h"
#include "extension/ExtensionApprovalView.h"
#include "platform/UserDefaults.h"
#include "resources/L10n.h"
#include "support/ProviderFixture.h"
#include "support/ScriptedExtensionManager.h"
#include "support/TestHome.h"
#include "ui/Accessibility.h"
#include "ui/Text.h"

#include <ColorSchemeManager.h>

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QAbstractButton>
#include <QAccessible>

using State = SystemExtensionActivator::State;

namespace {
const QString kBundle = QString::fromLatin1(SystemExtensionActivator::extensionIdentifier);
}

// Stands in for the central model: records its disconnects and what the activator showed then.
class FakeModel : public QObject {
    Q_OBJECT
public:
    // Has to be set before the first disconnect, which reads the state through it without a null
    // check. Not owned.
    SystemExtensionActivator* activator = nullptr;
    QList<analytics::DisconnectReason> reasons;
    // Runs parallel to reasons: entry i is the activator's state at the moment of disconnect i.
    QList<State> statesAtDisconnect;
    void disconnect(analytics::DisconnectReason reason)
    {
        reasons << reason;
        statesAtDisconnect << activator->state();
    }
};

// Stands in for the desktop's handler of file addresses.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Reached by its name, which is passed to the URL handler as a string, so it has to remain a
    // slot under this name.
    void open(const QUrl& url) { opened << url; }
};

class TestExtensionApproval : public QObject {
    Q_OBJECT

    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<MacTheme> m_theme;
    std::unique_ptr<ScriptedExtensionManager> m_manager;
    std::unique_ptr<SystemExtensionActivator> m_activator;
    std::unique_ptr<FakeModel> m_model;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so resetting the window deletes it and leaves this pointer
    // stale until the next init.
    ExtensionApprovalView* m_view = nullptr;

    void waitForApproval()
    {
        // The activator comes in as a parameter rather than a capture: parameters are kept in the
        // coroutine's frame, while captures would die with the temporary lambda at the end of this
        // statement. The task runs at once up to its first suspension and goes on after the
        // returned object is dropped.
        [](SystemExtensionActivator& a) -> QCoro::Task<> { co_await a.activate(); }(*m_activator);
        // Answers the newest request, so activate has to have filed one by the time the call above
        // returns.
        m_manager->approvalNeeded(m_manager->requests.size() - 1);
        // A failed check here leaves this helper alone; the calling test still runs on.
        QCOMPARE(m_activator->state(), State::needsApproval());
        QTRY_VERIFY(m_view->isVisible());
    }
    // Gives null when the element found is not a button, so a caller that needs a clear message
    // has to check the result first.
    QAbstractButton* button(const QString& identifier)
    {
        return qobject_cast<QAbstractButton*>(ui::findByIdentifier(m_view, identifier));
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        platform::UserDefaults::resetForTesting();
        // The defaults are a shared object handed out by reference, so the shared pointer gets a
        // deleter that does nothing; the usual one would delete an object it does not own.
        m_theme = std::make_unique<MacTheme>(std::make_unique<design::ColorSchemeManager>(
            std::shared_ptr<platform::UserDefaults>(&platform::UserDefaults::standard(), [](auto*) { })));
        m_manager = std::make_unique<ScriptedExtensionManager>();
        m_activator = std::make_unique<SystemExtensionActivator>(*m_manager);
        m_model = std::make_unique<FakeModel>();
        m_model->activator = m_activator.get();
        m_window = std::make_unique<QWidget>();
        m_window->resize(420, 720);
        // Created before the panel and therefore stacked below it. It gives the window content
        // that the panel has to cover.
        auto* content = new QLabel(QStringLiteral("content"), m_window.get());
        content->setGeometry(0, 0, 420, 720);
        m_view = new ExtensionApprovalView(*m_model, *m_theme, *m_activator, m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The panel refers to the model, the theme and the activator, and the activator to the
    // manager, so the window goes first and the manager follows the activator.
    void cleanup()
    {
        m_window.reset();
        m_activator.reset();
        m_manager.reset();
        m_model.reset();
        m_theme.reset();
        platform::UserDefaults::resetForTesting();
        m_home.reset();
    }

    void shownOnlyWhileApprovalIsAwaited()
    {
        QVERIFY(!m_view->isVisible());
        [](SystemExtensionActivator& a) -> QCoro::Task<> { co_await a.activate(); }(*m_activator);
        QCOMPARE(m_activator->state(), State::activating());
        // Waits out a whole fade plus 50 ms. A check made at once would also pass if the panel
        // were just starting to appear.
        QTest::qWait(ExtensionApprovalView::fadeMs + 50);
        QVERIFY(!m_view->isVisible()); // activating: the window shows its usual content

        m_manager->approvalNeeded(0);
        QTRY_VERIFY(m_view->isVisible());
        QCOMPARE(m_view->geometry(), m_window->rect()); // covers the whole window
        m_window->resize(500, 800);
        // No wait comes before this: the panel has to have followed the window by the time resize
        // returns.
        QCOMPARE(m_view->geometry(), m_window->rect());
        // The label still covers 420 by 720, so the point (250, 400) lies over it. Getting the
        // panel or one of its descendants there proves that the panel is on top, not merely of the
        // right size.
        QCOMPARE(m_window->childAt(250, 400) == m_view || m_view->isAncestorOf(m_window->childAt(250, 400)), true);
        for (const char* key : {"extensionApprovalTitle", "extensionApprovalBody"}) {
            const QString text = L10n(QString::fromLatin1(key), l10n::direct);
            // A text equal to its key would mean that the key was not translated, and the search
            // below could then succeed on the bare key.
            QVERIFY2(text != QString::fromLatin1(key), key);
            bool found = false;
            // The title and the body may sit in different label classes, so both are searched and
            // one match is enough.
            for (QLabel* label : m_view->findChildren<QLabel*>())
                found = found || label->text() == text;
            for (ui::FitLabel* label : m_view->findChildren<ui::FitLabel*>())
                found = found || label->text() == text;
            QVERIFY2(found, key);
        }

        m_manager->finish(0, 0);
        QCOMPARE(m_activator->state(), State::active());
        QTRY_VERIFY(!m_view->isVisible());
    }

    void cancelDisconnectsFirstThenStopsWaiting_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("button") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelDisconnectsFirstThenStopsWaiting()
    {
        QFETCH(bool, byKey);
        waitForApproval();
        if (byKey)
            QTest::keyClick(m_view, Qt::Key_Escape);
        else
            QTest::mouseClick(button(QStringLiteral("extensionApproval.cancel")), Qt::LeftButton);
        // Comparing whole lists also catches a second disconnect from one click or key press.
        QCOMPARE(m_model->reasons, QList<analytics::DisconnectReason> {analytics::DisconnectReason::user});
        // Proves the order: the model saw needsApproval during its disconnect, while the activator
        // is idle afterwards. Had the waiting stopped first, idle would be recorded here.
        QCOMPARE(m_model->statesAtDisconnect, QList<State> {State::needsApproval()});
        QCOMPARE(m_activator->state(), State::idle());
        QTRY_VERIFY(!m_view->isVisible());
    }

    void openSettingsShowsTheProviderFolder_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("button") << false;
        QTest::newRow("Return") << true;
    }
    void openSettingsShowsTheProviderFolder()
    {
        QFETCH(bool, byKey);
        // The folder to be opened is that of the executable registered here, so this comes before
        // the panel's action.
        platform::SystemExtensionManager::registerExecutable(kBundle, testbed::ProviderFixture::executable());
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        waitForApproval();
        if (byKey)
            QTest::keyClick(m_view, Qt::Key_Return);
        else
            QTest::mouseClick(button(QStringLiteral("extensionApproval.openSettings")), Qt::LeftButton);
        // Removed before the comparisons, because a failing one returns from the test at once and
        // would leave the handler pointing at a dead local object.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.opened,
                 QList<QUrl> {QUrl::fromLocalFile(QFileInfo(testbed::ProviderFixture::executable()).absolutePath())});
        // The panel stays until the system answers.
        QVERIFY(m_view->isVisible());
        QVERIFY(m_model->reasons.isEmpty());
    }

    void kitButtonsAndBodySpacing()
    {
        waitForApproval();
        for (const char* identifier : {"extensionApproval.openSettings", "extensionApproval.cancel"}) {
            QAbstractButton* control = button(QString::fromLatin1(identifier));
            QVERIFY2(control, identifier);
            QCOMPARE(control->size(), QSize(300, 50));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            QCOMPARE(accessible->role(), QAccessible::Button);
            QCOMPARE(accessible->text(QAccessible::Name), control->text());
            // The policy is a set of flags, so a button that takes focus by click as well as by
            // Tab passes too.
            QVERIFY(control->focusPolicy() & Qt::TabFocus);
        }
        const QList<ui::FitLabel*> bodies = m_view->findChildren<ui::FitLabel*>();
        // Makes first() below valid and proves that the body is the one label of this class.
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first()->textStyle().lineSpacing, 3.0);
        QCOMPARE(bodies.first()->textStyle().font.pixelSize(), 13);
        QCOMPARE(bodies.first()->width(), 300);
        // Every line of the body is shown: the text wraps without being cut short.
        QVERIFY(!ui::FitLabel::fit(bodies.first()->text(), bodies.first()->textStyle(), 300).elided);
    }

    void backgroundFollowsTheScheme()
    {
        waitForApproval();
        // The starting scheme is not set by the test. Both expected colours are derived from it,
        // so the test holds whether it starts dark or light.
        const bool darkBefore = m_theme->isDark();
        // A pixel near the corner, clear of text and buttons, shows the bare background. It is
        // polled because the panel may still be fading in.
        QTRY_COMPARE(m_view->grab().toImage().pixelColor(5, 5), darkBefore ? MacTheme::deepNavy() : QColor(Qt::white));
        const QString renders = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
        QVERIFY(QDir().mkpath(renders));
        // Reads the scheme at the time of the call, so the two calls around the toggle write two
        // different files.
        const auto saved = [&] {
            return m_view->grab().save(renders + (m_theme->isDark() ? QStringLiteral("/extension-approval-dark.png")
                                                                    : QStringLiteral("/extension-approval-light.png")));
        };
        QVERIFY(saved());
        m_theme->manager().toggleScheme();
        QTRY_COMPARE(m_theme->isDark(), !darkBefore);
        QTRY_COMPARE(m_view->grab().toImage().pixelColor(5, 5), darkBefore ? QColor(Qt::white) : MacTheme::deepNavy());
        QVERIFY(saved());
    }
};

QTEST_MAIN(TestExtensionApproval)
#include "tst_extension_approval.moc"
