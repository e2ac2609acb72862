// Two small pieces of the module editor's header and selector area: the labelled switch of a
// block header (OFF/ON, STOMP, SCENES) and the three-way footswitch selector of a block (None,
// FS1, FS2), which greys out a footswitch that already holds as many blocks as it may.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/state/qor/qor_stomp_state.h"

namespace zumbralo {

class BlockHeaderToggle : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    bool compact = false;  // the stacked form of the phone and tablet headers
    QString label{};       // shown in upper case
    bool value = false;
    std::function<void(bool)> onChanged{};  // none: disabled
    QWidget* trailing = nullptr;            // shown just before the label
  };

  explicit BlockHeaderToggle(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }

 private:
  Params params_;
};

class FootswitchCell : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int slot = 0;  // 0-8; the Clone uses 3
    std::int64_t fs1Mask = 0;
    std::int64_t fs2Mask = 0;
    bool enabled = true;
    std::function<void(FootswitchAssignment)> onChanged{};
    int capacity = kQorStompAnyCapacity;
    QString label{};  // "STOMP" or "Foot Switch"
    std::optional<QString> note{};
    bool labelBelow = false;  // the desktop and tablet STOMP form
    bool stacked = false;     // the phone form, stretched to the width
  };

  explicit FootswitchCell(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }

  FootswitchAssignment assignment() const;
  std::set<FootswitchAssignment> disabledChoices() const;

 private:
  Params params_;
};

// What the selector area shows of a block's STOMP assignment: its selector while the block is in
// one of the preset's masks, else the note of a firmware default, else nothing.
enum class StompShown { nothing, selector, defaultNote };
StompShown stompShownOf(bool stompOn, int slot, std::int64_t fs1Mask, std::int64_t fs2Mask,
                        const std::optional<std::string>& note);
// "STOMP: " and the note.
QString stompNoteText(const std::string& note);

}  // namespace zumbralo
