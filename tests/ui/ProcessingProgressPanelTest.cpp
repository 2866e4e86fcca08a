// File processing shows its progress on the program's shared progress panel once installed:
// the text and bar it sets, the Cancel button it reads, and the close that clears it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>

#include "audio/processing/ProcessProgressPanel.h"
#include "support/TestApplication.h"
#include "ui/processing/ProgressPanelBridge.h"
#include "ui/widgets/ProgressPanel.h"

namespace tl {
namespace {

TEST(ProcessingProgressPanel, DrivesTheSharedPanelAndReadsItsCancelButton) {
    test::application();
    installProcessProgressPanel();
    ProcessProgressPanel& panel = ProcessProgressPanel::shared();
    ProgressPanel& view = ProgressPanel::shared();

    panel.show("Normalize…", 3, true);
    EXPECT_TRUE(view.inModalSession());
    EXPECT_EQ(view.barText()->text(), "Normalize…");
    EXPECT_FALSE(view.cancelButtonView()->isHidden());
    panel.update("Normalize 2 of 3: b.wav", 1);
    EXPECT_EQ(view.barText()->text(), "Normalize 2 of 3: b.wav");
    EXPECT_EQ(view.bar()->value(), 1);
    EXPECT_FALSE(panel.cancelState());

    view.cancelButtonView()->click();
    EXPECT_TRUE(panel.cancelState());
    panel.close();
    EXPECT_FALSE(view.inModalSession());
    EXPECT_FALSE(panel.cancelState());
    ProcessProgressPanel::setShared(nullptr);
}

}  // namespace
}  // namespace tl
