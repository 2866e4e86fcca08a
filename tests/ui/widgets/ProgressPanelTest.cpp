// The one progress panel: what show, update, Cancel and close do to it, where it comes back, and
// that a pass of its events runs nothing but the panel's own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include "platform/Defaults.h"
#include "platform/Queue.h"
#include "support/TestApplication.h"
#include "ui/widgets/ProgressPanel.h"

namespace tl {
namespace {

ProgressPanel& sharedPanel() {
    test::application();
    return ProgressPanel::shared();
}

// Every test leaves the shared panel closed.
struct ProgressPanelTest : ::testing::Test {
    ~ProgressPanelTest() override { panel.close(); }
    ProgressPanel& panel = sharedPanel();
};

TEST_F(ProgressPanelTest, TotalsUnderTwoGiveAnIndeterminateBar) {
    struct Case {
        int total;
        bool indeterminate;
        int maximum;
    };
    for (const Case c : {Case{0, true, 0}, Case{1, true, 0}, Case{2, false, 2}, Case{40, false, 40}}) {
        SCOPED_TRACE(c.total);
        panel.show("Copying", c.total, false);
        EXPECT_EQ(panel.isIndeterminate(), c.indeterminate);
        EXPECT_EQ(panel.bar()->maximum(), c.maximum);
        EXPECT_EQ(panel.bar()->value(), 0);
        panel.update("Copying 2", 1);
        EXPECT_EQ(panel.isIndeterminate(), c.indeterminate) << "an update never ends the animation";
        panel.close();
    }
}

TEST_F(ProgressPanelTest, TheFirstOperationKeepsThePanelUntilItCloses) {
    panel.show("", 10, true);
    EXPECT_EQ(panel.barText()->text(), " ") << "no text shows a single blank";
    EXPECT_TRUE(panel.inModalSession());
    EXPECT_TRUE(panel.isShowing());
    EXPECT_TRUE(panel.panel()->isVisible());
    EXPECT_TRUE(panel.panel()->isModal());

    panel.show("Other", 1, false);
    EXPECT_EQ(panel.barText()->text(), " ");
    EXPECT_EQ(panel.bar()->maximum(), 10);
    EXPECT_FALSE(panel.cancelButtonView()->isHidden());

    panel.update("Moving 4 of 10", 4);
    EXPECT_EQ(panel.barText()->text(), "Moving 4 of 10");
    EXPECT_EQ(panel.bar()->value(), 4);
    panel.update("", 5);
    EXPECT_EQ(panel.barText()->text(), "Moving 4 of 10") << "no text keeps the line";

    panel.close();
    EXPECT_FALSE(panel.isShowing());
    EXPECT_FALSE(panel.panel()->isVisible());
    panel.update("ignored", 9);
    EXPECT_EQ(panel.bar()->value(), 5);
    panel.close();  // outside a session: nothing
}

TEST_F(ProgressPanelTest, CancelHidesTheButtonAndLastsUntilClose) {
    panel.show("Copying", 3, true);
    panel.cancelButtonView()->click();
    EXPECT_TRUE(panel.cancelState());
    EXPECT_TRUE(panel.cancelButtonView()->isHidden());
    EXPECT_TRUE(panel.isShowing()) << "the operation closes it";
    panel.close();
    EXPECT_FALSE(panel.cancelState());
    panel.show("Again", 3, false);
    EXPECT_FALSE(panel.cancelState());
    EXPECT_TRUE(panel.cancelButtonView()->isHidden());
}

TEST_F(ProgressPanelTest, ComesBackWhereItWasLeftAndNeverSmaller) {
    panel.show("Copying", 3, false);
    panel.panel()->setGeometry(140, 90, 300, 60);
    EXPECT_GE(panel.panel()->width(), 480);
    EXPECT_GE(panel.panel()->height(), 77);
    panel.panel()->setGeometry(140, 90, 520, 100);
    panel.close();
    const auto saved = Defaults::standard().value("WindowFrame ProgressPanelLocation");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, nlohmann::json::array({140, 90, 520, 100}));
    panel.panel()->setGeometry(0, 0, 480, 77);
    panel.show("Again", 3, false);
    EXPECT_EQ(panel.panel()->geometry(), QRect(140, 90, 520, 100));
}

TEST_F(ProgressPanelTest, APassRunsOnlyThePanelsOwnEvents) {
    QWidget window;
    auto* other = new QPushButton("Copy Again", &window);
    window.show();
    int clicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&] { ++clicks; });
    bool queuedWorkRan = false;

    panel.show("Copying", 3, true);
    // Work queued for the main thread (another operation, a list refresh) and a click elsewhere
    // arrive while the operation runs.
    onMain([&] { queuedWorkRan = true; });
    const QPointF centre = QRectF(other->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(other, new QMouseEvent(type, centre, other->mapToGlobal(centre), Qt::LeftButton,
                                                           type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                           Qt::NoModifier));
    // The panel's own Cancel click gets through.
    const QPointF cancel = QRectF(panel.cancelButtonView()->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(panel.cancelButtonView(),
                                    new QMouseEvent(type, cancel, panel.cancelButtonView()->mapToGlobal(cancel), Qt::LeftButton,
                                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                    Qt::NoModifier));
    panel.update("Copying 2 of 3", 1);
    EXPECT_TRUE(panel.cancelState());
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(queuedWorkRan);
    panel.close();

    // After the operation the queued work runs as usual.
    EXPECT_TRUE(runMainQueueUntil([&] { return queuedWorkRan; }, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace tl
