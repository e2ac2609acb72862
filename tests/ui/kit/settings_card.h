// A settings card as the settings dialog holds the global settings rows: the reading placeholder
// while no settings are known, then the rows, given every new value of the stored settings.
#pragma once

#include <functional>
#include <optional>

#include <QVBoxLayout>
#include <QWidget>

#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/settings_rows.h"

namespace zumbralo::test {

class SettingsCard : public QWidget {
 public:
  using Make = std::function<GlobalSettingsRows*(const GlobalSettings&)>;

  SettingsCard(ProviderContainer& container, Make make) : make_(std::move(make)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    bindProvider(this, container, globalSettingsProvider, std::function<void(const std::optional<GlobalSettings>&)>(
                                                              [this](const std::optional<GlobalSettings>& s) { follow(s); }));
  }

  GlobalSettingsRows* rows() const { return rows_; }
  SettingsReading* reading() const { return reading_; }

 private:
  void follow(const std::optional<GlobalSettings>& settings) {
    if (!settings) {
      if (!reading_) {
        reading_ = new SettingsReading;
        column_->addWidget(reading_);
        reading_->show();
      }
      return;
    }
    if (rows_) {
      rows_->setSettings(*settings);
      return;
    }
    delete reading_;
    reading_ = nullptr;
    rows_ = make_(*settings);
    column_->addWidget(rows_);
    rows_->show();
  }

  Make make_;
  QVBoxLayout* column_;
  GlobalSettingsRows* rows_ = nullptr;
  SettingsReading* reading_ = nullptr;
};

}  // namespace zumbralo::test
