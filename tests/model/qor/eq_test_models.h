// The Studio EQ the EQ curve tests draw (two cuts, Bass, a sweepable Mid with its Q, Treble and
// the 24 dB switch), as its entry of an EQ models table, and a table of such entries.
#pragma once

#include <nlohmann/json.hpp>

#include "zumbralo/model/qor/qor_eq_models.h"

namespace zumbralo::testing {

inline nlohmann::ordered_json studioEqModelJson() {
  return nlohmann::ordered_json::parse(R"(
    {"fxId": 601, "effectId": "601", "index": 0, "name": "Studio EQ", "key": "studio", "params": [
      {"name": "Low Cut", "algId": 0, "min": 0, "max": 100, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 20, "k": 0.056439, "k_neg": 0.056439, "off": 0}},
      {"name": "Bass", "algId": 1, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Mid Freq", "algId": 2, "min": -50, "max": 50, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 1000, "k": 0.046439, "k_neg": 0.04}},
      {"name": "Mid", "algId": 3, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Q", "algId": 4, "min": 0.1, "max": 10, "step": 0.01, "defaultValue": 0.7071, "kind": "q"},
      {"name": "Treble", "algId": 5, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "High Cut", "algId": 6, "min": 0, "max": 100, "step": 1, "defaultValue": 100, "kind": "hz",
       "map": {"base": 1000, "k": 0.043219, "k_neg": 0.043219, "off": 100}},
      {"name": "24dB", "algId": 7, "min": 0, "max": 1, "step": 1, "defaultValue": 0, "kind": "onoff"}]})");
}

// The table of `models` (a JSON array of model entries).
inline QorEqModels eqModelsOf(const nlohmann::ordered_json& models) {
  nlohmann::ordered_json table = nlohmann::ordered_json::object();
  table["models"] = models;
  return QorEqModels::fromJson(table);
}

}  // namespace zumbralo::testing
