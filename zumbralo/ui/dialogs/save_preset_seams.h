// Stand-in for the community catalogue's callout box, which the save dialog's overwrite warning
// shows, until the catalogue's views exist: a tinted box with a bold title over a wrapped text.
#pragma once

#include <QString>
#include <QWidget>

namespace zumbralo {

class KitText;

class CommunityCallout : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QString text{};
    QString title{};
    // The error tone instead of the warning tone.
    bool error = false;
  };

  explicit CommunityCallout(Params params, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  const Params& params() const { return params_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Params params_;
  KitText* title_;
  KitText* text_;
};

}  // namespace zumbralo
