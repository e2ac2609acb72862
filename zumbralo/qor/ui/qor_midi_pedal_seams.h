// The expression pedals' looks as the MIDI settings need them, until the expression pedal views
// are built: `qorPedalColor` is complete (each EXP's colour raised to a contrast of 2.2 on the
// face); `QorPedalIcon` stands in for the drawn pedal with the EXP's letter in a plain circle of
// its colour, filled when assigned. The expression pedal dock replaces this header.
#pragma once

#include <optional>
#include <utility>

#include <QString>
#include <QWidget>

#include "zumbralo/theme/app_theme.h"

namespace zumbralo {

// A orange, B blue, C pink, D green; an index outside 0..3 is taken as the nearest.
Colour qorPedalColor(const AppTheme& theme, int exp);

// "A".."D".
QString qorPedalLetter(int exp);

class QorPedalIcon : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int exp = 0;
    double size = 30;  // the width in logical pixels
    std::optional<QString> tag{};
    bool assigned = false;
    std::optional<double> level{};
    std::optional<bool> on{};
  };

  explicit QorPedalIcon(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  // The colour it is drawn in now.
  QColor drawColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Params params_;
};

}  // namespace zumbralo
