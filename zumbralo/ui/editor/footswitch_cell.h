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

// Up to 9 blocks fit one footswitch: no choice is ever full.
inline constexpr int kFootswitchUnlimited = 9;

class FootswitchCell : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int slot = 0;  // 0-8; the Clone uses 3
    std::int64_t fs1Mask = 0;
    std::int64_t fs2Mask = 0;
    bool enabled = true;
    std::function<void(FootswitchAssignment)> onChanged{};
    int capacity = kFootswitchUnlimited;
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

}  // namespace zumbralo
