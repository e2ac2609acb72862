// Every text of the desktop form's dialogs and pages can be read whole at the app's smallest and
// first window: no label, button or dropdown is cut, lower than its lines or outside the view
// that holds it, except the texts that are cut with an ellipsis by design.
#include <gtest/gtest.h>

#include "tests/ui/desktop_scenes.h"
#include "tests/ui/kit/text_cuts.h"

namespace zumbralo {
namespace {

// Texts that stand on one line cut with an ellipsis by design, by the object name of the text or
// of a view around it: names that come from the pedal or a file, and one-line summaries.
const QStringList& cutOnPurpose() {
  static const QStringList names{
      "qor-card-title-",       // a settings card's title, in a narrow card
      "qor-card-summary-",     // a settings card's summary line
      "nam-slot-name-",        // a NAM slot's name in the model manager
      "t3k-slot-attribution",  // a slot's TONE3000 credit, at most 72 wide beside the name
  };
  return names;
}

bool onPurpose(const test::TextCut& cut) {
  if (!cut.how.startsWith("elided")) return false;
  for (const QWidget* w = cut.widget; w; w = w->parentWidget()) {
    for (const QString& prefix : cutOnPurpose()) {
      if (w->objectName().startsWith(prefix)) return true;
    }
  }
  return false;
}

struct Case {
  const desktop::Scene* scene;
  QSize size;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.scene->name + "_" + std::to_string(info.param.size.width());
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const desktop::Scene& scene : desktop::scenes()) {
    for (QSize size : desktop::windowSizes()) all.push_back({&scene, size});
  }
  return all;
}

class DesktopTextFitTest : public ::testing::TestWithParam<Case> {};

TEST_P(DesktopTextFitTest, EveryTextIsWhole) {
  const desktop::Scene& scene = *GetParam().scene;
  desktop::DesktopEnv env(GetParam().size, scene.demo, scene.settingsSection);
  if (scene.open) scene.open(env);
  QWidget* shown = env.shown();
  ASSERT_NE(shown, nullptr);
  for (const test::TextCut& cut : test::textCuts(shown)) {
    if (!onPurpose(cut)) ADD_FAILURE() << cut.describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, DesktopTextFitTest, ::testing::ValuesIn(cases()), caseName);

// The about dialog's scrolling part leaves room for its buttons: Re-probe and Close stand in the
// window without scrolling the dialog, in the smallest window too.
TEST(DesktopAboutDialog, ReProbeAndCloseStayInTheWindow) {
  for (QSize size : desktop::windowSizes()) {
    SCOPED_TRACE(size.width());
    desktop::DesktopEnv env(size, QorMockVariant::qor15);
    for (const desktop::Scene& scene : desktop::scenes()) {
      if (scene.name == "about") scene.open(env);
    }
    QWidget* dialog = env.topDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->objectName(), "qor-about-dialog");
    for (const char* key : {"qor-about-reprobe", "qor-about-close"}) {
      QWidget* button = dialog->findChild<QWidget*>(key);
      ASSERT_NE(button, nullptr) << key;
      const QRect at(button->mapTo(button->window(), QPoint(0, 0)), button->size());
      EXPECT_TRUE(button->window()->rect().contains(at)) << key << " at " << at.y() << ".." << at.bottom();
    }
  }
}

// The visible children of `parent`, each with its rectangle in the window's units.
std::vector<std::pair<QWidget*, QRect>> placed(QWidget* parent) {
  std::vector<std::pair<QWidget*, QRect>> out;
  for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isVisible() || child->width() <= 0) continue;
    out.emplace_back(child, QRect(child->mapTo(child->window(), QPoint(0, 0)), child->size()));
  }
  return out;
}

// From the smallest window up, the top bar's items and the firmware toolbar's items (the demo
// badge, the chips, the tempo chip) each keep their own place: none is laid over another.
TEST(DesktopTopBar, NoItemLiesOverAnotherFromTheSmallestWindowUp) {
  for (QSize size : {QSize(960, 640), QSize(1000, 700), QSize(1100, 700), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    desktop::DesktopEnv env(size, QorMockVariant::qor15);
    QWidget* right = env.page()->findChild<QWidget*>("top-bar-right");
    QWidget* toolbar = env.page()->findChild<QWidget*>("qor-toolbar");
    ASSERT_NE(right, nullptr);
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(toolbar->findChild<QWidget*>("demo-badge"), nullptr);
    ASSERT_NE(toolbar->findChild<QWidget*>("qor-tempo-chip"), nullptr);
    QWidget* row = toolbar->findChild<QWidget*>("demo-badge")->parentWidget();
    for (QWidget* parent : {right, row}) {
      const auto items = placed(parent);
      for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
          EXPECT_FALSE(items[i].second.intersects(items[j].second))
              << items[i].first->objectName().toStdString() << " and " << items[j].first->objectName().toStdString();
        }
        EXPECT_GE(items[i].first->width(), items[i].first->minimumSizeHint().width())
            << items[i].first->objectName().toStdString() << " squeezed";
      }
    }
  }
}

}  // namespace
}  // namespace zumbralo
