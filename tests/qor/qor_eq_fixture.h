// Qor EQ models for the Global EQ tests: the four models the Global EQ takes its knobs from, each
// knob at the payload position of its alg id.
#pragma once

#include <nlohmann/json.hpp>

#include "zumbralo/model/qor/qor_eq_models.h"

namespace zumbralo::testing {

// Each call parses the text again and returns its own models, so tests share no state. A knob must
// be looked up by its alg id, not by its place in the list: Cut 24 has only the ids 0, 5, 6 and 7,
// so its Vol is the second knob but sits at position 5. Vol is at 5 in all four models, but other
// positions change meaning: 6 is Low Cut in three models and High F in Parametric 3, where 7 is Q
// instead of High Cut. Malformed text would make the parse throw.
inline QorEqModels geqEqModels() {
  // The last three hex digits of an effectId spell the decimal fxId, but the numbers differ: 0x551
  // is 1361, not 551. Change both together, and keep index in step with the order of the list.
  // Where a map has "off", it is the end of the knob's range: 0, the minimum, for Low Cut and 100,
  // the maximum, for High Cut. Studio EQ and Tilt EQ start at those ends, whereas Cut 24 starts at
  // 38 and 69, so it gives tests a model whose cuts are away from "off" by default. The raw string
  // ends at its first closing parenthesis followed by a quote.
  return QorEqModels::fromJson(nlohmann::ordered_json::parse(R"({"models": [
    {"fxId": 551, "effectId": "0x0A000551", "index": 0, "name": "Studio EQ", "key": "studio", "params": [
      {"name": "Bass", "algId": 0, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Mid Freq", "algId": 1, "min": -50, "max": 50, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 1000, "k": 0.046439, "k_neg": 0.04}},
      {"name": "Mid", "algId": 2, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Q", "algId": 3, "min": -50, "max": 50, "step": 1, "defaultValue": 0, "kind": "q",
       "map": {"base": 0.7071, "k": 0.076439, "k_neg": 0.036438}},
      {"name": "Treble", "algId": 4, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Vol", "algId": 5, "min": 0, "max": 100, "step": 1, "defaultValue": 50, "kind": "vol"},
      {"name": "Low Cut", "algId": 6, "min": 0, "max": 100, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 20, "k": 0.056439, "k_neg": 0.056439, "off": 0}},
      {"name": "High Cut", "algId": 7, "min": 0, "max": 100, "step": 1, "defaultValue": 100, "kind": "hz",
       "map": {"base": 1000, "k": 0.043219, "k_neg": 0.043219, "off": 100}}]},
    {"fxId": 552, "effectId": "0x0A000552", "index": 1, "name": "Cut 24", "key": "cut24", "params": [
      {"name": "24dB", "algId": 0, "min": 0, "max": 1, "step": 1, "defaultValue": 1, "kind": "onoff"},
      {"name": "Vol", "algId": 5, "min": 0, "max": 100, "step": 1, "defaultValue": 50, "kind": "vol"},
      {"name": "Low Cut", "algId": 6, "min": 0, "max": 100, "step": 1, "defaultValue": 38, "kind": "hz",
       "map": {"base": 20, "k": 0.056439, "k_neg": 0.056439, "off": 0}},
      {"name": "High Cut", "algId": 7, "min": 0, "max": 100, "step": 1, "defaultValue": 69, "kind": "hz",
       "map": {"base": 1000, "k": 0.043219, "k_neg": 0.043219, "off": 100}}]},
    {"fxId": 553, "effectId": "0x0A000553", "index": 2, "name": "Parametric 3", "key": "para3", "params": [
      {"name": "Low", "algId": 0, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Low F", "algId": 1, "min": -50, "max": 50, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 200, "k": 0.04, "k_neg": 0.04}},
      {"name": "Mid", "algId": 2, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Mid F", "algId": 3, "min": -50, "max": 50, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 1000, "k": 0.046439, "k_neg": 0.04}},
      {"name": "High", "algId": 4, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Vol", "algId": 5, "min": 0, "max": 100, "step": 1, "defaultValue": 50, "kind": "vol"},
      {"name": "High F", "algId": 6, "min": 0, "max": 100, "step": 1, "defaultValue": 33, "kind": "hz",
       "map": {"base": 1000, "k": 0.04, "k_neg": 0.04}},
      {"name": "Q", "algId": 7, "min": 0, "max": 100, "step": 1, "defaultValue": 40, "kind": "q",
       "map": {"base": 0.2, "k": 0.056439, "k_neg": 0.056439}}]},
    {"fxId": 554, "effectId": "0x0A000554", "index": 3, "name": "Tilt EQ", "key": "tilt", "params": [
      {"name": "Tilt", "algId": 0, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Pivot", "algId": 1, "min": -50, "max": 50, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 1000, "k": 0.04, "k_neg": 0.04}},
      {"name": "Vol", "algId": 5, "min": 0, "max": 100, "step": 1, "defaultValue": 50, "kind": "vol"},
      {"name": "Low Cut", "algId": 6, "min": 0, "max": 100, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 20, "k": 0.056439, "k_neg": 0.056439, "off": 0}},
      {"name": "High Cut", "algId": 7, "min": 0, "max": 100, "step": 1, "defaultValue": 100, "kind": "hz",
       "map": {"base": 1000, "k": 0.043219, "k_neg": 0.043219, "off": 100}}]}
  ]})"));
}

}  // namespace zumbralo::testing
