// The rounded box the community presets explain themselves in: the try dialog's notes, the
// page's explanation, and the save dialog's overwrite warning. The warning tone with an
// information mark, or the error tone with an error mark; then one paragraph, the title in bold
// and a blank before the text when there is a title.
#pragma once

#include <QString>
#include <QWidget>

namespace zumbralo {

class KitText;

class CommunityCallout : public QWidget {
  Q_OBJECT

 public:
  static constexpr double radius = 10;
  static constexpr double iconSize = 18;

  struct Params {
    QString text{};
    QString title{};
    // The error tone instead of the warning tone.
    bool error = false;
  };

  explicit CommunityCallout(Params params, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setText(const QString& text);
  const Params& params() const { return params_; }
  // The paragraph as shown.
  KitText* paragraph() const { return text_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  QRect textRect(int width) const;

  Params params_;
  KitText* text_;
};

}  // namespace zumbralo
