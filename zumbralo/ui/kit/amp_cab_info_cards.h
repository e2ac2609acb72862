// What the module editor tells about the selected amp or cab: what it is based on, its year,
// back and tags, a text about it, records it was heard on, tips and the models that pair with
// it, on one or two LCD panels in the screen theme's colours, with a line on trademarks under
// them. An amp with tips or pairs gets a second panel beside the first (or under it when
// stacked, as on phones); a cab's pairs stay in its one panel.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "zumbralo/model/amp_cab_info.h"

namespace zumbralo {

class LcdPanel;

class AmpCabInfoCards : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* trademarkNote =
      "* Product names are trademarks of their owners, used only to describe the sound. Not affiliated with "
      "or endorsed by them.";

  struct Params {
    AmpCabInfo info{};
    // The models that pair with this one, in the order shown: (model id, name shown).
    std::vector<std::pair<std::int64_t, QString>> pairs{};
    // None: the names still look like links but do nothing.
    std::function<void(std::int64_t)> onPair{};
    bool stacked = false;  // the panels one above the other whatever the width
  };

  explicit AmpCabInfoCards(Params params, QWidget* parent = nullptr);

  const Params& params() const { return params_; }
  // The chips of a description, in the order shown: the year, a cab's back, then the tags (a
  // cab's back is shown once, from its `back` alone).
  static QStringList chipsOf(const AmpCabInfo& info);

  LcdPanel* aboutPanel() const { return about_; }
  // Null when there is none: always for a cab, and for an amp without tips and pairs.
  LcdPanel* tipsPanel() const { return tips_; }
  // Whether the panels stand side by side at `width`.
  bool sideBySide() const { return tips_ && !params_.stacked; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Placement {
    QRect about;
    QRect tips;
    QRect note;
  };
  Placement place(int width) const;
  static int panelHeightFor(const LcdPanel* panel, int width);

  Params params_;
  LcdPanel* about_ = nullptr;
  LcdPanel* tips_ = nullptr;
  QWidget* note_ = nullptr;
};

}  // namespace zumbralo
