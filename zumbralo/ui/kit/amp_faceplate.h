// The front of an amp as the module editor draws it around the amp's knobs: a covered cabinet
// in the skin's colours with the model's name in italics over a control panel. The knobs sit
// under a theme scope of the skin's colourway and the current screen theme, so they take the
// amp's own knob colours while their readouts keep the screen's.
#pragma once

#include <QString>
#include <QWidget>

#include "zumbralo/theme/amp_skin.h"

namespace zumbralo {

class AppThemeScope;

class AmpFaceplate : public QWidget {
  Q_OBJECT

 public:
  // `compact`: the narrower margins and smaller name of phones.
  AmpFaceplate(const AmpSkin& skin, const QString& name, QWidget* child, bool compact, QWidget* parent = nullptr);

  const AmpSkin& skin() const { return *skin_; }
  QWidget* child() const { return child_; }
  // The control panel that holds the child, and the scope between them.
  QWidget* panel() const { return panel_; }
  AppThemeScope* scope() const { return scope_; }
  // The name as it shows at the faceplate's width: one line, cut with an ellipsis.
  QString shownName() const;

 protected:
  bool event(QEvent* event) override;

 private:
  // Gives the knobs the skin's colourway on the screen theme of the scope above.
  void followScreen();

  const AmpSkin* skin_;
  QWidget* child_;
  QWidget* nameLine_;
  QWidget* panel_;
  AppThemeScope* scope_;
};

// The two pictures of the faceplate, each redrawn only for another skin.
class TolexPainter {
 public:
  explicit TolexPainter(const AmpSkin& skin) : skin_(&skin) {}
  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const TolexPainter& old) const { return skin_ != old.skin_; }

 private:
  const AmpSkin* skin_;
};

class AmpPanelPainter {
 public:
  explicit AmpPanelPainter(const AmpSkin& skin) : skin_(&skin) {}
  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const AmpPanelPainter& old) const { return skin_ != old.skin_; }

 private:
  const AmpSkin* skin_;
};

}  // namespace zumbralo
