#include "zumbralo/ui/kit/ui_scale.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

TEST(UiScale, AWindowOffersUnitsOfOneNinthMore) {
  const QSizeF normal = UiScale::unitsFor(QSizeF(1280, 800));
  EXPECT_NEAR(normal.width(), 1422.2, 0.05);
  EXPECT_NEAR(normal.height(), 888.9, 0.05);
  const QSizeF smallest = UiScale::unitsFor(QSizeF(960, 640));
  EXPECT_NEAR(smallest.width(), 1066.7, 0.05);
  EXPECT_NEAR(smallest.height(), 711.1, 0.05);
}

TEST(UiScale, HoldsTheShellUnderItsKey) {
  auto* shell = new QWidget;
  UiScale scale(shell);
  scale.resize(1067, 711);
  scale.show();
  EXPECT_EQ(scale.objectName(), "ui-scale");
  EXPECT_EQ(shell->size(), QSize(1067, 711));
}

TEST(UiScale, TheScaleMultipliesAFactorTheUserSet) {
  const QByteArray before = qgetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCALE_FACTOR");
  applyAppUiScale();
  EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "0.9");
  qputenv("QT_SCALE_FACTOR", "2");
  applyAppUiScale();
  EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "1.8");
  qputenv("QT_SCALE_FACTOR", "nonsense");
  applyAppUiScale();
  EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "0.9");
  if (before.isNull()) {
    qunsetenv("QT_SCALE_FACTOR");
  } else {
    qputenv("QT_SCALE_FACTOR", before);
  }
}

}  // namespace
}  // namespace zumbralo
