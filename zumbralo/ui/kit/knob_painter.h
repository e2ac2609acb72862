// The dial of a knob as the pedal's own knob looks: track, value arc, the custom firmware's scene
// rings and the fluted body in a colourway's knob colours, painted in a 206-unit square design
// space scaled to the area. A value: the knob builds one per frame from what it shows.
//   KnobPainter{.rotation = rot, .colourway = theme.colourway, .trackColour = theme.colourway.divider,
//               .arcColour = theme.accent}.paint(p, size, &glows_);
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include "zumbralo/theme/colour.h"
#include "zumbralo/theme/pedal_colourway.h"
#include "zumbralo/ui/kit/image_blur.h"

namespace zumbralo {

// Scene 1 blue, scene 2 red; both grey while their values belong to another model.
inline constexpr Colour kSceneOneColour{0xFF3D9BFF};
inline constexpr Colour kSceneTwoColour{0xFFFF4F5E};
inline constexpr Colour kSceneStaleColour{0xFF8C8C96};
Colour sceneColour(int scene, bool stale);

// The two scene rings of a dial.
struct KnobRings {
  double rot1 = 0;  // degrees: scene 1's own value, or the base where it has none
  double rot2 = 0;
  bool set1 = false;  // the scene has its own value
  bool set2 = false;
  int active = 1;  // the scene shown
  bool stale = false;
  Colour marker{};  // fills the marker of a ring without its own value

  bool operator==(const KnobRings&) const = default;
};

struct KnobPainter {
  static constexpr double kDesign = 206;
  static constexpr double kTrackStart = -240;  // degrees, clockwise from +x with y down
  static constexpr double kSweep = 300;

  double rotation = 0;  // degrees 0..300
  PedalColourway colourway{};
  Colour trackColour{};
  Colour arcColour{};
  std::optional<KnobRings> rings{};

  // Paints centred in `size`. Glows are blurred through `glows` when given (a cache the painting
  // view keeps), else anew.
  void paint(QPainter& canvas, QSizeF size, BlurCache* glows = nullptr) const;
  bool shouldRepaint(const KnobPainter& old) const;

  // The square of side 2r around the origin.
  static QRectF circle(double r);
  // The 10 notch circles of the fluted body, built once for every knob.
  static const QPainterPath& notches();
  // Where a point at `degrees` on `radius` lies in design space.
  static QPointF onArc(double radius, double degrees);
};

}  // namespace zumbralo

template <>
struct std::hash<zumbralo::KnobRings> {
  std::size_t operator()(const zumbralo::KnobRings& r) const noexcept;
};
