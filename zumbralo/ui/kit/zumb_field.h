// ZumbField: the kit's one text input, a single line in the kit's font with an optional hint and
// length limit, no context menu, optionally set in a well. Its text belongs to the caller's
// TextEditingController; the field shows it and writes the user's edits back to it.
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QMarginsF>
#include <QObject>
#include <QString>
#include <QWidget>

namespace zumbralo {

// The text of a field and where its cursor stands; owned by whoever owns the text.
class TextEditingController : public QObject {
  Q_OBJECT

 public:
  explicit TextEditingController(QString text = {}, QObject* parent = nullptr);

  const QString& text() const { return text_; }
  int cursor() const { return cursor_; }
  // Replaces the text; the cursor goes to its end.
  void setText(const QString& text);
  // Replaces the text and puts the cursor at `cursor` (clamped).
  void setValue(const QString& text, int cursor);
  // Selects the whole text (in the field that shows it next).
  void selectAll();
  bool wantsSelectAll() const { return selectAll_; }
  void clearSelectAll() { selectAll_ = false; }

 Q_SIGNALS:
  void changed();

 private:
  QString text_;
  int cursor_ = 0;
  bool selectAll_ = false;
};

// The limit of a field that holds at most `maxLength` characters, a surrogate pair counting as
// one (it is never cut in two): the edited text when it fits; the text before the edit when that
// was already full and nothing was selected (typing at the limit changes nothing); else the
// edited text cut to its first `maxLength` characters.
QString limitFieldText(const QString& before, bool hadSelection, const QString& after, int maxLength);
// The number of characters of `text`, a surrogate pair counting as one.
int characterCount(const QString& text);

class ZumbField : public QWidget {
  Q_OBJECT

 public:
  enum class Keyboard { text, number, signedDecimal, unsignedDecimal };

  struct Params {
    TextEditingController* controller = nullptr;  // owned by the caller
    std::optional<QFont> font{};                    // the style's font; none: the kit's base text
    std::optional<QColor> color{};                  // the style's colour; none: the surrounding text colour
    Qt::Alignment textAlign = Qt::AlignLeft;
    Keyboard keyboardType = Keyboard::text;
    bool autofocus = false;
    std::optional<int> maxLength{};
    std::optional<QString> hint{};
    std::function<void(const QString&)> onChanged{};
    std::function<void(const QString&)> onSubmitted{};
    std::function<void(const QMouseEvent&)> onTapOutside{};
    QMarginsF padding{12, 9, 12, 9};
    bool recessed = false;
  };

  explicit ZumbField(Params params, QWidget* parent = nullptr);
  ~ZumbField() override;

  const Params& params() const { return params_; }
  // Replaces the style's colour (none: the surrounding text colour).
  void setColor(std::optional<QColor> color);
  QLineEdit* editor() const { return editor_; }
  // The text colour, and the hint's colour.
  QColor textColor() const;
  QColor hintColor() const;
  // Whether the hint shows (the text is empty).
  bool hintShown() const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class KitLineEdit;
  void applyStyle();
  // Applies the style again when the text colour it gave is no longer the field's.
  void syncStyle();
  void edited(const QString& text);
  void pullFromController();
  void watchOutside(bool on);

  Params params_;
  QLineEdit* editor_;
  QWidget* well_ = nullptr;
  bool watchingOutside_ = false;
  // The last press seen outside (the same press reaches the filter once per widget it passes).
  ulong lastOutside_ = 0;
  QPointF lastOutsideAt_;
};

}  // namespace zumbralo
