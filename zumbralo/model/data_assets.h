// Every table that drives the stock protocol and the custom firmware's models, read once from
// the JSON assets under "assets/data/" and shared read-only for the life of the application.
// The load is all-or-nothing: any broken asset fails it with that asset reader's own error.
#pragma once

#include <memory>
#include <string>

#include <QCoroTask>

#include "zumbralo/model/character_map.h"
#include "zumbralo/model/command_library.h"
#include "zumbralo/model/device_capabilities.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/effect_signatures.h"
#include "zumbralo/model/modules.h"
#include "zumbralo/model/parameter_tables.h"
#include "zumbralo/model/qor/qor_eq_models.h"
#include "zumbralo/model/qor/qor_fx_models.h"
#include "zumbralo/model/qor/qor_pitch_models.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class AssetBundle;

struct DataAssets {
  // The stock library extended with the custom firmware's EQ, FX, chorus and pitch models and
  // the NAM edition's blocks.
  EffectLibrary library;
  CommandLibrary commands;
  Modules modules;
  CharacterMap characterMap;
  EffectSignatures signatures;  // resolved against `library`
  ParameterTables tables;
  DeviceCapabilities capabilities;
  QorEqModels qorEqModels;
  QorFxModels qorFxModels;  // the FX file's models merged with the chorus file's
  QorPitchModels qorPitchModels;
  // `library` with the extra knobs of every stock effect a stock block of `qorFxModels` lists.
  EffectLibrary libraryWithStockExtras;

  // Reads the assets one after another; the first error met ends the load.
  static QCoro::Task<std::shared_ptr<const DataAssets>> load(std::shared_ptr<AssetBundle> bundle);

  // The custom firmware's effect models as a pedal of that layout offers them.
  const QorFxModels& qorFxIn(const QorFxLayout& layout) const { return qorFxModels.inLayout(layout); }

  // A new library in which each stock effect listed by a stock block of `fx` carries that
  // block's extra parameters; `library` itself is left as it is.
  static EffectLibrary withStockFxExtras(const EffectLibrary& library, const QorFxModels& fx);
};

// Loads the data assets from `assetBundleProvider` on first use and holds the result, or the
// error, until the application ends: never reloaded.
extern const FutureProvider<std::shared_ptr<const DataAssets>> dataAssetsProvider;

}  // namespace zumbralo
