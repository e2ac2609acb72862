// The rows of the Custom MIDI map editor: the read-only cards (narrow) and table lines (normal)
// that open the row editor on a tap, the lines of controls that edit each row in place (wide), the
// row editor dialog, and the messages under every row (what it does, its channel, why the editor
// changed it, its issues with the range fix). Rows stand under their groups' headers, numbered by
// their place in the draft; every control is keyed by role and row index ("midi-in-lo-" + i,
// "midi-ed-hi"), so a number field keeps its text, cursor and focus when the dialog rebuilds the
// rows after each edit. Nothing reacts while the map is being saved. The rules they lay out are
// in qor/midi/qor_midi_custom_rows.h.
//   body->addWidget(qorMidiInlineRows(container, draft, issues, rowKey, fields));
//   detach(qorMidiEditRow(this, container, row));
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/qor/midi/qor_midi_custom.h"

class QLineEdit;

namespace zumbralo {

class DialogScrollColumn;

class ProviderContainer;
class TextEditingController;
class ZumbField;
class QorMidiNumField;

// The row anchor of the editor: a stable key for a row index.
using QorMidiRowKey = std::function<QString(int row)>;

// The number fields of one view, by key, for as long as the view lives: their text, cursor,
// committed text and focus outlast the widgets that a rebuild replaces. A rebuild is bracketed by
// beginBuild and endBuild; in between, focus moving away from a field that goes is the rebuild's,
// not the user's, and at the end the field that had the focus gets it back.
class QorMidiFieldKeeper : public QObject {
  Q_OBJECT

 public:
  struct Field {
    std::unique_ptr<TextEditingController> controller;
    QString committed;
    int value = 0;
    bool showValue = true;
    bool focused = false;
    QPointer<QorMidiNumField> owner;
    bool claimed = false;
  };

  explicit QorMidiFieldKeeper(QObject* parent = nullptr);
  ~QorMidiFieldKeeper() override;

  void beginBuild();
  // Gives the focus back and forgets the fields no widget claimed since beginBuild.
  void endBuild();
  bool building() const { return building_ > 0; }
  // The field of `key` for a new widget, made with the committed text at its first claim.
  std::shared_ptr<Field> claim(const QString& key, QorMidiNumField* owner, int value, bool showValue);
  std::shared_ptr<Field> find(const QString& key) const;

 private:
  std::map<QString, std::shared_ptr<Field>> fields_;
  int building_ = 0;
};

// A row's number: digits only, at most three, the value limited to min..max as typed.
class QorMidiNumField : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QString key{};
    int value = 0;
    // A number, or none when the field was emptied.
    std::function<void(std::optional<int>)> onChanged{};
    double width = 50;
    bool enabled = true;
    std::optional<QString> hint{};
    bool showValue = true;
    int min = 0;
    int max = 127;
  };

  QorMidiNumField(QorMidiFieldKeeper& keeper, Params params, QWidget* parent = nullptr);

  ZumbField* field() const { return field_; }
  QLineEdit* editor() const;
  QString text() const;
  const Params& params() const { return params_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void edited(const QString& text);

  QPointer<QorMidiFieldKeeper> keeper_;
  std::shared_ptr<QorMidiFieldKeeper::Field> state_;
  Params params_;
  ZumbField* field_ = nullptr;
};

// The rows as cards (`phone`, key "midi-rows-list") or table lines ("midi-rows-table") under
// their group headers; a tap opens the row editor.
QWidget* qorMidiRowsList(ProviderContainer& container, const QorMidiCustomDraft& draft,
                         const std::vector<QorMidiIssue>& issues, bool phone, QorMidiRowKey rowKey);
// The rows as lines of controls (key "midi-rows-inline"); their number fields live in `fields`.
QWidget* qorMidiInlineRows(ProviderContainer& container, const QorMidiCustomDraft& draft,
                           const std::vector<QorMidiIssue>& issues, QorMidiRowKey rowKey, QorMidiFieldKeeper& fields);
// The block of texts under row `row` (key "midi-row-msgs-" + row); `editor` in the row editor.
QWidget* qorMidiRowMessages(ProviderContainer& container, int row, const QorMidiEntry& entry,
                            const std::vector<QorMidiIssue>& issues, bool editor);

// The function picker of a row: it follows the pedal's function-set flags by itself, each watched
// on its own, and not the other edits of the draft.
class QorMidiFuncPicker : public QWidget {
  Q_OBJECT

 public:
  QorMidiFuncPicker(ProviderContainer& container, const QorMidiEntry& entry, std::function<void(int)> onChanged,
                    bool compact, double width, bool enabled);
  // How often its choices were made.
  int builds() const { return builds_; }
  QWidget* dropdown() const { return dropdown_; }

 private:
  void refresh();

  ProviderContainer& container_;
  QorMidiEntry entry_;
  std::function<void(int)> onChanged_;
  bool compact_;
  double width_;
  bool enabled_;
  QWidget* dropdown_ = nullptr;
  int builds_ = 0;
};

// The row editor of row `row` (key "midi-row-editor"); an empty box ("midi-row-editor-empty")
// while the row does not exist.
class QorMidiRowEditor : public QWidget {
  Q_OBJECT

 public:
  QorMidiRowEditor(ProviderContainer& container, int row, std::function<void()> close, QWidget* parent = nullptr);
  // The buttons under the scrolling fields.
  QWidget* buttons() const { return buttons_; }
  int row() const { return row_; }

 private:
  void rebuild();

  ProviderContainer& container_;
  int row_;
  std::function<void()> close_;
  QorMidiFieldKeeper* fields_;
  QPointer<QWidget> buttons_;
  DialogScrollColumn* scroll_ = nullptr;
  bool closed_ = false;
};

// Shows the row editor of row `row`; completes when it closes.
QCoro::Task<void> qorMidiEditRow(QWidget* context, ProviderContainer& container, int row);

}  // namespace zumbralo
