// Stand-ins for the pieces the main page and the phone layout place whose own work is still under
// way: each takes the inputs the real piece takes and shows a plain framed box in its place, so
// the pages can be laid out, run and tested before the pieces arrive. Every one goes when its
// piece lands.
#pragma once

#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// A framed box with a caption naming what will stand there.
class PlaceholderPiece : public QWidget {
  Q_OBJECT

 public:
  PlaceholderPiece(QString caption, QSize hint, QWidget* parent = nullptr);
  const QString& caption() const { return caption_; }
  QSize sizeHint() const override { return hint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QSize hint_;
};

enum class EditorForm { desktop, phone, tablet };

class PlaceholderModuleEditor : public PlaceholderPiece {
  Q_OBJECT

 public:
  PlaceholderModuleEditor(ProviderContainer& container, int module, EditorForm form,
                          std::optional<double> knobSize = std::nullopt, QWidget* parent = nullptr);
  int module() const { return module_; }
  EditorForm form() const { return form_; }
  std::optional<double> knobSize() const { return knobSize_; }

 private:
  int module_;
  EditorForm form_;
  std::optional<double> knobSize_;
};

class PlaceholderPhoneChainGrid : public PlaceholderPiece {
  Q_OBJECT

 public:
  PlaceholderPhoneChainGrid(ProviderContainer& container, bool tall, QWidget* parent = nullptr);
  bool tall() const { return tall_; }

 private:
  bool tall_;
};

// The menu behind the phone's "More".
QCoro::Task<void> placeholderShowPhoneOverflowMenu(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
