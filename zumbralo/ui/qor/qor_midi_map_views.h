// The MIDI map part of the custom firmware's MIDI card (firmware with MIDI maps v2): the four map
// cards that pick the map the pedal plays, the map's option rows (editable only for the Custom
// map), which triggers drive EXP A–D, the active map's table read from the pedal and grouped by
// purpose, and the actions on it. Every choice is written to the pedal through
// qorWriteSettingFromUi; the views keep nothing and redraw from the pedal's info.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"

class QVBoxLayout;

namespace zumbralo {

class KitText;
class ProviderContainer;
class QorRow;
class ZumbButton;
template <typename T>
class ZumbSegmented;

// Calls `fn` with the Qor controller's busy flag now and whenever it changes, while `owner` lives.
void bindQorBusy(QObject* owner, ProviderContainer& container, std::function<void(bool)> fn);

// One map card: the map's label in bold (with "✓" when selected) over a small muted line. A card
// with a tap action reacts to taps with the click cursor; without one it is inert.
class QorMidiMapCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr QMargins padding{12, 10, 12, 10};
  static constexpr double radius = 10;
  static inline const QString customText =
      QStringLiteral("Your own map: copy a built-in map or start empty, then edit it");

  QorMidiMapCard(QorMidiMapKind kind, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

  QorMidiMapKind kind() const { return kind_; }
  bool selected() const { return selected_; }
  bool tappable() const { return static_cast<bool>(onTap_); }
  KitText* titleView() const { return title_; }
  KitText* textView() const { return text_; }
  // Taps the card as a user would.
  void tap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QorMidiMapKind kind_;
  bool selected_;
  std::function<void()> onTap_;
  KitText* title_;
  KitText* text_;
};

// Stock, Pralinova, Generic MIDI, Custom: two cards a line from 300 px on, else one.
class QorMidiMapCards : public QWidget {
  Q_OBJECT

 public:
  static constexpr int twoFrom = 300;
  static constexpr int gap = 8;

  explicit QorMidiMapCards(ProviderContainer& container, QWidget* parent = nullptr);

  const std::vector<QorMidiMapCard*>& cards() const { return cards_; }
  int columnsAt(int width) const { return width >= twoFrom ? 2 : 1; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  // Places the cards in `width` (when `place`) and gives the height they take.
  int arrange(int width, bool place) const;

  ProviderContainer& container_;
  std::optional<int> mapId_;
  bool busy_ = false;
  std::vector<QorMidiMapCard*> cards_;
};

// "First PC = P01" and "Level CC range": the active map's option bits, fixed for a built-in map.
class QorMidiOptionsRows : public QWidget {
  Q_OBJECT

 public:
  explicit QorMidiOptionsRows(ProviderContainer& container, QWidget* parent = nullptr);

  QorRow* firstPcRow() const { return firstPc_; }
  QorRow* rangeRow() const { return range_; }
  // The options shown: the pedal's, else the map's default.
  int shownOptions() const;

 private:
  void refresh();
  void build(QorMidiMapKind kind);
  void write(int bit, int value);

  ProviderContainer& container_;
  QWidget* body_;
  QVBoxLayout* column_;
  std::optional<int> mapId_;
  std::optional<int> options_;
  bool busy_ = false;
  std::optional<QorMidiMapKind> built_;
  QorRow* firstPc_ = nullptr;
  QorRow* range_ = nullptr;
  ZumbSegmented<int>* firstPcControl_ = nullptr;
  ZumbSegmented<int>* rangeControl_ = nullptr;
};

// "EXP A–D" and, per EXP, its pedal and the triggers of the active map that drive it ("—" for
// none); nothing on a firmware without EXP A–D.
class QorMidiPedalTriggersRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr double iconSize = 30;
  static inline const QString noTrigger = QStringLiteral("—");

  explicit QorMidiPedalTriggersRow(ProviderContainer& container, QWidget* parent = nullptr);

  // The trigger text beside each EXP.
  std::vector<QString> triggerTexts() const;

 private:
  QWidget* body_;
  std::vector<KitText*> texts_;
};

// The active map's table: a status line with "Read" until a table is there, then its rows grouped
// by purpose under the column heads "Trigger", "Function" and "Rule".
class QorMidiMapTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr int triggerWidth = 104;
  static inline const QString customEmpty = QStringLiteral(
      "The Custom map is empty: only the fixed rules apply (CC 120–127 ignored). Make one in the editor.");
  static inline const QString builtInEmpty = QStringLiteral("This map is empty.");

  struct Line {
    QString trigger, function, rule;
    bool operator==(const Line&) const = default;
  };

  explicit QorMidiMapTable(ProviderContainer& container, QWidget* parent = nullptr);

  // The status line (none while a table is shown) and the "Read" button (none unless offered).
  KitText* status() const { return status_; }
  ZumbButton* readButton() const { return read_; }
  // The group headers and the rows shown, top first.
  std::vector<QString> groupTitles() const;
  std::vector<Line> lines() const { return lines_; }

 private:
  void rebuild();

  ProviderContainer& container_;
  QVBoxLayout* column_;
  QorMidiTableState state_;
  bool tempoV3_ = false;
  bool built_ = false;
  KitText* status_ = nullptr;
  ZumbButton* read_ = nullptr;
  std::vector<KitText*> groups_;
  std::vector<Line> lines_;
};

// "Copy to Custom" (not on the Custom map), "Edit Custom map" and "Export".
class QorMidiMapActions : public QWidget {
  Q_OBJECT

 public:
  explicit QorMidiMapActions(ProviderContainer& container, QWidget* parent = nullptr);

  ZumbButton* copyButton() const { return copy_; }
  ZumbButton* editButton() const { return edit_; }
  ZumbButton* exportButton() const { return export_; }

 private:
  void refresh();
  void exportMap();

  ProviderContainer& container_;
  QWidget* body_;
  std::optional<int> mapId_;
  QorMidiTableState table_;
  bool busy_ = false;
  ZumbButton* copy_;
  ZumbButton* edit_;
  ZumbButton* export_;
};

// The "MIDI map" sub-heading, the cards, the option rows and the EXP A–D row; nothing while the
// map id is unknown.
class QorMidiMapSection : public QWidget {
  Q_OBJECT

 public:
  explicit QorMidiMapSection(ProviderContainer& container, QWidget* parent = nullptr);

  QorMidiMapCards* cards() const { return cards_; }
  QorMidiOptionsRows* options() const { return options_; }
  QorMidiPedalTriggersRow* pedals() const { return pedals_; }

 private:
  QWidget* body_;
  QorMidiMapCards* cards_;
  QorMidiOptionsRows* options_;
  QorMidiPedalTriggersRow* pedals_;
};

}  // namespace zumbralo
