// The scene controls of the module editor: the scene selector, the on/off of a block in the
// playing scene, the header's SCENES switch and the note under a block whose scene values were made
// for another model. Each reads the state once, when made (the editor makes them anew when it
// changes), hides itself where it would show nothing and changes scenes only through the scenes
// controller.
#pragma once

#include <QCoroTask>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// BASE / SC1 / SC2 of the current preset with the caption "SCENE" (key "scene-selector"): above a
// full-width bar on the phone, below a compact one elsewhere. Shown while scenes are supported.
class QorBlockSceneSelector : public QWidget {
  Q_OBJECT

 public:
  QorBlockSceneSelector(ProviderContainer& container, bool fullWidth, QWidget* parent = nullptr);
};

// BASE / ON / OFF of block slot 0..8 in the playing scene (key "scene-onoff"), under the title
// "SC1 ON / OFF" or "SC2 ON / OFF"; a block in a STOMP group shows "STOMP · not switched by
// scenes" instead. Shown with per-scene on/off while a scene plays.
class QorSceneOnOffControl : public QWidget {
  Q_OBJECT

 public:
  QorSceneOnOffControl(ProviderContainer& container, int slot, bool fullWidth, QWidget* parent = nullptr);
};

// The block header's SCENES switch (key "scene-switch-" + the values block): on while the block
// keeps scene data that plays (its own, or the on/off of the block that carries it), with a dot
// for each scene that changes the block. Switching it off deletes the block's scene data (and the
// carrying block's on/off), after asking when there is something to lose.
class QorSceneSwitch : public QWidget {
  Q_OBJECT

 public:
  QorSceneSwitch(ProviderContainer& container, int valuesBlock, int onOffBlock, bool compact, QWidget* parent = nullptr);
  bool value() const { return value_; }

 private:
  static QCoro::Task<void> switchOff(QPointer<QorSceneSwitch> self, ProviderContainer& container, int valuesBlock,
                                     int onOffBlock);
  bool value_ = false;
};

// The note under a block whose scene values were made for another model (key "scene-stale-note").
class QorSceneStaleNote : public QWidget {
  Q_OBJECT

 public:
  QorSceneStaleNote(ProviderContainer& container, int block, QWidget* parent = nullptr);
};

// The playing scene (SC1 or SC2) as a small badge filled with its colour beside the preset's name
// (key "scene-indicator-" + the scene); nothing for BASE or while scenes are not supported. It
// follows the playing scene.
class QorSceneIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit QorSceneIndicator(ProviderContainer& container, QWidget* parent = nullptr);
  int scene() const { return scene_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void show(int scene);
  int scene_ = 0;
};

// The scene markers in the top-left corner of a chain card or phone chip (key "scene-dots-" + the
// SC1 flag + the SC2 flag): a 9-pixel blue dot for SC1 and a red one for SC2, 3 pixels apart.
class QorSceneDots : public QWidget {
  Q_OBJECT

 public:
  QorSceneDots(bool scene1, bool scene2, QWidget* parent = nullptr);
  bool scene1() const { return scene1_; }
  bool scene2() const { return scene2_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool scene1_;
  bool scene2_;
};

// The scenes card's row of the settings dialog: the playing scene (key "scenes-active") with what
// scenes are and how to switch them. Shown while scenes are supported; read when made.
class QorScenesSection : public QWidget {
  Q_OBJECT

 public:
  explicit QorScenesSection(ProviderContainer& container, QWidget* parent = nullptr);
};

// A scene dot: a circle of `colour`, `diameter` across, with a dark edge and a soft glow.
void paintQorSceneDot(QPainter& p, QPointF centre, QRgb colour, double diameter);

// What the scene selector says to accessibility services: how scenes play, and the pedal's own keys
// for them (the Ember Crate's footswitches, the other pedals' encoder and arrows).
QString qorSceneSelectorLabel(bool emberCrateQor);

// The text of the question before the SCENES switch deletes a block's scene data.
QString qorScenesOffText(int sc1Values, int sc2Values, bool withOnOff);

}  // namespace zumbralo
