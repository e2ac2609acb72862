// The views that show a running community try in the editor: the trying bar above the preset
// area (and on the community page), the LCD's preset title with its TRYING tag, and the small
// filled tag both use. They follow the try state; the hosts only place them.
#pragma once

#include <functional>

#include <QFont>
#include <QMarginsF>
#include <QString>
#include <QWidget>

#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {

class ProviderContainer;
class ZumbButton;

// A short word in bold capitals on a solid rounded plate of `fill`, in `ink`.
class CommunityTag : public QWidget {
  Q_OBJECT

 public:
  using Tint = std::function<QColor(const AppTheme&)>;
  CommunityTag(QString text, Tint fill, Tint ink, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont font() const;

  QString text_;
  Tint fill_;
  Tint ink_;
};

// Nothing while no preset is tried (nor, off the page, while the community page is open);
// otherwise a bar in the warning tone: the TRYING tag, the sentence about the try, and
// "Presets" (off the page), "Save to…" and "Undo".
class CommunityTryingBar : public QWidget {
  Q_OBJECT

 public:
  // Narrower windows always get the short sentence.
  static constexpr int compactBelow = 700;

  struct Params {
    QMarginsF padding{};
    bool onPage = false;
    bool compact = false;
  };

  CommunityTryingBar(ProviderContainer& container, Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  // The sentence as shown.
  QString sentence() const;
  bool shortForm() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void followWindow();

  ProviderContainer& container_;
  Params params_;
  QWidget* watchedWindow_ = nullptr;
  QWidget* box_;
  KitText* text_;
  ZumbButton* open_ = nullptr;
  ZumbButton* save_;
  ZumbButton* undo_;
  bool lastShort_ = false;
};

// The LCD's preset title: the host's text in its font and ink on one line; while a try runs on
// the current preset, the tried preset's name and a TRYING tag ("community-lcd-trying").
class CommunityLcdTitle : public QWidget {
  Q_OBJECT

 public:
  CommunityLcdTitle(ProviderContainer& container, const QString& text, QFont font, KitText::Ink ink,
                    QWidget* parent = nullptr);

  // The host's own title.
  void setText(const QString& text);
  // What it shows now.
  QString text() const;
  bool trying() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void refresh();

  ProviderContainer& container_;
  QString hostText_;
  KitText* title_;
  CommunityTag* tag_;
};

}  // namespace zumbralo
