// The NAM edition's part of the settings dialog: in the display card, in place of the screen
// theme row, the pedal's own screen themes (a dropdown and a row of swatches), the engine's rate,
// and the ways to the model manager and to the firmware switch; in the I/O card, the note on what
// USB audio does on this edition.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

namespace zumbralo {

class ProviderContainer;

// One theme's swatch (view key "nam-swatch-<index>"): a box 34 by 22 in the theme's first colour
// holding a bar 14 by 4 in its second, rimmed 2 in the accent colour when it is the current
// theme, else 1 in the line colour. A tap runs `onTap` (none: it takes no taps).
class NamThemeSwatch : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    std::uint32_t box = 0;
    std::uint32_t bar = 0;
    bool current = false;
    std::function<void()> onTap{};
  };

  explicit NamThemeSwatch(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }

  QSize sizeHint() const override { return {34, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Params params_;
  bool pressed_ = false;
};

// View key "nam-settings". Follows the controller: the theme controls are off while it is busy,
// and the current theme is setting 1 of the pedal's info.
class NamSettingsSection : public QWidget {
  Q_OBJECT

 public:
  explicit NamSettingsSection(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void refresh();
  void choose(int theme);

  ProviderContainer& container_;
  QWidget* rows_;
  std::optional<std::string> key_;
};

// View key "nam-usb-audio-note".
class NamUsbAudioNote : public QWidget {
  Q_OBJECT

 public:
  explicit NamUsbAudioNote(QWidget* parent = nullptr);
};

}  // namespace zumbralo
